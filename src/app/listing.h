// What the player shows of a tune: the listing and its JSON description.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tune/tune.h"

namespace zemplay {

// "===========", the tune name, the instrument names (a run of empty names
// gives one empty line), "===========".
void print_listing(const Tune& tune, std::FILE* out);
// One JSON object: format, header values, positions, subsongs and names.
// `image` is the tune's image, whose first bytes tell its format.
void print_tune_json(const Tune& tune, const uint8_t* image, std::FILE* out);

}  // namespace zemplay
