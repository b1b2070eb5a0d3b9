#include "cli/ring_check.h"

#include <memory>

#include "engine/engine.h"
#include "tunelang/notation.h"

namespace zemplay {

namespace {

constexpr uint32_t check_rate = 44100;  // Hz; the rate changes no volume
constexpr uint64_t tail_seconds = 1;    // how long a note may ring on past the pass and count as a tail
constexpr int quiet_volume = 16;        // of 64: a quieter voice at the end of the pass is taken as a tail

uint64_t max_frames_per_second(const Song& song) { return 50ull * song.speed_multiplier; }

std::string song_name(int subsong) { return subsong == 0 ? "the main song" : "subsong " + std::to_string(subsong); }

// A row that starts an instrument or gives a note on the channel takes the
// voice over: the old note no longer rings on.
bool row_takes_channel(const Song& song, const Player& player, int channel) {
    const Step& s = song.tracks[song.positions[player.position].track[channel]][player.step_index];
    return s.note != 0 || s.instrument != 0;
}

bool sounds(const Voice& v) { return v.enabled && v.output_volume > 0; }

void check_song(const Song& song, int subsong, Player& player, std::vector<RingingNote>& found) {
    start_player(song, player, check_rate);
    select_subsong(song, player, static_cast<uint32_t>(subsong));
    const SongLength length = measure_song_length(song, player);
    if (length.stuck) return;
    start_player(song, player, check_rate);
    select_subsong(song, player, static_cast<uint32_t>(subsong));
    for (uint64_t tick = 0; tick < length.length_ticks; ++tick) advance_clock(song, player, false);
    // A held row starts again at every frame: its pass is one frame longer than where it starts.
    const bool held = length.length_ticks == length.loop_start_ticks + 1;
    std::vector<RingingNote> ringing;
    for (int c = 0; c < song.channel_count; ++c) {
        const Voice& v = player.voices[c];
        if (!sounds(v) || v.output_volume < quiet_volume || v.track_note == 0) continue;
        const int instrument = v.instrument ? static_cast<int>(v.instrument - song.instruments) : 0;
        ringing.push_back({subsong, c, v.track_note, instrument, held, player.position, player.step_index,
                           v.output_volume});
    }
    // Play on: a note that ends or is taken over within the span is a tail, not a note left ringing.
    const uint64_t span = tail_seconds * max_frames_per_second(song);
    for (uint64_t tick = 0; tick < span && !ringing.empty(); ++tick) {
        const bool row = row_starts_next(player);
        std::erase_if(ringing, [&](const RingingNote& r) { return row && row_takes_channel(song, player, r.channel); });
        advance_clock(song, player, false);
        std::erase_if(ringing, [&](const RingingNote& r) { return !sounds(player.voices[r.channel]); });
    }
    found.insert(found.end(), ringing.begin(), ringing.end());
}

}  // namespace

std::vector<RingingNote> ringing_notes(const Song& song) {
    std::vector<RingingNote> found;
    const auto player = std::make_unique<Player>();  // too large for the stack of some threads
    for (int subsong = 0; subsong <= song.subsong_count; ++subsong) check_song(song, subsong, *player, found);
    return found;
}

std::string ringing_warning(const Song& song, const RingingNote& r) {
    std::string what = "channel " + std::to_string(r.channel) + ": " + note_name(r.note);
    if (r.instrument > 0 && r.instrument <= song.instrument_count) {
        what += " of instrument " + std::to_string(r.instrument);
        if (song.instruments[r.instrument].name[0]) what += std::string(" '") + song.instruments[r.instrument].name + "'";
    }
    what += " (volume " + std::to_string(r.volume) + " of 64)";
    if (r.held)
        return what + " still sounds when " + song_name(r.subsong) +
               " stops on its held row: end the note before (C00, ECx, an envelope that releases to 0) or cut "
               "every channel on that row (C50)";
    return what + " still sounds when " + song_name(r.subsong) + " loops to position " +
           std::to_string(r.loop_position) + ", row " + std::to_string(r.loop_row) +
           ", and rings on into it: end the note before the loop, or start the channel again there";
}

}  // namespace zemplay
