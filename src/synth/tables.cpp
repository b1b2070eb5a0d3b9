/*
 * Fills the waveform memory and the pan curves. ensure_tables lets one thread run build_tables,
 * which draws triangles, sawtooths, squares and noise into the middle set, then filters that set
 * at 31 strengths: low-pass results go into the sets before it, high-pass results into the sets
 * after it. The filter walks the set as one unbroken run of waves, so the layout offsets,
 * filter_lengths and the seed tables must agree. build_filter_seeds computes those seeds and is
 * not called by build_tables.
 */
#include "synth/tables.h"

#include <cmath>
#include <mutex>

namespace zemplay {

int8_t waveform_memory[wave_set_count * wave_set_size];
int32_t panning_left_table[256];
int32_t panning_right_table[256];
const uint8_t wave_offsets[6] = {0, 4, 12, 28, 60, 124};
// In storage order: 252 bytes of triangles, 252 of sawtooths, 32 * 128 of squares and 1920 of
// noise make up the 6520 of wave_set_size. A changed entry shifts the waves after it.
const uint16_t filter_lengths[filter_waves] = {
    3,   7,   15,  31,  63,  127,  // triangles
    3,   7,   15,  31,  63,  127,  // sawtooths
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
    1919,  // noise
};

void build_panning_tables() {
    // The left angle starts at pi/2 rounded to single precision, a hair above
    // pi/2, which is why the left table starts at 254 and not 255.
    double left = static_cast<double>(static_cast<float>(1.5707963705062866));
    double right = 0.0;
    const double step = 0.00613592314453125;
    for (int i = 0; i < 256; ++i) {
        panning_left_table[i] = static_cast<int32_t>(255.0 * std::sin(left));
        panning_right_table[i] = static_cast<int32_t>(255.0 * std::sin(right));
        left += step;
        right += step;
    }
    // Truncation alone would leave 1 here (255 * sin(3.1355) = 1.56), so the far right would not
    // silence the left side.
    panning_left_table[255] = 0;
    panning_right_table[0] = 0;
}

void build_sawtooth(int8_t* out, int length) {
    // Rounded down so that the last byte cannot pass 127: length 4 gives -128, -43, 42, 127, while
    // length 128 steps by 2 and ends at 126.
    const int step = 256 / (length - 1);
    for (int k = 0; k < length; ++k) out[k] = static_cast<int8_t>(-128 + k * step);
}

void build_triangle(int8_t* out, int length) {
    const int q = length / 4;
    // The length must be a multiple of 4. Length 8 has q = 2 and step 64, giving 0, 64, 127, 64,
    // 0, -64, -128, -64; the peak is set apart because 128 does not fit.
    const int step = 128 / q;
    for (int k = 0; k < q; ++k) out[k] = static_cast<int8_t>(k * step);
    out[q] = 127;
    for (int m = 1; m < q; ++m) out[q + m] = static_cast<int8_t>(128 - m * step);
    // The second half mirrors the first; the peak 127 mirrors to -128.
    for (int m = 0; m < 2 * q; ++m) out[2 * q + m] = out[m] == 127 ? -128 : static_cast<int8_t>(-out[m]);
}

void build_squares(int8_t* out) {
    for (int k = 1; k <= 32; ++k) {
        int8_t* square = out + (k - 1) * 128;
        const int high = 2 * k;
        for (int i = 0; i < 128 - high; ++i) square[i] = -128;
        for (int i = 128 - high; i < 128; ++i) square[i] = 127;
    }
}

static uint32_t rotate_right(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }
static uint32_t rotate_left(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void build_noise(int8_t* out, int length) {
    uint32_t state = 0x41595321u;
    for (int i = 0; i < length; ++i) {
        int8_t byte = static_cast<int8_t>(state & 0xFF);
        // Bit 8 swaps the low byte for an extreme, with bit 15 choosing the sign. The start value
        // ends in 0x5321, bit 8 set and bit 15 clear, so the first byte is 127.
        if (state & 0x100) byte = (state & 0x8000) ? -128 : 127;
        out[i] = byte;
        state = rotate_right(state, 5);
        state ^= 0x9A;
        uint32_t w = state & 0xFFFF;
        state = rotate_left(state, 2);
        const uint32_t v = state & 0xFFFF;
        w = (w + v) & 0xFFFF;
        state = (state & 0xFFFF0000u) | (v ^ w);
        state = rotate_right(state, 3);
    }
}

int32_t clamp_filter(int32_t v) {
    // Only the whole part is tested: 0x7FFFFF passes unchanged, 0x800000 becomes 0x7F0000. Either
    // way v >> 16 fits an int8_t afterwards.
    if ((v >> 16) > 127) return 0x7F0000;
    if ((v >> 16) < -128) return -0x800000;
    return v;
}

namespace {

struct FilterState {
    int32_t band;
    int32_t low;
    int32_t high;
};

// One sample through the state-variable filter; all values 16.16.
inline void filter_sample(FilterState& st, int32_t coefficient, int8_t sample) {
    // The order matters: high uses the previous band and low, band uses the new high, and low the
    // new band. The coefficient has 8 fraction bits, so each factor drops 8 to keep the product
    // 16.16.
    st.high = clamp_filter(sample * 65536 - st.band - st.low);
    st.band = clamp_filter(st.band + coefficient * (st.high >> 8));
    st.low = clamp_filter(st.low + coefficient * (st.band >> 8));
}

int32_t band_coefficient(int band) { return 25 + 9 * band; }

}  // namespace

// Each wave starts from the state that three passes over itself leave behind,
// so a single cycle is filtered as if it had been playing for a while.
void build_filter_seeds(const int8_t* source) {
    for (int band = 0; band < filter_bands; ++band) {
        const int32_t f = band_coefficient(band);
        const int8_t* wave = source;
        for (int j = 0; j < filter_waves; ++j) {
            const int n = filter_lengths[j] + 1;
            FilterState st{0, 0, 0};
            for (int pass = 0; pass < 3; ++pass)
                for (int k = 0; k < n; ++k) filter_sample(st, f, wave[k]);
            // The clamp keeps band and low within 24 bits, so 8 fraction bits fit an int16_t;
            // build_filtered_waves multiplies by 256 to restore the scale.
            filter_seed_band[band][j] = static_cast<int16_t>(st.band >> 8);
            filter_seed_low[band][j] = static_cast<int16_t>(st.low >> 8);
            wave += n;
        }
    }
}

// The seeds are the stored ones (filter_seeds.cpp), which belong to the
// unfiltered set: that is the only source this is given.
void build_filtered_waves(const int8_t* source, int8_t* low_out, int8_t* high_out) {
    for (int band = 0; band < filter_bands; ++band) {
        const int32_t f = band_coefficient(band);
        int8_t* low_set = low_out + band * wave_set_size;
        int8_t* high_set = high_out + band * wave_set_size;
        int offset = 0;
        for (int j = 0; j < filter_waves; ++j) {
            FilterState st{filter_seed_band[band][j] * 256, filter_seed_low[band][j] * 256, 0};
            const int n = filter_lengths[j] + 1;
            for (int k = 0; k < n; ++k, ++offset) {
                filter_sample(st, f, source[offset]);
                high_set[offset] = static_cast<int8_t>(st.high >> 16);
                low_set[offset] = static_cast<int8_t>(st.low >> 16);
            }
        }
    }
}

void build_tables() {
    build_panning_tables();
    int8_t* set = unfiltered_waves();
    for (int n = 4; n <= 128; n *= 2) {
        const int offset = n - 4;  // 0, 4, 12, 28, 60, 124
        build_sawtooth(set + sawtooth_offset + offset, n);
        build_triangle(set + triangle_offset + offset, n);
    }
    build_squares(set + square_offset);
    build_noise(set + noise_offset, noise_length);
    // Must come last, since it reads the finished middle set. The high-pass sets start one set
    // past it, so the source is not overwritten.
    build_filtered_waves(set, waveform_memory, waveform_memory + (unfiltered_set + 1) * wave_set_size);
}

void ensure_tables() {
    static std::once_flag built;
    std::call_once(built, build_tables);
}

}  // namespace zemplay
