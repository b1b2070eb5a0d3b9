/*
 * Puts a tune at the start of its main song or of one of its subsongs. Selecting sets the
 * position, the step and tempo counters and each voice's pan, then resets the voices, which keeps
 * that pan. The reset can also be called alone, and then leaves the song position where it is.
 */
#include <cstring>

#include "synth/tables.h"
#include "tune/tune_open.h"

namespace zemplay {

bool select_subsong(Tune& tune, uint32_t subsong) {
    // Subsong 0 is the main song, so a number equal to subsong_count is still valid; a refused
    // number changes nothing in the tune.
    if (subsong > tune.subsong_count) return false;
    tune.position = subsong == 0 ? 0 : static_cast<int16_t>(tune.subsong_positions[subsong - 1]);
    tune.next_position = 0;
    tune.jump_pending = 0;
    tune.step_index = 0;
    tune.next_step_index = 0;
    tune.tempo = 6;
    tune.tempo_wait = 0;
    tune.position_pending = 1;
    // Voices pair up in fours: left, right, right, left.
    for (int i = 0; i < max_voices; ++i) {
        // Voice 5 gives slot 1, right; voice 7 gives slot 3, left.
        const int slot = i & 3;
        const auto p = static_cast<uint32_t>(slot == 0 || slot == 3 ? tune.stereo_left : tune.stereo_right);
        Voice& v = tune.voices[i];
        v.pan = p;
        v.initial_pan = p;
        v.pan_left = static_cast<uint32_t>(panning_left_table[p]);
        v.pan_right = static_cast<uint32_t>(panning_right_table[p]);
    }
    reset_voices(tune);
    return true;
}

void reset_voices(Tune& tune) {
    for (int i = 0; i < max_voices; ++i) {
        Voice& v = tune.voices[i];
        // Everything but the instrument, the wave source and the pan goes back to zero.
        const Instrument* instrument = v.instrument;
        const int8_t* wave_source = v.wave_source;
        const uint32_t pan = v.pan, initial_pan = v.initial_pan, pan_left = v.pan_left, pan_right = v.pan_right;
        std::memset(&v, 0, sizeof v);
        v.instrument = instrument;
        v.wave_source = wave_source;
        v.pan = pan;
        v.initial_pan = initial_pan;
        v.pan_left = pan_left;
        v.pan_right = pan_right;
        // These must follow the memset, which would otherwise wipe them.
        v.index = static_cast<uint8_t>(i);
        v.enabled = 1;
        v.channel_volume = 64;
        v.held_transpose = no_held_transpose;
        v.sample_step = 1;
        v.noise_seed = 640;
        v.mix_source = v.wave_buffer;
    }
}

}  // namespace zemplay
