// The straightforward rendering path, kept as the yardstick for the fast one:
// the mixer loops per frame over voices and the wave buffers are filled cycle
// by cycle; the rows, effects and voice updates are the engine's own (there is
// no second way to compute them). The golden tests compare the engine with it
// render for render, and the benchmarks time both in one run.
#pragma once

#include <cstdint>
#include <span>

#include "engine/player.h"

namespace zemplay::reference {

void mix_samples(std::span<MixVoice* const> voices, int32_t gain, uint32_t count, int16_t* left_out,
                 int16_t* right_out, int32_t stride_bytes);
void prepare_voice_output(Voice& voice, double frequency);
void advance_frame(const Song& song, Player& player);
uint32_t render_frame(const Song& song, Player& player, int16_t* left_out, int16_t* right_out, uint32_t stride_bytes);

}  // namespace zemplay::reference
