// The speed of each 'slide NOTE ROWS' of a source, worked out once the song
// is built and the tempo its tracks are played at is known.
#pragma once

#include "tune/tune.h"
#include "tunelang/diagnostics.h"
#include "tunelang/source_song.h"

namespace zemplay {

// Writes each slide's speed into its row of `built`: the period units between
// the note it slides from and the one it slides to, divided by the frames of
// its rows, rounded up, so that it arrives within them. The frames are those
// of the quickest play of its rows in the songs' first passes (6 a row when
// no song plays them). False, with an error at the slide's line, when the
// speed would be 0 (the same pitch) or more than 255.
bool set_slide_speeds(const SourceSong& song, Song& built, Diagnostics& diagnostics);

}  // namespace zemplay
