// What the C API's opaque handles hold. Front ends of this repository may
// read a song's records through song_of; other clients see only the API.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/player.h"
#include "tune/tune.h"
#include "tune/tune_open.h"
#include "zemplay/zemplay.h"

// A song lives while it is open or has players: its close and each player
// hold a reference, and whichever lets go of the last one releases it. The
// count changes only when a song opens or closes and a player is made or
// freed, never while rendering.
struct zemplay_song {
    zemplay::Song* song;                       // owned
    mutable std::atomic<size_t> references;    // the open song's one, plus one per player; 1.. while alive
};

namespace zemplay {

// What the first measure of a player's length keeps (src/api/timeline.cpp):
// the length, the engine frame at which each row first starts, and
// snapshots of the player, one every snapshot_interval_blocks of the
// subsong's stream, from its start through the song's first repeat. One
// allocation holds it all: this record, then the row starts, then the
// snapshots.
struct Timeline {
    uint64_t length_ticks;       // engine frames from the subsong's start to its length
    uint64_t loop_start_ticks;   // to its loop start
    uint64_t interval_ticks;     // engine frames between two snapshots: 256 blocks, 512 ...
    uint32_t capacity;           // snapshots the storage holds, 1..
    uint32_t count;              // snapshots kept: of engine frames 0, interval, .. (count - 1) x interval
    size_t snapshot_bytes;       // bytes of one: played_bytes(the song's channels)
    uint32_t rows_per_position;  // 64: row r of position p is entry p x 64 + r of row_starts
    uint64_t* row_starts;        // by position and row: engine frame it first starts, UINT64_MAX = never
    unsigned char* snapshots;    // capacity x snapshot_bytes: Player bytes as kept at the player's own address
};

}  // namespace zemplay

struct zemplay_player {
    const zemplay::Song* song;            // the song's records, kept alive by the reference below
    const zemplay_song* owner;            // holds one of its references
    zemplay::Player engine;
    uint32_t tick_frames;                 // frames per engine frame, 40..3840
    uint64_t ticks_done;                  // engine frames computed since the subsong's start
    uint64_t next_frame;                  // next frame handed out, from the subsong's start
    uint64_t end_frame;                   // the stream ends here; UINT64_MAX = never
    uint64_t fade_frames;                 // frames of the fade before end_frame; 0 = none
    uint32_t held_from;                   // frames of tick_samples already handed out
    uint32_t held_to;                     // frames in tick_samples; 0 when none are held
    int16_t tick_samples[2 * 3840];       // the last engine frame's samples, when not rendered in place
    unsigned repeats;                     // what zemplay_player_set_repeats set; 0 = no end from it (set_end clears it)
    int32_t gain_millibels;               // ZEMPLAY_MIN_GAIN..ZEMPLAY_MAX_GAIN; 0 = as the engine makes it
    uint32_t gain_factor;                 // 16.16: round(65536 x 10^(gain_millibels / 2000)), 1..1,038,676
    // Kept by the first measure of the length, which a const player may
    // ask for; null until then, and while the song is stuck.
    mutable zemplay::Timeline* timeline;
    // What is heard of the voices, apart from the music's own state (a
    // restart or seek keeps it).
    uint32_t muted_voices;                // bit v: voice v adds nothing to the mix
    int16_t* scopes;                      // the caller's channels x scope_frames samples; null = none
    size_t scope_frames;                  // frames per voice in scopes, 1.. while scopes is set
    uint8_t tick_heard;                   // flag: the engine's last tick was mixed, its buffers hold it
    uint8_t ring_out;                     // flag: a song that holds its last row rings out past its end
};

namespace zemplay {

inline const Song& song_of(const zemplay_song* song) { return *song->song; }

// Takes a reference to a song for a new player.
void hold_song(const zemplay_song* song);

// Lets go of a reference (the close's or a player's); the last one releases the song.
void let_go_of_song(const zemplay_song* song);

// Writes the voices' own samples of frames tick_first..tick_first + count - 1
// of the engine frame just mixed to the scopes, from scope frame
// scope_first on, as far as they reach. Only while scopes are set.
void record_scopes(const zemplay_player& player, size_t scope_first, uint32_t tick_first, size_t count);

// The status a reader's result stands for.
zemplay_status status_for(ReadStatus status);

}  // namespace zemplay
