// Notes that ring past the end of a song's pass: a voice that still sounds
// at the moment the song loops back or stops on a held row (F00), and goes
// on sounding for more than a second after it, with no row giving its
// channel a note or an instrument. The first pass is where a composer
// listens; what rings on into the loop is heard only the second time round.
// A shorter tail (a release, an echo), or a note that has fallen below a
// quarter of full volume, is taken as meant.
#pragma once

#include <string>
#include <vector>

#include "tune/tune.h"

namespace zemplay {

struct RingingNote {
    int subsong = 0;        // 0 the main song, 1.. the subsongs
    int channel = 0;        // 0..15
    int note = 0;           // the track's note, 1..255
    int instrument = 0;     // 1..64, 0: none started
    bool held = false;      // the song stops on a held row; false: it loops
    int loop_position = 0;  // where it loops to, 0..999
    int loop_row = 0;       // and the row, 0..63
    int volume = 0;         // the voice's volume when the pass ends, 16..64 (and above for volumes past 64)
};

// Plays each song's first pass and a second more with the engine and lists
// the notes left ringing, channel by channel.
std::vector<RingingNote> ringing_notes(const Song& song);

// One line for a composer (without the "file: warning: " head).
std::string ringing_warning(const Song& song, const RingingNote& ringing);

}  // namespace zemplay
