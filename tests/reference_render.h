// The straightforward rendering path, kept as the yardstick for the fast one:
// the mixer loops per frame over voices, the wave buffers are filled cycle by
// cycle, and the scheduler is the plain list of steps. The golden tests compare
// the engine with it render for render, and the benchmarks time both in one run.
#pragma once

#include <cstdint>

#include "tune/tune.h"

namespace zemplay::reference {

void mix_samples(Tune& tune, uint32_t count, int16_t* left_out, int16_t* right_out, int32_t stride_bytes);
void prepare_voice_output(Voice& voice, double frequency);
void advance_frame(Tune& tune);
uint32_t render_frame(Tune& tune, int16_t* left_out, int16_t* right_out, uint32_t stride_bytes);

}  // namespace zemplay::reference
