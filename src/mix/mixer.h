// Turns the voices into clipped, panned, gain-scaled 16-bit stereo samples.
#pragma once

#include <cstdint>
#include <span>

#include "mix/mix_voice.h"

namespace zemplay {

// Writes `count` (>= 1) stereo frames of the sum of `voices`, scaled by
// `gain` (1/256 units, 256 = unity, 0..652 in a song) and clipped; left and
// right cells advance by stride_bytes per frame. Only the voices' sample and
// ring positions change.
void mix_samples(std::span<MixVoice* const> voices, int32_t gain, uint32_t count, int16_t* left_out,
                 int16_t* right_out, int32_t stride_bytes);

// The mixer comes in two compilations of the same arithmetic: one for every
// x86-64 processor (and every other target), one with AVX2's wider vectors.
// mix_samples takes the AVX2 one where the build has it and the processor
// runs it; the tests run both on the same input.
enum class MixPath { plain, avx2 };
bool mix_path_available(MixPath path);
// mix_samples on the given path, which must be available.
void mix_samples_on(MixPath path, std::span<MixVoice* const> voices, int32_t gain, uint32_t count,
                    int16_t* left_out, int16_t* right_out, int32_t stride_bytes);
#ifdef ZEMPLAY_MIX_AVX2
void mix_samples_avx2(std::span<MixVoice* const> voices, int32_t gain, uint32_t count, int16_t* left_out,
                      int16_t* right_out, int32_t stride_bytes);
#endif

// Moves a voice's sample and ring positions on by `count` frames exactly as
// mix_samples would, without reading a sample.
void skip_samples(MixVoice& voice, uint32_t count);

// What a voice added to the sums before panning in the last `mixed` (>= 1)
// frames mixed or skipped: sample x mix_volume (with a ring source,
// (sample x ring sample) >> 7, times mix_volume), -32,640..32,640 (-8,192..
// 8,192 at the engine's volumes). Writes frames first..first + count - 1 of
// them (first + count <= mixed) to `out`. Valid while the voice's buffers,
// steps and volume are still those of that mix, i.e. until the engine's next
// tick; a voice's pan and any muting do not enter.
void mixed_samples(const MixVoice& voice, uint32_t mixed, uint32_t first, uint32_t count, int16_t* out);

}  // namespace zemplay
