// The mixer in its compilation for every processor, and the choice of the
// AVX2 one (mixer_avx2.cpp) where the processor runs it.
#include "mix/mixer.h"

#define ZEMPLAY_MIXER_KERNEL
#include "mix/mixer_kernel.inc"

namespace zemplay {

namespace {

void mix_plain(std::span<MixVoice* const> voices, int32_t gain, uint32_t count, int16_t* left_out,
               int16_t* right_out, int32_t stride_bytes) {
    mix_all(voices, gain, count, left_out, right_out, stride_bytes);
}

using MixFunction = void (*)(std::span<MixVoice* const>, int32_t, uint32_t, int16_t*, int16_t*, int32_t);

// Gives null for the AVX2 path in a build without it; mix_path_available tests for that as well as
// for the processor.
MixFunction mixer_for(MixPath path) {
#ifdef ZEMPLAY_MIX_AVX2
    if (path == MixPath::avx2) return mix_samples_avx2;
#endif
    return path == MixPath::plain ? mix_plain : nullptr;
}

bool processor_has_avx2() {
#ifdef ZEMPLAY_MIX_AVX2
    // __builtin_cpu_supports reads data that this call fills in, which matters if a static
    // constructor mixes before the runtime has done so.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

bool mix_path_available(MixPath path) {
    if (path == MixPath::avx2) {
        static const bool has_avx2 = processor_has_avx2();  // asked once; the answer never changes
        return has_avx2 && mixer_for(path) != nullptr;
    }
    return true;
}

void mix_samples_on(MixPath path, std::span<MixVoice* const> voices, int32_t gain, uint32_t count,
                    int16_t* left_out, int16_t* right_out, int32_t stride_bytes) {
    // The pointer is called unchecked: an unavailable path would be a null call, or instructions
    // the processor cannot run.
    mixer_for(path)(voices, gain, count, left_out, right_out, stride_bytes);
}

void mix_samples(std::span<MixVoice* const> voices, int32_t gain, uint32_t count, int16_t* left_out,
                 int16_t* right_out, int32_t stride_bytes) {
    // Chosen on the first call, under the language's thread-safe initialisation of local statics,
    // and kept for the life of the process; later calls cost one indirect call.
    static const MixFunction best = mix_path_available(MixPath::avx2) ? mixer_for(MixPath::avx2) : mix_plain;
    best(voices, gain, count, left_out, right_out, stride_bytes);
}

void skip_samples(MixVoice& voice, uint32_t count) { move_positions(voice, count); }

}  // namespace zemplay
