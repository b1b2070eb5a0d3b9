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
    unsigned repeats;                     // what zemplay_player_set_repeats set; 0 = no end from it
    uint8_t ring_out;                     // flag: a song that holds its last row rings out past its end
};

namespace zemplay {

inline const Song& song_of(const zemplay_song* song) { return *song->song; }

// Takes a reference to a song for a new player.
void hold_song(const zemplay_song* song);

// Lets go of a reference (the close's or a player's); the last one releases the song.
void let_go_of_song(const zemplay_song* song);

// The status a reader's result stands for.
zemplay_status status_for(ReadStatus status);

}  // namespace zemplay
