// The output rates the library plays at (see zemplay_player_new) and the
// largest block it renders at them: what the programs check a rate against
// and size their sample buffers by.
#pragma once

#include <cstdint>

#include "zemplay/zemplay.h"

namespace zemplay {

constexpr uint32_t min_rate = ZEMPLAY_MIN_RATE;  // Hz
constexpr uint32_t max_rate = ZEMPLAY_MAX_RATE;  // Hz

// Largest number of stereo frames the engine computes per 1/50 s (at max_rate).
constexpr uint32_t max_frames_per_block = max_rate / 50;

}  // namespace zemplay
