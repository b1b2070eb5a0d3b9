// Images of a song with one channel sounding, for the level check.
#pragma once

#include <cstdint>
#include <vector>

#include "tune/tune.h"

namespace zemplay {

// The extended image of `song` with every channel but `channel` silent. The
// other channels play copies of their tracks without notes and instruments
// but with every effect, so that jumps, breaks, tempo and the all-channel
// volume come as in the song. False when the copies do not fit in the 256
// tracks an image holds, or the image would be too large.
bool solo_image(const zemplay::Song& song, int channel, std::vector<uint8_t>& image);

}  // namespace zemplay
