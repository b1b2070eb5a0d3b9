// What the views show, as rows of text: the voices (one row each) and the
// pattern (the song's steps around the row heard). They show what the
// library reports for the block heard and read the song's steps through
// the API; they derive nothing themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zemplay/terminal/screen.h"
#include "zemplay/zemplay.h"

namespace zemplay {

// "C-1" for note 1, "C-3" for note 25 ... as the tune language writes notes; "---" for none.
std::string note_text(int note);

// One step as the tune language writes it: note, instrument (two digits,
// ".." none), both effects (three hexadecimal digits, "..." none):
// "C-3 01 C40 ...". 14 characters for notes below octave 10.
std::string step_text(const zemplay_step& step);

// The voices view: a heading, then per voice its number, its mark ("M"
// muted, "S" the voice soloed), instrument number and name, note, a meter
// of its level, waveform and pan side. `states` holds `count` voices.
// `solo` is the voice soloed last (0..15), or -1.
std::vector<ScreenRow> voice_rows(const zemplay_song* song, const zemplay_voice_state* states, int count, int solo);

// Where the pattern view is and how much of it fits.
struct PatternPlace {
    int position = 0;      // 0..positions - 1
    int row = 0;           // the row heard, 0..rows - 1
    int first_voice = 0;   // the leftmost column's voice, 0..channels - 1
    uint32_t muted = 0;    // bit v: voice v muted (marked in its column's heading)
    int width = 80;        // columns of the terminal
    int height = 20;       // rows the view may take
};

// Voices of the pattern that fit `width` columns.
int pattern_columns(int width, int channels);

// The pattern view: a heading with the position and the voices shown, a
// heading per column (voice, track and transpose), then the rows around
// the row heard, which is highlighted and kept in the middle.
std::vector<ScreenRow> pattern_rows(const zemplay_song* song, const PatternPlace& place);

}  // namespace zemplay
