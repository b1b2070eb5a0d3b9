#include "mix/mixer.h"

#include <cstring>

namespace zemplay {

namespace {

constexpr uint32_t buffer_wrap = 0x2800000;  // 640 samples in 16.16
constexpr uint32_t last_position = buffer_wrap - 1;
// Frames mixed per pass over the voices: the scratch rows below stay in the
// first-level cache, and render_frame's largest slice (882) takes two passes.
constexpr uint32_t pass_frames = 512;

// Scratch rows of one pass, one entry per output frame. The sample rows have
// room for a run of repeated samples to spill over the end (see read_in_runs).
constexpr uint32_t run_spill = 16;

struct MixRows {
    int32_t left[pass_frames];   // sums of the voices' panned samples
    int32_t right[pass_frames];
    int8_t wave[pass_frames + run_spill];  // one voice's samples read from its buffer
    int8_t ring[pass_frames + run_spill];  // its ring buffer's samples
    int16_t scaled[pass_frames];  // its samples after ring modulation and volume
};

// Frames a position can play before it passes the buffer's last sample.
inline uint32_t frames_to_wrap(uint32_t pos, uint32_t step) { return (last_position - pos) / step + 1; }

// The position after `count` samples. A position is wrapped only just
// before a read that would pass the buffer's end, so the position left behind
// may lie up to one step past it, as the next call expects.
uint32_t position_after(uint32_t pos, uint32_t step, uint32_t count) {
    while (count > 0) {
        if (pos > last_position) pos -= buffer_wrap;
        uint32_t run = frames_to_wrap(pos, step);
        if (run > count) run = count;
        pos += run * step;  // at most one step past the last sample: no overflow
        count -= run;
    }
    return pos;
}

// Reads `count` samples at a 16.16 step, one read per frame.
void read_each(const int8_t* __restrict source, uint32_t pos, uint32_t step, uint32_t count,
               int8_t* __restrict out) {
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
}

// Steps of at most a third of a sample: every sample is read for 3 frames or
// more in a row, so whole runs are written at once.
constexpr uint32_t longest_run_step = 0x10000 / 3;

// Writes `length` copies of a sample, in blocks of 16; up to 15 more may spill.
inline void write_run(int8_t* out, int8_t sample, uint32_t length) {
    const uint64_t pattern = static_cast<uint8_t>(sample) * 0x0101010101010101ull;
    for (uint32_t w = 0; w < length; w += 16) {
        std::memcpy(out + w, &pattern, 8);
        std::memcpy(out + w + 8, &pattern, 8);
    }
}

// Reads `count` samples at a step below 0x10000 / 3, sample by sample rather
// than frame by frame. After a run the fraction lies below one step, so the
// next sample lasts q or q + 1 frames, q = 0x10000 / step: q + 1 when the
// fraction is below 0x10000 - q x step. The buffer wraps from sample 639 to
// sample 0 with the fraction kept, as the position would.
void read_in_runs(const int8_t* __restrict source, uint32_t pos, uint32_t step, uint32_t count,
                  int8_t* __restrict out) {
    if (pos > last_position) pos -= buffer_wrap;
    uint32_t index = pos >> 16;
    const uint32_t first_run = (0xFFFF - (pos & 0xFFFF)) / step + 1;
    if (first_run >= count) {
        write_run(out, source[index], count);
        return;
    }
    write_run(out, source[index], first_run);
    uint32_t k = first_run;
    uint32_t fraction = (pos & 0xFFFF) + first_run * step - 0x10000;
    const uint32_t q = 0x10000 / step;
    const uint32_t short_by = 0x10000 - q * step;  // a fraction below this gives a run of q + 1
    for (;;) {
        index = index == wave_buffer_size - 1 ? 0 : index + 1;
        const bool longer = fraction < short_by;
        const uint32_t run = q + (longer ? 1 : 0);
        fraction = fraction - short_by + (longer ? step : 0);  // stays below step, never negative
        const uint32_t left = count - k;
        write_run(out + k, source[index], run < left ? run : left);
        if (run >= left) return;
        k += run;
    }
}

// Reads `count` samples for one pass and moves the position on.
void read_samples(const int8_t* source, uint32_t& position, uint32_t step, uint32_t count, int8_t* out) {
    if (step <= longest_run_step) read_in_runs(source, position, step, count, out);
    else read_each(source, position, step, count, out);
    position = position_after(position, step, count);
}

// Sample times volume; both fit 16 bits (|sample| <= 128, volume <= 255).
void scale_plain(const int8_t* __restrict wave, int16_t volume, uint32_t count, int16_t* __restrict out) {
    for (uint32_t f = 0; f < count; ++f) out[f] = static_cast<int16_t>(wave[f] * volume);
}

// Ring modulation: the product of the two samples, scaled back by 128 (it lies
// in -127..128), times volume.
void scale_ring(const int8_t* __restrict wave, const int8_t* __restrict ring, int16_t volume, uint32_t count,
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
        v.sample_pos = position_after(v.sample_pos, v.sample_step, count);
        if (ringing) v.ring_pos = position_after(v.ring_pos, v.ring_step, count);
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
