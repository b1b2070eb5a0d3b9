/*
 * Renders a fiftieth of a second of a tune per render_frame call, in speed_multiplier slices. For
 * each slice advance_frame moves the song on and leaves volumes, steps and filled wave buffers in
 * the voices, and mix_samples then turns these into output, so the order of the two matters. All
 * state between calls lives in Tune and its voices. Reading a step, updating a voice and
 * converting periods are called, not written out again here.
 */
#include "reference_render.h"

#include <cstring>

#include "engine/engine.h"

namespace zemplay::reference {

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

// Wraps `pos` and cuts `chunk` to the frames that can be read before the buffer ends. At sample
// 639.0 with a step of 0.5, 0xFFFF / 0x8000 + 1 gives 2 frames. The result is at least 1, so the
// mixing loop advances; `step` must not be 0.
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

void fill_cyclic(int8_t* buffer, const int8_t* cycle, uint16_t wave_length) {
    // A wave_length of 2 means 16 bytes. Whole cycles are copied, so the length must divide
    // wave_buffer_size.
    const int length = 4 << wave_length;
    for (int offset = 0; offset < wave_buffer_size; offset += length) std::memcpy(buffer + offset, cycle, length);
}

void load_position(Tune& tune) {
    // The track looked ahead to after the last position is that of position 0, while end_step goes
    // on at restart_position.
    const int next = tune.position + 1 == tune.position_count ? 0 : tune.position + 1;
    const Position& current = tune.positions[tune.position];
    const Position& following = tune.positions[next];
    for (int i = 0; i < tune.channel_count; ++i) {
        Voice& v = tune.voices[i];
        v.track = current.track[i];
        v.transpose = current.transpose[i];
        v.next_track = following.track[i];
    }
    tune.position_pending = 0;
}

void end_step(Tune& tune) {
    // A jump already pending replaces the normal advance; the end of a track is turned into a jump
    // to the next position, so both share the code below.
    if (!tune.jump_pending) {
        ++tune.step_index;
        if (tune.step_index >= tune.track_length) {
            tune.next_position = static_cast<int16_t>(tune.position + 1);
            tune.next_step_index = 0;
            tune.jump_pending = 1;
        }
    }
    if (!tune.jump_pending) return;
    tune.jump_pending = 0;
    tune.position = tune.next_position;
    tune.step_index = tune.next_step_index;
    // The unsigned cast makes a negative position large, so this one test catches both ends.
    if (static_cast<uint16_t>(tune.position) >= tune.position_count)
        tune.position = static_cast<int16_t>(tune.restart_position);
    tune.next_step_index = 0;
    tune.next_position = 0;
    tune.position_pending = 1;
}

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
                // A sample of 100 at volume 64 gives 6400; pan 180 makes that 9000, and a mix_gain
                // of 107 then leaves 3761.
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
    // A position may end past the buffer here; bound_chunk wraps it at the next call.
    for (int i = 0; i < voices; ++i) {
        tune.voices[i].sample_pos = mv[i].pos;
        tune.voices[i].ring_pos = mv[i].ring_pos;
    }
}

void prepare_voice_output(Voice& v, double frequency) {
    // Returns before the change flags are looked at, so a pending period change stays pending.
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

void advance_frame(Tune& tune) {
    if (tune.tempo_wait <= 0) {
        if (tune.position_pending) load_position(tune);
        for (int i = 0; i < tune.channel_count; ++i) read_step(tune, tune.voices[i]);
        tune.tempo_wait = tune.tempo;
    }
    for (int i = 0; i < tune.channel_count; ++i) update_voice(tune, tune.voices[i]);
    // With tempo 0 the wait stays at 0, so the same step is read again each frame and the song
    // does not move on.
    if (tune.tempo > 0) {
        --tune.tempo_wait;
        if (tune.tempo_wait <= 0) end_step(tune);
    }
    const auto frequency = static_cast<double>(tune.frequency);
    for (int i = 0; i < tune.channel_count; ++i) reference::prepare_voice_output(tune.voices[i], frequency);
}

uint32_t render_frame(Tune& tune, int16_t* left_out, int16_t* right_out, uint32_t stride_bytes) {
    // The divisions drop fractions: 44100 / 50 / 4 is 220, so four slices return 880 frames, not
    // 882.
    const uint32_t per_slice = tune.frequency / 50 / tune.speed_multiplier;
    auto* left = reinterpret_cast<uint8_t*>(left_out);
    auto* right = reinterpret_cast<uint8_t*>(right_out);
    for (int slice = 0; slice < tune.speed_multiplier; ++slice) {
        // Qualified so that argument-dependent lookup on Tune cannot bring in a function of the
        // same name from zemplay.
        reference::advance_frame(tune);
        reference::mix_samples(tune, per_slice, reinterpret_cast<int16_t*>(left), reinterpret_cast<int16_t*>(right),
                    static_cast<int32_t>(stride_bytes));
        left += per_slice * stride_bytes;
        right += per_slice * stride_bytes;
    }
    return per_slice * tune.speed_multiplier;
}

}  // namespace zemplay::reference
