// The playback engine: one frame of tune time at a time, voice by voice.
#pragma once

#include <cstdint>

#include "engine/player.h"

namespace zemplay {

extern const int16_t vibrato_table[64];   // 255 x sin(2 pi i / 64), truncated

// One fiftieth of a second: speed_multiplier frames, each followed by its
// slice of samples. Returns the number of sample frames written, which is
// speed_multiplier x (frequency / 50 / speed_multiplier).
uint32_t render_frame(const Song& song, Player& player, int16_t* left_out, int16_t* right_out, uint32_t stride_bytes);
uint32_t frames_per_render(const Song& song, const Player& player);
void advance_frame(const Song& song, Player& player);
// The same without the voices' output preparation: rows, step effects and
// voice updates, everything the song's timing depends on.
void advance_clock(const Song& song, Player& player, bool heard = true);
// The rows alone: the same rows, tempo and jumps as advance_clock, at a
// fraction of its cost, with the voices left half-updated. The timing depends
// only on the steps read and on delayed notes (a delayed step applies its
// tempo, jump or break when it falls due), so this runs those and nothing of
// what the voices sound. For measuring; the player cannot play on after it.
void advance_rows(const Song& song, Player& player);

// One engine frame (a tick: 1/50 s / speed_multiplier) and its slice of
// samples, frequency / 50 / speed_multiplier frames, the count returned.
// Voice i is left out of the mix when bit i of `muted_voices` is set: it
// plays on (its positions move as mixing would move them) but adds nothing.
uint32_t render_tick(const Song& song, Player& player, int16_t* left_out, int16_t* right_out, uint32_t stride_bytes,
                     uint32_t muted_voices = 0);
uint32_t frames_per_tick(const Song& song, const Player& player);
// The same tick without its samples: the voices' positions in their buffers
// move as mixing would move them.
void skip_tick(const Song& song, Player& player);

// A row starts in the next engine frame: its step boundary reads the steps.
inline bool row_starts_next(const Player& player) { return player.tempo_wait <= 0; }

// Engine frames from the subsong's start to where a row starts for the second
// time (length) and to where that row first started (loop start).
struct SongLength {
    bool stuck;              // no row started for 65,536 engine frames: no length
    uint64_t length_ticks;
    uint64_t loop_start_ticks;
};
// Runs the rows of `scratch` (a player of the song at its subsong's start,
// advance_rows) until the answer is known; the scratch player is left
// wherever that is, its voices half-updated.
SongLength measure_song_length(const Song& song, Player& scratch);

// How long the song rings on past engine frame `end_tick` of its subsong
// when it keeps playing: the engine frames from there to the first at which
// every voice is at volume 0, at most `most_ticks`. Runs `scratch` (a player
// of the song at its subsong's start) without mixing up to that frame.
uint64_t measure_ring_out(const Song& song, Player& scratch, uint64_t end_tick, uint64_t most_ticks);

// Step reading and its three effect stages.
void read_step(const Song& song, Player& player, Voice& voice);
void apply_step_effect_pre(const Song& song, Player& player, Voice& voice, uint8_t effect, uint8_t param);
void apply_step_effect_tone(Voice& voice, uint8_t effect, uint8_t param, uint8_t& note);
void apply_step_effect_post(const Song& song, Player& player, Voice& voice, uint8_t effect, uint8_t param);

// `heard` false: the frame is skipped (a seek), and buffers only the mixer
// reads are left alone.
void update_voice(const Song& song, Player& player, Voice& voice, bool heard = true);
// The first part of update_voice: a delayed note counts down, and reads its
// step when it falls due.
void count_note_delay(const Song& song, Player& player, Voice& voice);
void apply_program_command(Voice& voice, uint32_t command, uint32_t param);

void prepare_voice_output(Voice& voice, double frequency);
// The same without filling the wave buffer, for engine frames that are not
// heard (a seek). Sound because a voice's waveform_changed, once set, stays
// set until its subsong starts again: the first frame that is heard fills the
// buffer from the source of that frame, as playing would have left it.
void prepare_voice_steps(Voice& voice, double frequency);
// 16.16 buffer samples per output sample for a period at an output rate.
uint32_t period_to_step(int16_t period, double frequency);

}  // namespace zemplay
