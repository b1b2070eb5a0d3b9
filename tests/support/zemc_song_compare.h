// Compares the song data of two tunes (what an image carries), for the
// writer and tune language tests.
#pragma once

#include <string>

#include "tune/tune.h"

namespace zemplay::test {

// The first difference in song data between two tunes, or "" when they hold
// the same song.
std::string song_difference(const Song& a, const Song& b);

}  // namespace zemplay::test
