// Rendering a tune into a WAV file or onto standard output.
#pragma once

#include <cstdint>

#include "zemplay/zemplay.h"

namespace zemplay {

// Largest number of stereo frames the engine computes per 1/50 s (192,000 Hz).
constexpr uint32_t max_frames_per_block = 192000 / 50;

// Writes the header and `frames` frames of the player's stream to `target`
// ("-" is standard output). On failure prints one line on standard error,
// removes a regular file it created or truncated, and returns false.
bool render_to_wav(zemplay_player* player, const char* target, uint64_t frames);

}  // namespace zemplay
