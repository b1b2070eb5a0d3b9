// Rendering a tune into a WAV file or onto standard output.
#pragma once

#include <cstdint>

#include "tune/tune.h"

namespace zemplay {

// Largest number of stereo frames one render_frame call writes (192,000 Hz).
constexpr uint32_t max_frames_per_block = 192000 / 50;

// Data bytes of a rendering of `blocks` 1/50 s blocks of this tune.
uint64_t wav_data_bytes(const Tune& tune, uint64_t blocks);

// Writes the header and `blocks` blocks to `target` ("-" is standard output).
// On failure prints one line on standard error, removes a regular file it
// created or truncated, and returns false.
bool render_to_wav(Tune& tune, const char* target, uint64_t blocks);

}  // namespace zemplay
