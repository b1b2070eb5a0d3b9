// The mixer's body, compiled once for every x86-64 processor (mixer.cpp) and
// once more for processors with AVX2 (mixer_avx2.cpp): wider vectors for the
// same integer arithmetic, so both give the same samples. Everything here has
// internal linkage, so that neither compilation can stand in for the other
// at link time. Included by those two files only.
#pragma once

#include <cstring>

#ifdef __AVX2__
#include <immintrin.h>
#endif

#include "mix/mixer.h"

namespace zemplay {

namespace {

constexpr uint32_t last_position = buffer_wrap - 1;
// Frames mixed per pass over the voices: the scratch rows below (about 12 KiB)
// stay in the first-level cache, and render_frame's largest slice at 44,100 Hz
// (882 frames) takes one pass.
constexpr uint32_t pass_frames = 1024;

// Scratch rows of one pass, one entry per output frame. The sample rows have
// room for a run of repeated samples to spill over the end (see read_in_runs):
// up to 64 frames of a run and 15 of its last block.
constexpr uint32_t run_spill = 80;

struct MixRows {
    int32_t left[pass_frames];   // sums of the voices' panned samples
    int32_t right[pass_frames];
    int8_t wave[pass_frames + run_spill];  // one voice's samples read from its buffer
    int8_t ring[pass_frames + run_spill];  // its ring buffer's samples
    int16_t scaled[pass_frames];  // its samples times a loud volume
};

// Frames a position can play before it passes the buffer's last sample.
inline uint32_t frames_to_wrap(uint32_t pos, uint32_t step) { return (last_position - pos) / step + 1; }

// The position after `count` samples. A position is wrapped only just
// before a read that would pass the buffer's end, so the position left behind
// may lie up to one step past it, as the next call expects.
// The samples read lie at (pos + k x step) mod 640 for k = 0..count - 1, so
// the position after the last read is the last of them plus one step. (One
// wrap always brings a position back: it passes the end by at most a step,
// and a step is at most the whole buffer.)
uint32_t position_after(uint32_t pos, uint32_t step, uint32_t count) {
    if (count == 0) return pos;
    if (pos > last_position) pos -= buffer_wrap;
    const uint64_t last_read = (pos + uint64_t{count - 1} * step) % buffer_wrap;
    return static_cast<uint32_t>(last_read) + step;
}

// Reads `count` samples at a 16.16 step, a segment at a time: a segment ends
// where the position passes the buffer's last sample and wraps. In each,
// `read_blocks(pos, frames, out)` reads what it can in blocks from the
// front, moves `pos` past them and returns how many it read; the rest are
// read one by one.
template <typename Blocks>
void read_segments(const int8_t* __restrict source, uint32_t pos, uint32_t step, uint32_t count,
                   int8_t* __restrict out, Blocks read_blocks) {
    while (count > 0) {
        if (pos > last_position) pos -= buffer_wrap;
        uint32_t run = frames_to_wrap(pos, step);
        if (run > count) run = count;
        uint32_t k = read_blocks(pos, run, out);
        for (; k < run; ++k) {
            out[k] = source[pos >> 16];
            pos += step;
        }
        out += run;
        count -= run;
    }
}

// One read per frame; four reads from independent positions per round keep
// the loads from waiting on one another.
void read_each(const int8_t* __restrict source, uint32_t pos, uint32_t step, uint32_t count,
               int8_t* __restrict out) {
    read_segments(source, pos, step, count, out, [=](uint32_t& p, uint32_t frames, int8_t* __restrict to) {
        uint32_t k = 0;
        for (; k + 4 <= frames; k += 4) {
            to[k] = source[p >> 16];
            to[k + 1] = source[(p + step) >> 16];
            to[k + 2] = source[(p + 2 * step) >> 16];
            to[k + 3] = source[(p + 3 * step) >> 16];
            p += 4 * step;
        }
        return k;
    });
}

#ifndef __AVX2__
// Steps from 1/64 to 1/3 of a sample: every sample is read for 3 to 65 frames
// in a row, so whole runs are written at once. (At 44,100 Hz every step but
// those of the highest notes lies in this range.)
constexpr uint32_t shortest_run_step = 0x10000 / 64;
constexpr uint32_t longest_run_step = 0x10000 / 3;

// Writes `length` (1..65) copies of a sample, in blocks of 16; up to 15 more
// may spill past them.
inline void write_run(int8_t* out, int8_t sample, uint32_t length) {
    const uint64_t pattern = static_cast<uint8_t>(sample) * 0x0101010101010101ull;
    for (uint32_t w = 0; w < length; w += 16) {
        std::memcpy(out + w, &pattern, 8);
        std::memcpy(out + w + 8, &pattern, 8);
    }
}

// Reads `count` samples sample by sample rather than frame by frame. After a
// run the fraction lies below one step, so the next sample lasts q or q + 1
// frames, q = 0x10000 / step: q + 1 when the fraction is below
// 0x10000 - q x step. The buffer wraps from sample 639 to sample 0 with the
// fraction kept, as the position would. The last run may spill past `count`.
void read_in_runs(const int8_t* __restrict source, uint32_t pos, uint32_t step, uint32_t count,
                  int8_t* __restrict out) {
    if (pos > last_position) pos -= buffer_wrap;
    uint32_t index = pos >> 16;
    uint32_t run = (0xFFFF - (pos & 0xFFFF)) / step + 1;  // the first sample's frames
    uint32_t fraction = (pos & 0xFFFF) + run * step - 0x10000;
    const uint32_t q = 0x10000 / step;
    const uint32_t short_by = 0x10000 - q * step;  // a fraction below this gives a run of q + 1
    write_run(out, source[index], run);
    for (uint32_t k = run; k < count; k += run) {
        index = index == wave_buffer_size - 1 ? 0 : index + 1;
        const bool longer = fraction < short_by;
        run = q + (longer ? 1 : 0);
        fraction = fraction - short_by + (longer ? step : 0);  // stays below step, never negative
        write_run(out + k, source[index], run);
    }
}
#endif

#ifdef __AVX2__
// Steps of at most one sample, 16 frames at a time: their positions lie
// within 16 neighbouring samples (15 steps add at most 15 samples to a
// fraction below one), so one shuffle of those 16 bytes reads all of them.
// Blocks that would load past the buffer's end are read one by one.
void read_shuffled(const int8_t* __restrict source, uint32_t pos, uint32_t step, uint32_t count,
                   int8_t* __restrict out) {
    const __m256i first_eight = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int>(step)));
    const __m256i eight_steps = _mm256_set1_epi32(static_cast<int>(8 * step));
    read_segments(source, pos, step, count, out, [=](uint32_t& p, uint32_t frames, int8_t* __restrict to) {
        uint32_t k = 0;
        for (; k + 16 <= frames && (p >> 16) + 16 <= wave_buffer_size; k += 16) {
            const uint32_t base = p >> 16;
            const __m256i origin = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(p - (base << 16))), first_eight);
            const __m256i low = _mm256_srli_epi32(origin, 16);
            const __m256i high = _mm256_srli_epi32(_mm256_add_epi32(origin, eight_steps), 16);
            // Sample offsets 0..15 from base, in frame order.
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
            const __m128i offsets = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
            const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + base));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_shuffle_epi8(samples, offsets));
            p += 16 * step;
        }
        return k;
    });
}
#endif

