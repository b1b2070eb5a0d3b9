// Waveform memory and pan tables, built once at start-up and then only read.
#pragma once

#include <cstdint>

namespace zemplay {

constexpr int wave_set_size = 6520;
constexpr int wave_set_count = 63;
constexpr int unfiltered_set = 31;     // sets 0..30 low-pass, 32..62 high-pass
constexpr int triangle_offset = 0;     // within a set
constexpr int sawtooth_offset = 252;
constexpr int square_offset = 504;     // 32 squares of 128 bytes
constexpr int noise_offset = 4600;
constexpr int noise_length = 1920;
constexpr int filter_bands = 31;
constexpr int filter_waves = 45;       // source waves of one set

extern int8_t waveform_memory[wave_set_count * wave_set_size];
extern int32_t panning_left_table[256];   // 0..254 by pan position
extern int32_t panning_right_table[256];
extern const uint8_t wave_offsets[6];     // offset of wave length L in a family
extern const uint16_t filter_lengths[filter_waves];  // length - 1 of each source wave
extern int16_t filter_seed_band[filter_bands][filter_waves];
extern int16_t filter_seed_low[filter_bands][filter_waves];

// The unfiltered set; a filter position p (1..63) is this plus (p - 32) sets.
inline int8_t* unfiltered_waves() { return waveform_memory + unfiltered_set * wave_set_size; }

void build_tables();
// Builds the tables on the first call, from whichever thread makes it; later
// calls return at once, after the tables are complete.
void ensure_tables();
void build_panning_tables();
void build_sawtooth(int8_t* out, int length);
void build_triangle(int8_t* out, int length);
void build_squares(int8_t* out);
void build_noise(int8_t* out, int length);
void build_filter_seeds(const int8_t* source);
void build_filtered_waves(const int8_t* source, int8_t* low_out, int8_t* high_out);
int32_t clamp_filter(int32_t v);

}  // namespace zemplay
