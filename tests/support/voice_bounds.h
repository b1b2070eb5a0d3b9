// What every voice must satisfy between two frames, whatever the tune did.
// The voices live inside the player record, so a wave buffer read past its
// end lands in the next field and no address checker would notice; these
// checks name the pointer or position that left its buffer instead.
// Used by the fuzz target and the engine extreme tests.
#pragma once

#include <cstdint>

#include "synth/tables.h"
#include "engine/player.h"

namespace zemplay::test {

// Null when every voice in use is within its buffers, else what is wrong.
inline const char* voice_bounds_problem(const Song& song, const Player& player) {
    const int8_t* memory = waveform_memory;
    const int8_t* memory_end = waveform_memory + sizeof waveform_memory;
    // `length` samples from `p` lie inside the waveform memory or inside `local`.
    auto readable = [&](const int8_t* p, int length, const int8_t* local, int local_size) {
        if (p >= memory && p + length <= memory_end) return true;
        return local && p >= local && p + length <= local + local_size;
    };
    if (player.position < 0 || player.position >= song.position_count) return "position outside the position list";
    if (player.step_index < 0 || player.step_index >= max_steps) return "step index outside a track";
    for (int i = 0; i < song.channel_count; ++i) {
        const Voice& v = player.voices[i];
        if (!v.enabled) continue;
        if (v.mix_source != v.wave_buffer) return "mix source is not the voice's wave buffer";
        if (v.sample_step < 1 || v.sample_step > buffer_wrap) return "sample step out of range";
        if (v.sample_pos >= 2 * buffer_wrap) return "sample position beyond one wrap";
        if (v.wave_length > 5) return "wave length above 5";
        if (v.waveform > 3) return "waveform above 3";
        if (v.filter_pos < 0 || v.filter_pos > 63) return "filter position outside 0..63";
        if (v.track < 0 || v.track >= max_tracks || v.next_track < 0 || v.next_track >= max_tracks)
            return "track number outside the track table";
        if (v.vibrato_phase < 0 || v.vibrato_phase > 63) return "vibrato phase outside the table";
        if (v.output_period < 113 || v.output_period > 3424) return "output period outside 113..3424";
        if (v.pan > 255 || v.pan_left > 254 || v.pan_right > 254) return "pan outside the pan tables";
        if (v.program && v.program != v.instrument) return "program of another instrument";
        if (v.program_index < 0) return "negative program index";
        if (v.waveform_changed) {
            const int length = v.waveform == 3 ? wave_buffer_size : 4 << v.wave_length;
            if (!readable(v.wave_source, length, v.square_buffer, sizeof v.square_buffer))
                return "wave source outside the waveform memory";
        }
        if (v.ring_source) {
            if (v.ring_source != v.ring_buffer) return "ring source is not the voice's ring buffer";
            if (v.ring_step < 1 || v.ring_step > buffer_wrap) return "ring step out of range";
            if (v.ring_pos >= 2 * buffer_wrap) return "ring position beyond one wrap";
        }
        if (v.ring_waveform_changed && !readable(v.ring_wave_source, 4 << v.wave_length, nullptr, 0))
            return "ring wave source outside the waveform memory";
    }
    return nullptr;
}

}  // namespace zemplay::test
