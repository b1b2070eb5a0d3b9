// What the mixer reads of a voice, and the two positions it moves on. The
// engine's Voice is built on this record (src/engine/player.h) and fills it,
// the volume, steps and sources once per tick when it prepares the voice's
// output; the mixer knows nothing else of the engine.
#pragma once

#include <cstdint>

#include "tune/tune.h"

namespace zemplay {

// Where a 16.16 position in a 640-sample wave or ring buffer wraps.
constexpr uint32_t buffer_wrap = uint32_t{wave_buffer_size} << 16;  // 0x2800000

// A position is wrapped just before a read that would pass the buffer's end,
// so between mixes it may lie up to one step past buffer_wrap - 1.
struct MixVoice {
    const int8_t* mix_source;   // the 640 samples played, -128..127; read only while mix_volume > 0
    uint32_t sample_pos;        // 16.16 position in mix_source, 0 .. buffer_wrap - 1 + sample_step
    uint32_t sample_step;       // 16.16 buffer samples per output sample, 1..buffer_wrap
    const int8_t* ring_source;  // 640 samples, -128..127, multiplied in; null = no ring modulation
    uint32_t ring_pos;          // 16.16 position in ring_source, 0 .. buffer_wrap - 1 + ring_step
    uint32_t ring_step;         // 16.16 ring samples per output sample, 1..buffer_wrap
    uint32_t pan_left;          // left weight, 0..254, 128 = the sample as it is
    uint32_t pan_right;         // right weight, 0..254
    uint8_t mix_volume;         // 0..64 from the engine (the mixer takes up to 255); 0 = silent
};

}  // namespace zemplay
