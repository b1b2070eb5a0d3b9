#include "zemplay/run.h"

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cli/api_owners.h"
#include "cli/output_file.h"
#include "cli/tune_file.h"
#include "cli/tune_loading.h"
#include "cli/tune_target.h"
#include "tune/tune_open.h"
#include "zemplay/info/listing.h"
#include "zemplay/info/song_lengths.h"
#include "zemplay/info/voices.h"
#include "zemplay/options.h"
#include "zemplay/play/device_playback.h"
#include "zemplay/render/many_renderings.h"
#include "zemplay/render/progress.h"
#include "zemplay/render/sound_file_output.h"
#include "zemplay/render/stems.h"
#include "zemplay/render/wav_output.h"
#include "zemplay/voice_list.h"
#include "zemplay/zemplay.h"

namespace zemplay {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

int usage_error(const std::string& problem) {
    std::fprintf(stderr, "zemplay: %s\nTry 'zemplay --help'.\n", problem.c_str());
    return exit_usage;
}

// The tune that would play, with the image it came from.
struct OpenedTune {
    std::vector<uint8_t> file;  // the image read or compiled; empty for the built-in tune
    const uint8_t* image = nullptr;
    size_t length = 0;
    OwnedSong song;
};

// The file this run would write, if any.
const char* output_path(const Options& o) { return o.info ? nullptr : o.export_path ? o.export_path : o.target; }

// Where the lines users have always seen on standard output go: there,
// unless standard output carries the rendering or the image, which nothing
// else may enter.
std::FILE* message_stream(const Options& o) {
    const char* output = output_path(o);
    return output && std::string(output) == "-" ? stderr : stdout;
}

// Prints what users have always seen for a refused image.
void report_refusal(zemplay_status status, const OpenedTune& opened, std::FILE* messages) {
    if (status == ZEMPLAY_ERROR_HEADER) {
        const ReadResult counts = header_counts(opened.image, static_cast<uint32_t>(opened.length));
        std::fprintf(messages, "%d,%d,%d\n", static_cast<int>(counts.positions), static_cast<int>(counts.track_length),
                     static_cast<int>(counts.instruments));
    }
    std::fprintf(messages, "%s\n", status == ZEMPLAY_ERROR_MEMORY ? "Out of memory!" : "Invalid file.");
}

// Why a tune file could not be read, for a "zemplay: FILE: reason" line.
const char* tune_file_problem(FileReadStatus status) {
    switch (status) {
    case FileReadStatus::ok: return "read";
    case FileReadStatus::cannot_open: return "cannot open it (no such file, or not allowed)";
    case FileReadStatus::cannot_read: return "cannot read it (a folder, or a file over 4 GiB?)";
    case FileReadStatus::out_of_memory: return "not enough memory to read it";
    }
    return "cannot read it";
}

// A tune given with --tune says what users have always seen; one given as
// an argument says "zemplay: FILE: reason" on standard error.
bool open_requested_tune(const Options& o, OpenedTune& opened, bool named_as_argument) {
    std::FILE* messages = message_stream(o);
    if (o.tune_path) {
        LoadedTune loaded = load_tune(o.tune_path);
        if (loaded.read != FileReadStatus::ok) {
            if (named_as_argument) std::fprintf(stderr, "zemplay: %s: %s\n", o.tune_path, tune_file_problem(loaded.read));
            else std::fprintf(messages, "%s\n", file_read_message(loaded.read));
            return false;
        }
        // A source's errors and warnings, and the level check's lines, as zemc prints them.
        std::fputs(loaded.messages.c_str(), stderr);
        if (!loaded.compiled) return false;
        std::fputs(level_messages(o.tune_path, loaded).c_str(), stderr);
        opened.file = std::move(loaded.image);
        opened.image = opened.file.data();
        opened.length = opened.file.size();
    } else {
        opened.image = zemplay_builtin_image(&opened.length);
    }
    zemplay_status status = ZEMPLAY_OK;
    opened.song.reset(zemplay_song_open(opened.image, opened.length, o.stereo_mode, &status));
    if (!opened.song && named_as_argument) std::fprintf(stderr, "zemplay: %s: %s\n", o.tune_path, zemplay_status_text(status));
    else if (!opened.song) report_refusal(status, opened, messages);
    return opened.song != nullptr;
}

// The rate of a rendering: --rate, else the default when the format takes
// it, else the format's own (Opus: 48000).
uint32_t rendering_rate(const Options& o, AudioFormat format) {
    const char* why = nullptr;
    if (o.rate_given || !format_available(format) || format_takes_rate(format, o.rate, why)) return o.rate;
    return 48000;
}

// The format a target is written in; false, after the usage error, when its extension names none.
bool target_format(const Options& o, const char* target, AudioFormat& format) {
    format = o.output_format;
    if (o.format || format_of_path(target, format)) return true;
    usage_error(std::string("'") + target + "': unknown extension (known: " + known_format_names() +
                "; or choose with --format)");
    return false;
}

// The status after an output that was not written: 1, or what a shell
// expects after the signal that interrupted it.
int output_failure_status() { return unwritten_output_status(exit_failure); }

// Refuses an output that would replace the tune being read or another tune
// file, with one line naming it and what was likely meant instead. A
// rendering replaces no tune: neither an image nor a source (text of lines,
// or named *.zem). An export replaces no source, which its image would
// lose; over an earlier image it is a new export, as zemc rebuilds one.
bool refuse_output(const Options& o) {
    const char* output = output_path(o);
    if (!output) return false;
    if (o.tune_path && refuse_writing_over("zemplay", o.tune_path, output)) return true;
    const TargetContent content = content_of_target(output);
    if (content == TargetContent::other || (o.export_path && content == TargetContent::image)) return false;
    if (o.export_path)
        std::fprintf(stderr, "zemplay: %s is text, a tune source; an image is not written over it\n", output);
    else
        std::fprintf(stderr, "zemplay: %s is %s; to play it: zemplay -t %s\n", output,
                     content == TargetContent::image ? "a tune" : "text, a tune source", shell_word(output).c_str());
    return true;
}

// Where the stream starts and ends: --start, then --loops (the end from the
// subsong's start; a song that holds its last row rings out past it), or
// --seconds counted from the start (for a rendering also the default 222 s),
// and --fade before that end. False, after one line, when --loops asks for
// the end of a song that has none.
bool set_up_span(const Options& o, zemplay_player* player, bool rendering) {
    const uint32_t rate = zemplay_player_rate(player);
    const auto start = static_cast<uint64_t>(std::llround(o.start_seconds * rate));
    zemplay_player_seek(player, start);
    if (o.loops) {
        zemplay_player_set_ring_out(player, 1);
        zemplay_player_set_repeats(player, o.loops);
        if (zemplay_player_end(player) == UINT64_MAX) {
            std::fprintf(stderr, "zemplay: the song never reaches a new row, so it has no length to play %u times\n",
                         o.loops);
            return false;
        }
    } else if (o.length_given || rendering) {
        zemplay_player_set_end(player, start + o.blocks * zemplay_player_block_frames(player));
    }
    zemplay_player_set_fade(player, static_cast<uint64_t>(std::llround(o.fade_seconds * rate)));
    return true;
}

// A second player set up as `player` is, for the second half of a rendering
// (see render_to_wav); null when there is no memory for it, which only costs time.
OwnedPlayer second_player(const Options& o, const zemplay_song* song, const zemplay_player* player) {
    OwnedPlayer second(zemplay_player_new(song, zemplay_player_rate(player), static_cast<int>(o.subsong), nullptr));
    if (second && !set_up_span(o, second.get(), true)) second.reset();
    if (second) mute_voices(o, second.get());
    return second;
}

int render_to_target(const Options& o, const zemplay_song* song, zemplay_player* player, AudioFormat format) {
    const char* why = nullptr;
    if (!format_available(format))
        return usage_error("this build writes WAV only (it was built without the sound file library)");
    if (!format_takes_rate(format, zemplay_player_rate(player), why)) return usage_error(why);
    if (!format_fits_target(format, o.target, why)) {
        std::fprintf(stderr, "zemplay: %s\n", why);
        return exit_failure;
    }
    if (o.loops_given && o.loops == 0) return usage_error("--loops 0 plays without end; a rendering needs an end");
    if (!set_up_span(o, player, true)) return exit_failure;
    const uint64_t start = zemplay_player_tell(player), end = zemplay_player_end(player);
    const uint64_t frames = end > start ? end - start : 0;
    if (format == AudioFormat::wav && frames > ZEMPLAY_WAV_MAX_FRAMES)
        return usage_error("a rendering of that length does not fit a WAV file (4 GiB; w64 and rf64 hold more)");
    if (o.stems) {
        const uint32_t heard = heard_voices(o, zemplay_song_channels(song));
        const auto make_player = [&] { return second_player(o, song, player); };
        return render_stems(o.target, o.tune_path, format, frames, heard, zemplay_song_name(song), make_player,
                            message_stream(o))
                   ? exit_ok
                   : output_failure_status();
    }
    std::fprintf(message_stream(o), "Saving to: %s\n", o.target);
    std::fflush(message_stream(o));
    const bool to_stdout = std::string(o.target) == "-";
    RenderProgress progress(to_stdout ? "standard output" : o.target, zemplay_player_rate(player), frames);
    bool written = false;
    if (format == AudioFormat::wav) {
        const OwnedPlayer second = second_player(o, song, player);
        written = render_to_wav(player, o.target, frames, second.get(), &progress);
    } else {
        written = render_to_sound_file(player, o.target, frames, format, zemplay_song_name(song), &progress);
    }
    std::error_code no_size;
    const uintmax_t size = written && !to_stdout ? std::filesystem::file_size(o.target, no_size) : 0;
    progress.finish(written, no_size ? 0 : size);
    return written ? exit_ok : output_failure_status();
}

int run_mode(const Options& o, OpenedTune& opened, const char* program_name) {
    const zemplay_song* song = opened.song.get();
    const int subsongs = zemplay_song_subsongs(song);
    if (o.subsong > static_cast<uint32_t>(subsongs))
        return usage_error("the tune has no subsong " + std::to_string(o.subsong) + " (it has 0 to " +
                           std::to_string(subsongs) + ")");
    std::string missing;
    if (!voices_present(o, zemplay_song_channels(song), missing)) return usage_error(missing);
    if (o.info) {
        if (o.json) {
            print_tune_json(song, o.rate, stdout);
        } else {
            print_listing(song, stdout);
            print_lengths(song, o.rate, stdout);
            print_voices(song, stdout);
        }
        return exit_ok;
    }
    if (o.export_path)
        return write_output("zemplay", o.export_path, opened.image, opened.length) ? exit_ok : output_failure_status();
    AudioFormat format = AudioFormat::wav;
    if (o.target && !target_format(o, o.target, format)) return exit_usage;
    zemplay_status status = ZEMPLAY_OK;
    const uint32_t rate = o.target ? rendering_rate(o, format) : o.rate;
    const OwnedPlayer player(zemplay_player_new(song, rate, static_cast<int>(o.subsong), &status));
    if (!player) {
        std::fprintf(stderr, "zemplay: %s\n", zemplay_status_text(status));
        return exit_failure;
    }
    mute_voices(o, player.get());
    if (o.target) return render_to_target(o, song, player.get(), format);
    if (!set_up_span(o, player.get(), false)) return exit_failure;
    return play_on_device(song, player.get(), o, program_name);
}

// Opens tune `path` as a tune of a list is played or rendered: "zemplay:
// FILE: reason" when it does not open; the subsong of -s when it has one;
// a source rendered gives its warnings.
bool open_listed_tune(const Options& o, const char* path, uint32_t rate, bool rendering, ListedTune& tune) {
    const LoadedTune loaded = load_tune(path);
    if (loaded.read != FileReadStatus::ok) {
        tune.error = std::string("zemplay: ") + path + ": " + tune_file_problem(loaded.read);
        return false;
    }
    if (!loaded.compiled) {
        tune.error = std::string("zemplay: ") + path + ": " + first_line(loaded.messages);
        return false;
    }
    zemplay_status status = ZEMPLAY_OK;
    tune.song.reset(zemplay_song_open(loaded.image.data(), loaded.image.size(), o.stereo_mode, &status));
    if (!tune.song) {
        tune.error = std::string("zemplay: ") + path + ": " + zemplay_status_text(status);
        return false;
    }
    const int subsong = o.subsong <= static_cast<uint32_t>(zemplay_song_subsongs(tune.song.get())) ? static_cast<int>(o.subsong) : 0;
    tune.player.reset(zemplay_player_new(tune.song.get(), rate, subsong, &status));
    if (!tune.player) {
        tune.error = std::string("zemplay: ") + path + ": " + zemplay_status_text(status);
        return false;
    }
    if (!set_up_span(o, tune.player.get(), rendering)) {
        tune.error = std::string("zemplay: ") + path + ": the song has no end to play it to";
        return false;
    }
    mute_voices(o, tune.player.get());
    const char* name = zemplay_song_name(tune.song.get());
    tune.name = name && *name ? name : base_name(path);
    // A source rendered says what zemc would; playing a list does not stop
    // between tunes for the level check, which plays the songs through.
    if (rendering) tune.warnings = source_warnings(path, loaded);
    return true;
}

int render_list(const Options& o) {
    return render_many(o, [&](const char* path, uint32_t rate, ListedTune& tune) {
        return open_listed_tune(o, path, rate, true, tune);
    });
}

// Plays the tunes named as arguments in turn (in a random order with --shuffle).
int play_list(const Options& o) {
    std::vector<const char*> tunes = o.tunes;
    if (o.shuffle) std::shuffle(tunes.begin(), tunes.end(), std::mt19937(std::random_device{}()));
    return play_list_on_device(
        tunes.size(), [&](size_t index, ListedTune& tune) { return open_listed_tune(o, tunes[index], o.rate, false, tune); },
        o);
}

}  // namespace

int run_player(int argc, char** argv) {
    Options o;
    std::string problem;
    if (parse_command_line(argc, argv, o, problem) != ParseResult::ok) return usage_error(problem);
    if (o.help) {
        std::fputs(usage_text(), stdout);
        return exit_ok;
    }
    if (o.version) {
        std::printf("zemplay %s\n", zemplay_version());
        return exit_ok;
    }
    if (o.stems && o.tunes.size() > 1) return usage_error("--stems renders one tune at a time");
    if (!o.tunes.empty() && o.target && !rendering_path(o.target, "x", nullptr).empty()) return render_list(o);
    if (!o.tunes.empty() && !o.target && !o.info && !o.export_path) return play_list(o);
    // One tune as an argument is rendered, listed or exported as --tune's is.
    const bool named_as_argument = !o.tunes.empty();
    if (named_as_argument) o.tune_path = o.tunes[0];
    // Before the tune is read: the refusal is the only line.
    if (refuse_output(o)) return exit_usage;
    OpenedTune opened;
    if (!open_requested_tune(o, opened, named_as_argument)) return exit_failure;
    return run_mode(o, opened, argc > 0 ? base_name(argv[0]) : "zemplay");
}

}  // namespace zemplay
