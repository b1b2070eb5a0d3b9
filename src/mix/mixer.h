// Turns the voices into clipped, panned, gain-scaled 16-bit stereo samples.
#pragma once

#include <cstdint>

#include "engine/player.h"

namespace zemplay {

// Writes `count` (>= 1) stereo frames; left and right cells advance by
// stride_bytes per frame. Only the voices' sample and ring positions change.
void mix_samples(const Song& song, Player& player, uint32_t count, int16_t* left_out, int16_t* right_out, int32_t stride_bytes);

// Moves the voices' sample and ring positions on by `count` frames exactly as
// mix_samples would, without reading a sample.
void skip_samples(const Song& song, Player& player, uint32_t count);

}  // namespace zemplay
