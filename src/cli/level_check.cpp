/*
 * Plays every song of a tune image to find how loud it gets, and words the result as warnings and
 * notes. The image is opened both as a library song, which is played, and as Song records, which
 * give the gain, the speed multiplier and the solo images. For each song choose_span fixes the
 * length, measure_mix finds the peak and the clipped samples, and only a song that clips goes on
 * to locate_first_clip and measure_channels. All of them fill one SongLevel, from which the text
 * functions build the lines that level_lines collects, with the ringing-note warnings last.
 */
#include "cli/level_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/api_owners.h"
#include "cli/ring_check.h"
#include "cli/solo_image.h"
#include "tune/tune_open.h"
#include "tune/tune_writer.h"
#include "tunelang/source_words.h"
#include "zemplay/zemplay.h"

namespace zemplay {

namespace {

constexpr uint64_t longest_pass = 30ull * 60 * level_rate;  // longer passes are measured this far
constexpr uint64_t held_span = 60ull * level_rate;          // what is measured of a song that holds a row
constexpr size_t block_frames = 4096;
constexpr uint64_t clip_window = level_rate / 100;  // 10 ms each side of the first clip
constexpr size_t loudest_shown = 4;

OwnedSong open_image(const std::vector<uint8_t>& image, std::string& problem) {
    zemplay_status status = ZEMPLAY_OK;
    OwnedSong song(zemplay_song_open(image.data(), image.size(), 2, &status));
    if (!song) problem = zemplay_status_text(status);
    return song;
}

OwnedPlayer new_player(const zemplay_song* song, int subsong, std::string& problem) {
    zemplay_status status = ZEMPLAY_OK;
    OwnedPlayer player(zemplay_player_new(song, level_rate, subsong, &status));
    if (!player) problem = zemplay_status_text(status);
    return player;
}

// Two passes, as the library counts them: a note that rings on past the
// loop sounds over the second one. A song that stops on a held row plays
// the row once more and then rings out. A song that holds a row for ever
// between rows has no pass, and a fixed time of it is measured instead.
void choose_span(zemplay_player* player, int speed_multiplier, SongLevel& level) {
    // speed_multiplier divides the block length, so it must be at least 1; measure_levels passes 1
    // when it has no records.
    uint64_t length = 0, loop_start = 0;
    level.held = !zemplay_player_length(player, &length, &loop_start);
    if (level.held) {
        level.frames = held_span;
        return;
    }
    const uint64_t tick_frames = zemplay_player_block_frames(player) / static_cast<uint64_t>(speed_multiplier);
    // A loop of exactly one tick marks a song that stops. With blocks of 960 frames and a
    // multiplier of 2 a tick is 480 frames, so length 96,480 with loop start 96,000 counts as
    // stopping.
    level.stops = length - loop_start == tick_frames;
    zemplay_player_set_ring_out(player, 1);
    zemplay_player_set_repeats(player, 2);
    // Read after ring-out and repeats are set, since both bear on the end. The cap applies to the
    // whole span, not to one pass: two passes of 20 minutes are measured for 30.
    level.frames = std::min(zemplay_player_end(player), longest_pass);
}

// Needs level.frames from choose_span: the end set here is what makes the render call give 0 and
// the loop finish, even for a song that holds a row for ever.
void measure_mix(zemplay_player* player, SongLevel& level) {
    zemplay_player_set_end(player, level.frames);
    std::vector<int16_t> block(2 * block_frames);
    uint64_t at = 0;
    while (const size_t n = zemplay_player_render(player, block.data(), block_frames)) {
        for (size_t i = 0; i < 2 * n; ++i) {
            // Widened to 32 bits because the absolute value of -32768 does not fit in 16.
            const int32_t v = block[i];
            level.peak = std::max(level.peak, std::abs(v));
            // The mixer clips to these two values; a sample that reaches one is taken as clipped.
            if ((v == 32767 || v == -32768) && level.clipped++ == 0) {
                // Samples alternate between the two sides, so i / 2 is the frame and i % 2 the
                // side: with `at` 4096, i = 7 is frame 4099, side 1. The count is of samples, so a
                // frame that clips on both sides adds two.
                level.first_clip = at + i / 2;
                level.first_clip_side = static_cast<int>(i % 2);
            }
        }
        at += n;
    }
}

// Uses a fresh player, sought to the clip, because the measuring one has already run to its end.
// If that fails, position and row keep their earlier values and the measurement goes on.
void locate_first_clip(const zemplay_song* song, SongLevel& level, std::string& problem) {
    OwnedPlayer player = new_player(song, level.subsong, problem);
    if (!player || zemplay_player_seek(player.get(), level.first_clip) != ZEMPLAY_OK) return;
    zemplay_state state{};
    zemplay_player_state(player.get(), &state);
    level.position = state.position;
    level.row = state.row;
}

// Plays each channel alone, all in step: their sum is the mix before the
// mixer clips it, and each one's level around the first clip, on the side
// that clips, says which channels make it. Leaves the level as it is when the solo images cannot
// be made.
void measure_channels(const Song& song, SongLevel& level) {
    const int channels = song.channel_count;
    // Declared before the players that borrow them, so that the songs are destroyed last. Growing
    // the vector moves only the owning pointers, and the songs stay where they are.
    std::vector<OwnedSong> solos;
    std::vector<OwnedPlayer> players;
    std::string problem;
    for (int c = 0; c < channels; ++c) {
        std::vector<uint8_t> image;
        if (!solo_image(song, c, image)) return;
        solos.push_back(open_image(image, problem));
        if (!solos.back()) return;
        players.push_back(new_player(solos.back().get(), level.subsong, problem));
        if (!players.back()) return;
        zemplay_player_set_end(players.back().get(), level.frames);
    }
    std::vector<std::vector<int16_t>> blocks(channels, std::vector<int16_t>(2 * block_frames));
    std::vector<int32_t> around(channels, 0);
    // Guards the unsigned subtraction: a clip closer to the start than the window would otherwise
    // wrap to a huge frame number and no sample would be near it.
    const uint64_t from = level.first_clip > clip_window ? level.first_clip - clip_window : 0;
    const uint64_t to = level.first_clip + clip_window;
    int64_t unclipped = 0;
    for (uint64_t at = 0;;) {
        size_t n = 0;
        // The count kept is the last channel's. It stands for all of them because every player has
        // the same rate, end and block size.
        for (int c = 0; c < channels; ++c) n = zemplay_player_render(players[c].get(), blocks[c].data(), block_frames);
        if (n == 0) break;
        for (size_t i = 0; i < 2 * n; ++i) {
            const bool near_clip = at + i / 2 >= from && at + i / 2 <= to && static_cast<int>(i % 2) == level.first_clip_side;
            int64_t sum = 0;
            for (int c = 0; c < channels; ++c) {
                sum += blocks[c][i];
                if (near_clip) around[c] = std::max<int32_t>(around[c], std::abs(static_cast<int32_t>(blocks[c][i])));
            }
            // Taken over the whole span and both sides, unlike `around`, which looks only at the
            // window and the side of the first clip.
            unclipped = std::max(unclipped, sum < 0 ? -sum : sum);
        }
        at += n;
    }
    level.unclipped_peak = unclipped;
    // The loudest, and those within 6 dB of it: the ones that make the clip.
    const int32_t loudest = *std::max_element(around.begin(), around.end());
    std::vector<int> order;
    // Half the amplitude is about 6 dB down. With 8000, 20000, 9000 and 10000 for channels 0 to 3,
    // channels 1 and 3 are kept; a silent channel is left out even when all are silent.
    for (int c = 0; c < channels; ++c)
        if (around[c] > 0 && around[c] * 2 >= loudest) order.push_back(c);
    // Stable, so channels of equal level stay in the order of their numbers.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return around[a] > around[b]; });
    if (order.size() > loudest_shown) order.resize(loudest_shown);
    level.loudest = order;
}

std::string song_label(int subsong) { return subsong == 0 ? "the main song" : "subsong " + std::to_string(subsong); }

std::string time_text(uint64_t frame) {
    // Cut, not rounded, to hundredths: 75.5 seconds is 7550 hundredths and prints as 1:15.50.
    const uint64_t hundredths = frame * 100 / level_rate;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(hundredths / 6000),
                  static_cast<unsigned long long>(hundredths / 100 % 60),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

// Full scale is 32768. An unclipped sum can go past it, which is why the sign is printed: 65536
// gives +6.0 dBFS. Zero has no logarithm and is named instead.
std::string dbfs_text(int64_t peak) {
    if (peak <= 0) return "silence";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dBFS", 20 * std::log10(static_cast<double>(peak) / 32768));
    return text;
}

// 12,345
std::string count_text(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: in 12345 that is before
        // index 2, with three to go.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// "channel 3", "channels 1 and 0", "channels 1, 0 and 4"
std::string channels_text(const std::vector<int>& channels) {
    std::string out = channels.size() == 1 ? "channel " : "channels ";
    for (size_t i = 0; i < channels.size(); ++i) {
        if (i > 0) out += i + 1 == channels.size() ? " and " : ", ";
        out += std::to_string(channels[i]);
    }
    return out;
}

std::string span_text(const SongLevel& level) {
    // The wording states the length of held_span; change the two together.
    if (level.held) return "its first minute (a row holds for ever)";
    return (level.stops ? "its pass and ring-out (" : "two passes (") + time_text(level.frames) + ")";
}

}  // namespace

// Gives false when the image or one of its players cannot be opened; `levels` then holds the songs
// measured so far. Without records the levels are still measured, but the gain keeps its default
// and no channels are named.
bool measure_levels(const std::vector<uint8_t>& image, std::vector<SongLevel>& levels, std::string& problem) {
    levels.clear();
    OwnedSong song = open_image(image, problem);
    if (!song) return false;
    ReadResult read;
    std::unique_ptr<Song, void (*)(Song*)> records(
        open_song(image.data(), static_cast<uint32_t>(image.size()), 2, read), release_song);
    // Inclusive, since 0 is the main song: an image with two subsongs is measured three times.
    for (int subsong = 0; subsong <= zemplay_song_subsongs(song.get()); ++subsong) {
        SongLevel level;
        level.subsong = subsong;
        if (records) level.gain = gain_percent_for(records->mix_gain);
        OwnedPlayer player = new_player(song.get(), subsong, problem);
        if (!player) return false;
        choose_span(player.get(), records ? records->speed_multiplier : 1, level);
        measure_mix(player.get(), level);
        if (level.clipped > 0) {
            locate_first_clip(song.get(), level, problem);
            if (records) measure_channels(*records, level);
        }
        levels.push_back(level);
    }
    return true;
}

int gain_within_full_scale(int gain, int64_t unclipped_peak) {
    const int32_t mix_gain = gain * 256 / 100;  // as the reader turns the percent into 1/256 units
    if (mix_gain <= 0 || unclipped_peak <= 0) return gain;
    // Divides the gain back out of the measured peak, so that other gains can be tried on the bare
    // sum without playing again.
    const double sum = static_cast<double>(unclipped_peak) * 256 / mix_gain;  // what the channels add up to
    // Tries each lower percent with the same truncation to 1/256 units, so the answer holds for
    // the gain really applied. From gain 100 and a peak of 65534, 51 becomes 130/256 and gives
    // about 33279, too much; 50 becomes 128/256 and gives 32767, which fits.
    for (int g = gain; g >= 0; --g)
        if ((g * 256 / 100) * sum / 256 <= 32767) return g;
    return -1;
}

// Only for a level with clipped samples, as first_clip means nothing otherwise. The channels, the
// unclipped peak and the gain advice are left out when measure_channels could not fill them in.
std::string clipping_warning(const SongLevel& level) {
    std::string text = song_label(level.subsong) + " clips at " + time_text(level.first_clip) + " (position " +
                       std::to_string(level.position) + ", row " + std::to_string(level.row) + ")";
    if (!level.loudest.empty())
        text += ", where " + channels_text(level.loudest) + (level.loudest.size() == 1 ? " is" : " are") + " loudest";
    text += "; " + count_text(level.clipped) + " samples clip in " + span_text(level);
    if (level.unclipped_peak > 0) {
        text += ", which reaches " + dbfs_text(level.unclipped_peak);
        const int within = gain_within_full_scale(level.gain, level.unclipped_peak);
        if (within >= 0) text += ": gain " + std::to_string(within) + " or lower keeps it within full scale";
    }
    return text;
}

// Quotes the peak of the mix after clipping, so it does not go above full scale, unlike the peak
// in clipping_warning.
std::string peak_note(const SongLevel& level) {
    return song_label(level.subsong) + " peaks at " + dbfs_text(level.peak) + " in " + span_text(level);
}

// Gives the line number counted from 1, or 0 when no line starts with an unquoted gain word. For a
// text whose second line is "gain 80" it gives 2.
int gain_line_of(const std::string& text) {
    std::vector<Token> words;
    int line = 0;
    for (size_t start = 0; start <= text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        split_words(text.substr(start, end - start), words);
        if (!words.empty() && !words[0].quoted && words[0].text == "gain") return line + 1;
        // Steps past the newline. After the last line this is beyond text.size(), which ends the
        // loop.
        start = end + 1;
    }
    return 0;
}

// Notes, when asked for, cover every song, but only warnings are counted. An image that cannot be
// played yields a single warning and no further checks.
LevelLines level_lines(const std::string& file, const std::vector<uint8_t>& image, int gain_line, bool notes) {
    LevelLines out;
    std::vector<SongLevel> levels;
    std::string problem;
    if (!measure_levels(image, levels, problem)) {
        out.lines.push_back(file + ": warning: the level check cannot play the image: " + problem);
        out.warnings = 1;
        return out;
    }
    // Clipping is reported at the source's gain line, the place to change it; a gain_line of 0
    // leaves just the file name.
    const std::string where = gain_line ? file + ":" + std::to_string(gain_line) : file;
    for (const SongLevel& level : levels) {
        if (notes) out.lines.push_back(file + ": note: " + peak_note(level));
        if (level.clipped == 0) continue;
        out.lines.push_back(where + ": warning: " + clipping_warning(level));
        ++out.warnings;
    }
    // Opened again because measure_levels releases its own records when it returns. If this fails,
    // the level lines gathered so far are still given.
    ReadResult read;
    const std::unique_ptr<Song, void (*)(Song*)> records(
        open_song(image.data(), static_cast<uint32_t>(image.size()), 2, read), release_song);
    if (!records) return out;
    for (const RingingNote& ringing : ringing_notes(*records)) {
        out.lines.push_back(file + ": warning: " + ringing_warning(*records, ringing));
        ++out.warnings;
    }
    return out;
}

}  // namespace zemplay
