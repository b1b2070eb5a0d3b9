#include "mix/mixer.h"

#include <cstring>

namespace zemplay {

namespace {

constexpr uint32_t buffer_wrap = 0x2800000;  // 640 samples in 16.16
constexpr uint32_t last_position = buffer_wrap - 1;
// Frames mixed per pass over the voices: the scratch rows below stay in the
// first-level cache, and render_frame's largest slice (882) takes two passes.
constexpr uint32_t pass_frames = 512;

// Scratch rows of one pass, one entry per output frame.
struct MixRows {
    int32_t left[pass_frames];   // sums of the voices' panned samples
    int32_t right[pass_frames];
    int16_t wave[pass_frames];   // one voice's samples read from its buffer
    int16_t ring[pass_frames];   // its ring buffer's samples
    int16_t scaled[pass_frames]; // its samples after ring modulation and volume
};

// Frames a position can play before it passes the buffer's last sample.
inline uint32_t frames_to_wrap(uint32_t pos, uint32_t step) { return (last_position - pos) / step + 1; }

// Reads `count` samples at a 16.16 step. A position is wrapped only just before
// a read that would pass the buffer's end, so the position left behind may lie
// up to one step past it, as the next call expects.
void read_samples(const int8_t* __restrict source, uint32_t& position, uint32_t step, uint32_t count,
                  int16_t* __restrict out) {
    uint32_t pos = position;
    while (count > 0) {
        if (pos > last_position) pos -= buffer_wrap;
        uint32_t run = frames_to_wrap(pos, step);
        if (run > count) run = count;
        // Four reads from independent positions per round keep the loads
        // from waiting on one another.
        uint32_t k = 0;
        for (; k + 4 <= run; k += 4) {
            out[k] = source[pos >> 16];
            out[k + 1] = source[(pos + step) >> 16];
            out[k + 2] = source[(pos + 2 * step) >> 16];
            out[k + 3] = source[(pos + 3 * step) >> 16];
            pos += 4 * step;
        }
        for (; k < run; ++k) {
            out[k] = source[pos >> 16];
            pos += step;
        }
        out += run;
        count -= run;
    }
    position = pos;
}

// Moves a position on by `count` samples without reading them.
void skip_samples(uint32_t& position, uint32_t step, uint32_t count) {
    uint32_t pos = position;
    while (count > 0) {
        if (pos > last_position) pos -= buffer_wrap;
        uint32_t run = frames_to_wrap(pos, step);
        if (run > count) run = count;
        pos += run * step;  // at most one step past the last sample: no overflow
        count -= run;
    }
    position = pos;
}

// Sample times volume; both fit 16 bits (|sample| <= 128, volume <= 255).
void scale_plain(const int16_t* __restrict wave, int16_t volume, uint32_t count, int16_t* __restrict out) {
    for (uint32_t f = 0; f < count; ++f) out[f] = static_cast<int16_t>(wave[f] * volume);
}

// Ring modulation: the product of the two samples, scaled back by 128 (it lies
// in -127..128), times volume.
void scale_ring(const int16_t* __restrict wave, const int16_t* __restrict ring, int16_t volume, uint32_t count,
                int16_t* __restrict out) {
    for (uint32_t f = 0; f < count; ++f) out[f] = static_cast<int16_t>(((wave[f] * ring[f]) >> 7) * volume);
}

// Adds one side of a voice: each product is shifted on its own before the sum.
void add_panned(const int16_t* __restrict scaled, int16_t pan, uint32_t count, int32_t* __restrict sum) {
    for (uint32_t f = 0; f < count; ++f) sum[f] += (pan * scaled[f]) >> 7;
}

void mix_voice(Voice& v, uint32_t count, MixRows& rows) {
    const bool ringing = v.ring_source != nullptr;
    const auto pan_left = static_cast<int16_t>(v.pan_left);  // 0..254
    const auto pan_right = static_cast<int16_t>(v.pan_right);
    if (v.mix_volume == 0 || (pan_left == 0 && pan_right == 0)) {  // adds nothing: only the positions move
        skip_samples(v.sample_pos, v.sample_step, count);
        if (ringing) skip_samples(v.ring_pos, v.ring_step, count);
        return;
    }
    const auto volume = static_cast<int16_t>(v.mix_volume);
    read_samples(v.mix_source, v.sample_pos, v.sample_step, count, rows.wave);
    if (ringing) {
        read_samples(v.ring_source, v.ring_pos, v.ring_step, count, rows.ring);
        scale_ring(rows.wave, rows.ring, volume, count, rows.scaled);
    } else {
        scale_plain(rows.wave, volume, count, rows.scaled);
    }
    if (pan_left != 0) add_panned(rows.scaled, pan_left, count, rows.left);
    if (pan_right != 0) add_panned(rows.scaled, pan_right, count, rows.right);
}

int16_t clip(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

void store(uint8_t* cell, int16_t value) { std::memcpy(cell, &value, sizeof value); }

}  // namespace

// Voice by voice over a pass of frames rather than frame by frame over the
// voices: each voice's invariants (ring or not, volume, pans) are chosen once
// per pass, and the loops over frames have no branch, so the compiler can
// vectorise the scaling and the sums.
void mix_samples(Tune& tune, uint32_t count, int16_t* left_out, int16_t* right_out, int32_t stride_bytes) {
    MixRows rows;
    auto* left = reinterpret_cast<uint8_t*>(left_out);
    auto* right = reinterpret_cast<uint8_t*>(right_out);
    const int32_t gain = tune.mix_gain;
    while (count > 0) {
        const uint32_t frames = count < pass_frames ? count : pass_frames;
        std::memset(rows.left, 0, frames * sizeof rows.left[0]);
        std::memset(rows.right, 0, frames * sizeof rows.right[0]);
        for (int i = 0; i < tune.channel_count; ++i) mix_voice(tune.voices[i], frames, rows);
        for (uint32_t f = 0; f < frames; ++f) {
            store(left, clip((gain * rows.left[f]) >> 8));
            store(right, clip((gain * rows.right[f]) >> 8));
            left += stride_bytes;
            right += stride_bytes;
        }
        count -= frames;
    }
}

}  // namespace zemplay
