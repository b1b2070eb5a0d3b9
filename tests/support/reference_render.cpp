/*
 * Renders a song the plain way, one slice at a time. For each slice render_frame calls
 * advance_frame, which runs the engine's clock and then has prepare_voice_output turn the new
 * voice state into volumes, steps and filled buffers; mix_samples then reads those. That order
 * matters, since the mixer looks only at the prepared fields. Sample and ring positions are kept
 * in the voices between calls, so a wave carries on across slices.
 */
#include "reference_render.h"

#include <cstring>

#include "engine/engine.h"

namespace zemplay::reference {

namespace {

constexpr uint32_t last_position = buffer_wrap - 1;

// A voice's fields as the frame loop reads them.
struct Cursor {
    uint32_t pos, step;
    int32_t volume;
    const int8_t* source;
    int32_t pan_left, pan_right;
    uint32_t ring_pos, ring_step;
    const int8_t* ring_source;
};

// Brings a position that ran past the end back by one wrap, then cuts `chunk` to the frames that
// can be read before the next wrap. With 10 left and a step of 4, 10 / 4 + 1 = 3 frames fit, at
// +0, +4 and +8. The step is a divisor and must not be zero, and one subtraction is enough only
// while the step is no larger than the wrap.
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

// The stride is counted in bytes, so a cell may not be aligned for int16_t; memcpy needs no
// alignment.
void store(int16_t* cell, int16_t value) { std::memcpy(cell, &value, sizeof value); }

void fill_cyclic(int8_t* buffer, const int8_t* cycle, uint16_t wave_length) {
    // A wave_length of 3 means a cycle of 32 bytes. Each copy is a whole cycle, so the buffer size
    // must be a multiple of it.
    const int length = 4 << wave_length;
    for (int offset = 0; offset < wave_buffer_size; offset += length) std::memcpy(buffer + offset, cycle, length);
}

}  // namespace

void mix_samples(std::span<MixVoice* const> heard, int32_t gain, uint32_t count, int16_t* left_out,
                 int16_t* right_out, int32_t stride_bytes) {
    const int voices = static_cast<int>(heard.size());
    Cursor mv[max_voices];
    for (int i = 0; i < voices; ++i) {
        const MixVoice& v = *heard[i];
        mv[i] = {v.sample_pos,          v.sample_step, v.mix_volume, v.mix_source, static_cast<int32_t>(v.pan_left),
                 static_cast<int32_t>(v.pan_right), v.ring_pos,    v.ring_step,  v.ring_source};
    }
    auto* left = reinterpret_cast<uint8_t*>(left_out);
    auto* right = reinterpret_cast<uint8_t*>(right_out);
    uint32_t remaining = count;
    while (remaining > 0) {
        uint32_t chunk = remaining;
        // The voice or ring closest to its wrap sets the chunk for all, so the frame loop below
        // needs no wrap checks.
        for (int i = 0; i < voices; ++i) {
            bound_chunk(mv[i].pos, mv[i].step, chunk);
            if (mv[i].ring_source) bound_chunk(mv[i].ring_pos, mv[i].ring_step, chunk);
        }
        remaining -= chunk;
        for (uint32_t f = 0; f < chunk; ++f) {
            int32_t left_sum = 0, right_sum = 0;
            for (int i = 0; i < voices; ++i) {
                Cursor& m = mv[i];
                int32_t s;
                if (m.ring_source) {
                    // The shift by 7 brings the product of two 8-bit samples back to sample range:
                    // 100 * 64 = 6400 becomes 50.
                    s = ((m.source[m.pos >> 16] * m.ring_source[m.ring_pos >> 16]) >> 7) * m.volume;
                    m.ring_pos += m.ring_step;
                } else {
                    s = m.source[m.pos >> 16] * m.volume;
                }
                left_sum += (m.pan_left * s) >> 7;
                right_sum += (m.pan_right * s) >> 7;
                m.pos += m.step;
            }
            // A gain of 256 leaves the sum unchanged. Clipping comes after the gain: 300 * 30000
            // >> 8 is 35156 and is stored as 32767.
            store(reinterpret_cast<int16_t*>(left), clip((gain * left_sum) >> 8));
            store(reinterpret_cast<int16_t*>(right), clip((gain * right_sum) >> 8));
            left += stride_bytes;
            right += stride_bytes;
        }
    }
    // A position may be written back past the wrap; bound_chunk corrects it at the start of the
    // next call.
    for (int i = 0; i < voices; ++i) {
        heard[i]->sample_pos = mv[i].pos;
        heard[i]->ring_pos = mv[i].ring_pos;
    }
}

void prepare_voice_output(Voice& v, double frequency) {
    // A disabled voice is silenced and left otherwise untouched, so its pending change flags wait
    // here.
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
        // Waveform 3 fills the whole buffer from its source; the others repeat one short cycle.
        if (v.waveform == 3) std::memcpy(v.wave_buffer, v.wave_source, wave_buffer_size);
        else fill_cyclic(v.wave_buffer, v.wave_source, v.wave_length);
        v.mix_source = v.wave_buffer;
    }
    if (v.ring_period_changed) {
        v.ring_period_changed = 0;
        v.ring_step = period_to_step(v.ring_period, frequency);
    }
    if (v.ring_waveform_changed) {
        fill_cyclic(v.ring_buffer, v.ring_wave_source, v.wave_length);
        v.ring_source = v.ring_buffer;
    }
}

void advance_frame(const Song& song, Player& player) {
    zemplay::advance_clock(song, player);
    const auto frequency = static_cast<double>(player.frequency);
    for (int i = 0; i < song.channel_count; ++i) reference::prepare_voice_output(player.voices[i], frequency);
}

uint32_t render_frame(const Song& song, Player& player, int16_t* left_out, int16_t* right_out, uint32_t stride_bytes) {
    // Whole-number division drops the remainder: 44100 Hz with a multiplier of 4 gives 882 / 4 =
    // 220 frames a slice, and the call returns 880.
    const uint32_t per_slice = player.frequency / 50 / song.speed_multiplier;
    auto* left = reinterpret_cast<uint8_t*>(left_out);
    auto* right = reinterpret_cast<uint8_t*>(right_out);
    MixVoice* heard[max_voices];
    // Silent voices are mixed too, at volume 0, so their positions keep moving.
    for (int i = 0; i < song.channel_count; ++i) heard[i] = &player.voices[i];
    for (int slice = 0; slice < song.speed_multiplier; ++slice) {
        reference::advance_frame(song, player);
        reference::mix_samples({heard, song.channel_count}, song.mix_gain, per_slice, reinterpret_cast<int16_t*>(left),
                               reinterpret_cast<int16_t*>(right), static_cast<int32_t>(stride_bytes));
        left += per_slice * stride_bytes;
        right += per_slice * stride_bytes;
    }
    return per_slice * song.speed_multiplier;
}

}  // namespace zemplay::reference
