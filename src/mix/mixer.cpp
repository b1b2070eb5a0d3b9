#include "mix/mixer.h"

#include "mix/mixer_body.h"

namespace zemplay {

namespace {

void mix_plain(const Song& song, Player& player, uint32_t count, int16_t* left_out, int16_t* right_out,
               int32_t stride_bytes) {
    mix_all(song, player, count, left_out, right_out, stride_bytes);
}

using MixFunction = void (*)(const Song&, Player&, uint32_t, int16_t*, int16_t*, int32_t);

MixFunction mixer_for(MixPath path) {
#ifdef ZEMPLAY_MIX_AVX2
    if (path == MixPath::avx2) return mix_samples_avx2;
#endif
    return path == MixPath::plain ? mix_plain : nullptr;
}

bool processor_has_avx2() {
#ifdef ZEMPLAY_MIX_AVX2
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

void mix_samples_on(MixPath path, const Song& song, Player& player, uint32_t count, int16_t* left_out,
                    int16_t* right_out, int32_t stride_bytes) {
    mixer_for(path)(song, player, count, left_out, right_out, stride_bytes);
}

void mix_samples(const Song& song, Player& player, uint32_t count, int16_t* left_out, int16_t* right_out,
                 int32_t stride_bytes) {
    static const MixFunction best = mix_path_available(MixPath::avx2) ? mixer_for(MixPath::avx2) : mix_plain;
    best(song, player, count, left_out, right_out, stride_bytes);
}

void skip_samples(const Song& song, Player& player, uint32_t count) {
    for (int i = 0; i < song.channel_count; ++i) move_positions(player.voices[i], count);
}

}  // namespace zemplay
