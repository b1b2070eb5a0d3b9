// The voices of a tune as --info lists them: where each sits between left
// and right.
#pragma once

#include <cstdio>

#include "zemplay/zemplay.h"

namespace zemplay {

// "Voices: N", then a line per voice counted from 1: its pan position
// (0 left .. 255 right) at the start of the main song, and where that is.
void print_voices(const zemplay_song* song, std::FILE* out);

// The same as JSON members of an object: "voices":[{"voice":1,"pan":64},...]
void print_voices_json(const zemplay_song* song, std::FILE* out);

}  // namespace zemplay
