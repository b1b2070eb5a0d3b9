// The mixer compiled for processors with AVX2 (this file only is built with
// -mavx2); mix_samples chooses it at run time where the processor has it.
#define ZEMPLAY_MIXER_KERNEL
#include "mix/mixer_kernel.inc"

namespace zemplay {

void mix_samples_avx2(std::span<MixVoice* const> voices, int32_t gain, uint32_t count, int16_t* left_out,
                      int16_t* right_out, int32_t stride_bytes) {
    mix_all(voices, gain, count, left_out, right_out, stride_bytes);
}

}  // namespace zemplay