// Reads `count` samples for one pass and moves the position on.
void read_samples(const int8_t* source, uint32_t& position, uint32_t step, uint32_t count, int8_t* out) {
#ifdef __AVX2__
    if (step <= 0x10000) read_shuffled(source, position, step, count, out);
    else read_each(source, position, step, count, out);
#else
    if (step >= shortest_run_step && step <= longest_run_step) read_in_runs(source, position, step, count, out);
    else read_each(source, position, step, count, out);
#endif
    position = position_after(position, step, count);
}

// What a voice contributes frame by frame, before volume and pan.
struct PlainSamples {
    const int8_t* wave;
    int16_t operator[](uint32_t f) const { return wave[f]; }
};

// Ring modulation: the product of the two samples scaled back by 128; it lies
// in -127..128.
struct RingSamples {
    const int8_t* wave;
    const int8_t* ring;
    int16_t operator[](uint32_t f) const { return static_cast<int16_t>((wave[f] * ring[f]) >> 7); }
};

// Samples already multiplied by a volume too loud to fold into the weights.
struct ScaledSamples {
    const int16_t* scaled;
    int16_t operator[](uint32_t f) const { return scaled[f]; }
};

// Adds a voice's samples to the sums, each side's product shifted on its own
// before it is added. With the volume folded into the weights (pan x volume)
// the product is the same as pan x (sample x volume); a side whose weight is 0
// adds nothing and is left out.
template <bool to_left, bool to_right, typename Samples>
void add_weighted(Samples samples, int16_t left_weight, int16_t right_weight, uint32_t count, MixRows& rows) {
    int32_t* __restrict left = rows.left;
    int32_t* __restrict right = rows.right;
    for (uint32_t f = 0; f < count; ++f) {
        const int16_t s = samples[f];
        if constexpr (to_left) left[f] += (s * left_weight) >> 7;
        if constexpr (to_right) right[f] += (s * right_weight) >> 7;
    }
}

