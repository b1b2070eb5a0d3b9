// How long a subsong plays before it repeats: the engine frame at which a row
// (position, step) starts for the second time; and how long its voices ring
// on past a given frame.
#include <cstring>

#include "engine/engine.h"

namespace zemplay {

namespace {

constexpr uint64_t stuck_after_ticks = 65536;  // engine frames without a row start

// One bit per row the song can start: positions stay below position_count
// (a jump past the end goes to the restart position) and rows below 64.
struct RowsSeen {
    uint64_t bits[max_positions * max_steps / 64];
};

uint32_t row_key(const Player& player) {
    return static_cast<uint32_t>(player.position) * max_steps + (static_cast<uint32_t>(player.step_index) & (max_steps - 1));
}

// Runs until a row starts that started before; gives its key and the engine
// frame, or false when the song is stuck.
bool find_repeated_row(const Song& song, Player& player, uint32_t& key, uint64_t& tick) {
    RowsSeen seen;
    std::memset(seen.bits, 0, sizeof seen.bits);
    uint64_t last_row_tick = 0;
    for (tick = 0;; ++tick) {
        if (row_starts_next(player)) {
            key = row_key(player);
            uint64_t& word = seen.bits[key / 64];
            const uint64_t bit = uint64_t{1} << (key % 64);
            if (word & bit) return true;
            word |= bit;
            last_row_tick = tick;
        } else if (tick - last_row_tick > stuck_after_ticks) {
            return false;
        }
        advance_rows(song, player);
    }
}

bool every_voice_silent(const Song& song, const Player& player) {
    for (int c = 0; c < song.channel_count; ++c) {
        const Voice& v = player.voices[c];
        if (v.enabled && v.output_volume > 0) return false;
    }
    return true;
}

}  // namespace

SongLength measure_song_length(const Song& song, Player& scratch) {
    const uint32_t subsong = scratch.subsong;
    uint32_t key = 0;
    uint64_t repeat_tick = 0;
    Player& player = scratch;
    if (!find_repeated_row(song, player, key, repeat_tick)) return SongLength{true, 0, 0};
    // Where the repeated row first started: a second run from the start
    // (cheaper than keeping the frame of every row).
    start_player(song, player, player.frequency);
    select_subsong(song, player, subsong);
    uint64_t tick = 0;
    for (;; ++tick) {
        if (row_starts_next(player) && row_key(player) == key) break;
        advance_rows(song, player);
    }
    return SongLength{false, repeat_tick, tick};
}

uint64_t measure_ring_out(const Song& song, Player& scratch, uint64_t end_tick, uint64_t most_ticks) {
    for (uint64_t tick = 0; tick < end_tick; ++tick) advance_clock(song, scratch, false);
    // Each frame's update gives the volumes its samples are mixed at.
    for (uint64_t more = 0; more < most_ticks; ++more) {
        advance_clock(song, scratch, false);
        if (every_voice_silent(song, scratch)) return more;
    }
    return most_ticks;
}

}  // namespace zemplay
