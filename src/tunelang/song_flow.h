// How play moves through the positions, read from the tracks' jump, break
// and tempo effects without playing a note: which positions a song's first
// pass visits and how it comes to each. The compiler warns from it and the
// decompiler marks subsongs with it.
#pragma once

#include <vector>

#include "tune/tune.h"

namespace zemplay {

// How play came to a position.
enum class Arrival {
    start,  // the song starts there
    next,   // it ran on from the position before, at that one's last row
    jump,   // a jump (B) or break (D) effect sent it there
    wrap,   // it passed the last position, or jumped past it, to the restart position
};

struct PositionVisit {
    int position;     // 0..position_count - 1
    int first_row;    // the row play enters at, 0..63
    Arrival arrival;
};

struct SongPass {
    std::vector<PositionVisit> visits;  // in play order, until play would enter a position as before
    bool held = false;                  // a row sets tempo 0 (F00): play stays on it for ever
};

// The first pass of the song that starts at `start_position`.
SongPass first_pass(const Song& song, int start_position);

// A row as a first pass plays it: the tempo it starts with and the tempo
// its effects leave (a channel's effect reads the tempo the channels before
// it left, so what a row's effects see lies between the two).
struct RowPlay {
    int position;      // 0..position_count - 1
    int row;           // 0..63
    int tempo_before;  // frames a row, 0..255
    int tempo_after;   // 0: the row holds for ever
};

// Every row the first passes of the main song and of each subsong play, in
// play order (a row played by more than one song comes once for each).
std::vector<RowPlay> rows_played(const Song& song);

// A subsong whose start another song's first pass runs into from the
// position before, as if the subsong were only more of that song.
struct RunInto {
    int subsong;        // 1..subsong_count
    int song;           // 0 the main song, or the subsong that runs on
    int from_position;  // the position it runs on from
};
// Each subsong at most once, for the first song (main song first) that runs into it.
std::vector<RunInto> subsongs_run_into(const Song& song);

}  // namespace zemplay
