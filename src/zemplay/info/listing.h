// What the player shows of a tune: the listing and its JSON description.
#pragma once

#include <cstdint>
#include <cstdio>

#include "zemplay/zemplay.h"

namespace zemplay {

// "===========", the tune name, the instrument names (a run of empty names
// gives one empty line), "===========".
void print_listing(const zemplay_song* song, std::FILE* out);
// One JSON object: format, header values, positions, subsongs, the length
// and loop start of each subsong at `rate` (null when it has none), and names.
void print_tune_json(const zemplay_song* song, uint32_t rate, std::FILE* out);

}  // namespace zemplay
