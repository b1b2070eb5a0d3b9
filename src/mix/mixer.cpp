#include "mix/mixer.h"

#include <cstring>

namespace zemplay {

namespace {

constexpr uint32_t buffer_wrap = 0x2800000;  // 640 samples in 16.16
constexpr uint32_t last_position = buffer_wrap - 1;

struct MixVoice {
    uint32_t pos, step;
    int32_t volume;
    const int8_t* source;
    int32_t pan_left, pan_right;
    uint32_t ring_pos, ring_step;
    const int8_t* ring_source;
};

// Wraps a position back into the buffer and shortens the chunk to the
// frames it can play before it passes the buffer's last sample.
void bound_chunk(uint32_t& pos, uint32_t step, uint32_t& chunk) {
    if (pos > last_position) pos -= buffer_wrap;
    const uint32_t fit = (last_position - pos) / step + 1;
    if (fit < chunk) chunk = fit;
}

int16_t clip(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

void store(int16_t* cell, int16_t value) { std::memcpy(cell, &value, sizeof value); }

}  // namespace

void mix_samples(Tune& tune, uint32_t count, int16_t* left_out, int16_t* right_out, int32_t stride_bytes) {
    const int voices = tune.channel_count;
    MixVoice mv[max_voices];
    for (int i = 0; i < voices; ++i) {
        const Voice& v = tune.voices[i];
        mv[i] = {v.sample_pos,          v.sample_step, v.mix_volume, v.mix_source, static_cast<int32_t>(v.pan_left),
                 static_cast<int32_t>(v.pan_right), v.ring_pos,    v.ring_step,  v.ring_source};
    }
    auto* left = reinterpret_cast<uint8_t*>(left_out);
    auto* right = reinterpret_cast<uint8_t*>(right_out);
    uint32_t remaining = count;
    while (remaining > 0) {
        uint32_t chunk = remaining;
        for (int i = 0; i < voices; ++i) {
            bound_chunk(mv[i].pos, mv[i].step, chunk);
            if (mv[i].ring_source) bound_chunk(mv[i].ring_pos, mv[i].ring_step, chunk);
        }
        remaining -= chunk;
        for (uint32_t f = 0; f < chunk; ++f) {
            int32_t left_sum = 0, right_sum = 0;
            for (int i = 0; i < voices; ++i) {
                MixVoice& m = mv[i];
                int32_t s;
                if (m.ring_source) {
                    s = ((m.source[m.pos >> 16] * m.ring_source[m.ring_pos >> 16]) >> 7) * m.volume;
                    m.ring_pos += m.ring_step;
                } else {
                    s = m.source[m.pos >> 16] * m.volume;
                }
                left_sum += (m.pan_left * s) >> 7;
                right_sum += (m.pan_right * s) >> 7;
                m.pos += m.step;
            }
            store(reinterpret_cast<int16_t*>(left), clip((tune.mix_gain * left_sum) >> 8));
            store(reinterpret_cast<int16_t*>(right), clip((tune.mix_gain * right_sum) >> 8));
            left += stride_bytes;
            right += stride_bytes;
        }
    }
    for (int i = 0; i < voices; ++i) {
        tune.voices[i].sample_pos = mv[i].pos;
        tune.voices[i].ring_pos = mv[i].ring_pos;
    }
}

}  // namespace zemplay