template <typename Samples>
void add_weighted(Samples samples, int16_t left_weight, int16_t right_weight, uint32_t count, MixRows& rows) {
    if (left_weight == 0) add_weighted<false, true>(samples, left_weight, right_weight, count, rows);
    else if (right_weight == 0) add_weighted<true, false>(samples, left_weight, right_weight, count, rows);
    else add_weighted<true, true>(samples, left_weight, right_weight, count, rows);
}

template <typename Samples>
void add_voice(Samples samples, int32_t volume, int32_t pan_left, int32_t pan_right, uint32_t count,
               MixRows& rows) {
    const int32_t left_weight = pan_left * volume, right_weight = pan_right * volume;
    if (left_weight <= 32767 && right_weight <= 32767) {  // volume up to 129 at full pan
        add_weighted(samples, static_cast<int16_t>(left_weight), static_cast<int16_t>(right_weight), count, rows);
        return;
    }
    // Sample times volume fits 16 bits (|sample| <= 128, volume <= 255).
    for (uint32_t f = 0; f < count; ++f) rows.scaled[f] = static_cast<int16_t>(samples[f] * volume);
    add_weighted(ScaledSamples{rows.scaled}, static_cast<int16_t>(pan_left), static_cast<int16_t>(pan_right), count,
                 rows);
}

void move_positions(Voice& v, uint32_t count) {
    v.sample_pos = position_after(v.sample_pos, v.sample_step, count);
    if (v.ring_source) v.ring_pos = position_after(v.ring_pos, v.ring_step, count);
}

void mix_voice(Voice& v, uint32_t count, MixRows& rows) {
    const bool ringing = v.ring_source != nullptr;
    const auto pan_left = static_cast<int32_t>(v.pan_left);  // 0..254
    const auto pan_right = static_cast<int32_t>(v.pan_right);
    if (v.mix_volume == 0 || (pan_left == 0 && pan_right == 0)) {  // adds nothing: only the positions move
        move_positions(v, count);
        return;
    }
    read_samples(v.mix_source, v.sample_pos, v.sample_step, count, rows.wave);
    if (ringing) {
        read_samples(v.ring_source, v.ring_pos, v.ring_step, count, rows.ring);
        add_voice(RingSamples{rows.wave, rows.ring}, v.mix_volume, pan_left, pan_right, count, rows);
    } else {
        add_voice(PlainSamples{rows.wave}, v.mix_volume, pan_left, pan_right, count, rows);
    }
}

int16_t clip(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

void store(uint8_t* cell, int16_t value) { std::memcpy(cell, &value, sizeof value); }

// Gain, shift and clip of one pass into interleaved stereo (left, right, left,
// ...), as one loop the compiler can vectorise.
void write_interleaved(const MixRows& rows, int32_t gain, uint32_t count, int16_t* __restrict out) {
    for (uint32_t f = 0; f < count; ++f) {
        out[2 * f] = clip((gain * rows.left[f]) >> 8);
        out[2 * f + 1] = clip((gain * rows.right[f]) >> 8);
    }
}

// The same for any other layout of the two channels.
void write_strided(const MixRows& rows, int32_t gain, uint32_t count, uint8_t*& left, uint8_t*& right,
                   int32_t stride_bytes) {
    for (uint32_t f = 0; f < count; ++f) {
        store(left, clip((gain * rows.left[f]) >> 8));
        store(right, clip((gain * rows.right[f]) >> 8));
        left += stride_bytes;
        right += stride_bytes;
    }
}

// Voice by voice over a pass of frames rather than frame by frame over the
// voices: each voice's invariants (ring or not, volume, pans) are chosen once
// per pass, and the loops over frames have no branch, so the compiler can
// vectorise the scaling and the sums.
void mix_all(const Song& song, Player& player, uint32_t count, int16_t* left_out, int16_t* right_out, int32_t stride_bytes) {
    MixRows rows;
    auto* left = reinterpret_cast<uint8_t*>(left_out);
    auto* right = reinterpret_cast<uint8_t*>(right_out);
    const int32_t gain = song.mix_gain;
    const bool interleaved = stride_bytes == 4 && right == left + 2 && reinterpret_cast<uintptr_t>(left) % 2 == 0;
    while (count > 0) {
        const uint32_t frames = count < pass_frames ? count : pass_frames;
        std::memset(rows.left, 0, frames * sizeof rows.left[0]);
        std::memset(rows.right, 0, frames * sizeof rows.right[0]);
        for (int i = 0; i < song.channel_count; ++i) mix_voice(player.voices[i], frames, rows);
        if (interleaved) {
            write_interleaved(rows, gain, frames, reinterpret_cast<int16_t*>(left));
            left += frames * 4;
            right += frames * 4;
        } else {
            write_strided(rows, gain, frames, left, right, stride_bytes);
        }
        count -= frames;
    }
}

}  // namespace

}  // namespace zemplay
