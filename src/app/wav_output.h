// Rendering a tune into a WAV file or onto standard output.
#pragma once

#include <cstdint>

#include "tune/tune.h"

namespace zemplay {

// Largest number of stereo frames one render_frame call writes (192,000 Hz).
constexpr uint32_t max_frames_per_block = 192000 / 50;

// Data bytes of a rendering of `blocks` 1/50 s blocks of this tune.
uint64_t wav_data_bytes(const Tune& tune, uint64_t blocks);

// Writes the header and `blocks` blocks to `target` ("-" is standard output),
// whole or not at all (see output_file.h). On a failure or an interrupt prints
// one line on standard error, leaves an earlier file at the target as it was,
// and returns false; caught_interrupt() then tells an interrupt apart.
bool render_to_wav(Tune& tune, const char* target, uint64_t blocks);

}  // namespace zemplay
