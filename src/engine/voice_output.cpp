// Turns a voice's period and waveform into what the mixer reads.
#include <cstring>

#include "engine/engine.h"

namespace zemplay {

namespace {

constexpr int fill_unit = 128;  // the longest cycle; 640 is five of them

// Copies a cycle of 4 << wave_length bytes (the lengths are powers of two up
// to 128) to the buffer's start; constant sizes let the compiler inline them.
void copy_cycle(int8_t* __restrict buffer, const int8_t* __restrict cycle, uint16_t wave_length) {
    switch (wave_length) {
    case 0: std::memcpy(buffer, cycle, 4); break;
    case 1: std::memcpy(buffer, cycle, 8); break;
    case 2: std::memcpy(buffer, cycle, 16); break;
    case 3: std::memcpy(buffer, cycle, 32); break;
    case 4: std::memcpy(buffer, cycle, 64); break;
    default: std::memcpy(buffer, cycle, 128); break;
    }
}

// One cycle repeated to fill all 640 bytes: the cycle is doubled up to 128
// bytes, and that block copied four more times, all in copies of constant size.
void fill_cyclic(int8_t* __restrict buffer, const int8_t* __restrict cycle, uint16_t wave_length) {
    copy_cycle(buffer, cycle, wave_length);
    const int length = 4 << wave_length;
    if (length <= 4) std::memcpy(buffer + 4, buffer, 4);
    if (length <= 8) std::memcpy(buffer + 8, buffer, 8);
    if (length <= 16) std::memcpy(buffer + 16, buffer, 16);
    if (length <= 32) std::memcpy(buffer + 32, buffer, 32);
    if (length <= 64) std::memcpy(buffer + 64, buffer, 64);
    for (int offset = fill_unit; offset < wave_buffer_size; offset += fill_unit)
        std::memcpy(buffer + offset, buffer, fill_unit);
}

}  // namespace

uint32_t period_to_step(int16_t period, double frequency) {
    // A ring switched on and off by the same program entry leaves its period
    // change pending with no period computed (0). Its quotient would be
    // infinite, which has no integer value; the step is never mixed (the ring
    // is off) and is recomputed when the ring comes back, so take the least.
    if (period <= 0) return 1;
    // The quotient is rounded to single precision before the division by the rate.
    const float q = 232449310720.0f / static_cast<float>(period);
    const double r = static_cast<double>(q) / frequency;
    auto s = static_cast<uint32_t>(static_cast<int64_t>(r));
    if (s > buffer_wrap) s -= buffer_wrap;
    if (s == 0) s = 1;
    return s;
}

namespace {

// The waveform tables never change once built, so a buffer filled from the
// same table entry with the same cycle length holds the same samples. The
// square is rebuilt into the voice's own buffer every frame; its samples
// follow from the width it was built from.
const int8_t* wave_origin(const Voice& v) { return v.waveform == 2 ? v.square_from : v.wave_source; }

bool holds_wave(const Voice& v) {
    return v.wave_filled_from != nullptr && v.wave_filled_from == wave_origin(v) &&
           v.wave_filled_length == v.wave_length && v.wave_filled_waveform == v.waveform;
}

void fill_wave_buffer(Voice& v) {
    if (v.waveform == 3) std::memcpy(v.wave_buffer, v.wave_source, wave_buffer_size);
    else fill_cyclic(v.wave_buffer, v.wave_source, v.wave_length);
    v.wave_filled_from = wave_origin(v);
    v.wave_filled_length = v.wave_length;
    v.wave_filled_waveform = v.waveform;
}

template <bool fill_wave>
void prepare(Voice& v, double frequency) {
    if (!v.enabled) {
        v.mix_volume = 0;
        return;
    }
    v.mix_volume = static_cast<uint8_t>(v.output_volume);
    if (v.period_changed) {
        v.period_changed = 0;
        v.sample_step = period_to_step(v.output_period, frequency);
    }
    if (v.waveform_changed) {
        if constexpr (fill_wave) {
            if (!holds_wave(v)) fill_wave_buffer(v);
        }
        v.mix_source = v.wave_buffer;
    }
    if (v.ring_period_changed) {
        v.ring_period_changed = 0;
        v.ring_step = period_to_step(v.ring_period, frequency);
    }
    // The ring buffer is filled even when skipping: its flag can be cleared
    // again before the frames are heard.
    if (v.ring_waveform_changed) {
        if (v.ring_filled_from != v.ring_wave_source || v.ring_filled_length != v.wave_length) {
            fill_cyclic(v.ring_buffer, v.ring_wave_source, v.wave_length);
            v.ring_filled_from = v.ring_wave_source;
            v.ring_filled_length = v.wave_length;
        }
        v.ring_source = v.ring_buffer;
    }
}

}  // namespace

void prepare_voice_output(Voice& v, double frequency) { prepare<true>(v, frequency); }

void prepare_voice_steps(Voice& v, double frequency) { prepare<false>(v, frequency); }

}  // namespace zemplay
