// The playback engine: one frame of tune time at a time, voice by voice.
#pragma once

#include <cstdint>

#include "tune/tune.h"

namespace zemplay {

extern const uint16_t period_table[61];   // by note 0..60; 0 for note 0
extern const int16_t vibrato_table[64];   // 255 x sin(2 pi i / 64), truncated

// One fiftieth of a second: speed_multiplier frames, each followed by its
// slice of samples. Returns the number of sample frames written, which is
// speed_multiplier x (frequency / 50 / speed_multiplier).
uint32_t render_frame(Tune& tune, int16_t* left_out, int16_t* right_out, uint32_t stride_bytes);
uint32_t frames_per_render(const Tune& tune);
void advance_frame(Tune& tune);

// Step reading and its three effect stages.
void read_step(Tune& tune, Voice& voice);
void apply_step_effect_pre(Tune& tune, Voice& voice, uint8_t effect, uint8_t param);
void apply_step_effect_tone(Tune& tune, Voice& voice, uint8_t effect, uint8_t param, uint8_t& note);
void apply_step_effect_post(Tune& tune, Voice& voice, uint8_t effect, uint8_t param);

void update_voice(Tune& tune, Voice& voice);
void apply_program_command(Voice& voice, uint32_t command, uint32_t param);

void prepare_voice_output(Voice& voice, double frequency);
// 16.16 buffer samples per output sample for a period at an output rate.
uint32_t period_to_step(int16_t period, double frequency);

}  // namespace zemplay
