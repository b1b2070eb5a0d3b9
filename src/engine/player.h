// A player's state: the frame clock's place in the song and the voices. It
// reads a Song it does not own; everything that changes while playing is here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mix/mix_voice.h"
#include "tune/tune.h"

namespace zemplay {

constexpr uint16_t no_held_transpose = 1000;

// What the mixer reads is the MixVoice record this one is built on
// (src/mix/mix_voice.h): mix_source (always wave_buffer once filled),
// sample_pos, sample_step, ring_source (ring_buffer, or null while the ring is
// off), ring_pos, ring_step, pan_left, pan_right (set with pan) and
// mix_volume. prepare_voice_output fills the volume, steps and sources once
// per tick; a note start puts the positions back to 0, and mixing moves them.
struct Voice : MixVoice {
    // position in the song
    int16_t track;              // track played at the current position, 0..255
    int16_t next_track;         // track at the following position
    int16_t transpose;          // -128..127 semitones
    int16_t held_transpose;     // 1000 = none
    // envelope
    int32_t envelope_volume;    // volume x 256
    int16_t env_attack_frames;
    int16_t env_attack_step;    // volume x 256 per frame
    int16_t env_decay_frames;
    int16_t env_decay_step;
    int16_t env_sustain_frames;
    int16_t env_release_frames;
    int16_t env_release_step;
    const Instrument* instrument;  // last instrument started; kept by a reset
    // pitch and volume
    uint16_t program_note;      // note set by the program
    uint16_t track_note;        // note of the last step that carried one
    int16_t vibrato_offset;     // period offset
    uint16_t wave_length;       // 0..5
    int16_t note_volume;        // 0..64
    uint16_t program_volume;    // 0..64
    uint8_t waveform_changed;   // flag: refill wave_buffer from wave_source
    uint8_t waveform;           // 0 triangle, 1 sawtooth, 2 square, 3 noise
    uint8_t period_changed;     // flag: recompute sample_step
    uint8_t square_changed;     // flag: rebuild square_buffer
    uint8_t square_hold;        // flag: skip the next program square command
    uint8_t program_note_fixed; // flag: program_note is absolute
    uint16_t volume_slide_up;   // note volume added per frame
    uint16_t volume_slide_down; // note volume taken per frame
    // timers
    int16_t hard_cut_frames;    // 0 = no hard cut
    uint8_t hard_cut_release;   // flag
    int16_t hard_cut_release_frames;
    // portamento
    uint8_t slide_active;       // flag
    int16_t slide_speed;        // period change per frame
    int16_t slide_offset;       // period offset from slides
    int16_t slide_limit;        // target of slide_offset
    int16_t slide_to_target;    // flag: stop at slide_limit
    int16_t program_slide_speed;
    int16_t program_slide_offset;
    uint8_t program_slide_active;  // flag
    // vibrato
    int16_t vibrato_delay;      // frames left before it starts
    uint16_t vibrato_speed;     // phase advance per frame
    int16_t vibrato_phase;      // 0..63
    int16_t vibrato_depth;      // 0..15
    // pulse-width sweep, on this voice's width scale
    int16_t square_active;
    int16_t square_init;
    int16_t square_wait;
    int16_t square_lower;
    int16_t square_upper;
    int16_t square_pos;
    int16_t square_dir;         // +1 or -1
    int16_t square_sliding_in;
    // filter sweep
    uint8_t filter_active;
    uint8_t filter_init;
    int16_t filter_wait;
    int16_t filter_speed;
    int16_t filter_upper;
    int16_t filter_lower;
    int16_t filter_pos;         // 1..63, 32 unfiltered (0 until an instrument starts)
    int16_t filter_dir;         // +1 or -1
    int16_t filter_sliding_in;
    int16_t filter_hold;        // pending filter position for the program, 0 = none
    // instrument program
    int16_t program_index;      // next entry
    int16_t program_speed;      // frames between entries
    int16_t program_wait;       // frames until the next entry
    const Instrument* program;  // program group of the current instrument, or none
    const int8_t* wave_source;  // waveform to copy into wave_buffer; kept by a reset
    // note delay and cut
    uint8_t note_delay_active;
    uint8_t note_cut_active;
    int16_t note_delay_wait;
    int16_t note_cut_wait;
    // output
    int16_t output_period;      // 113..3424
    int16_t output_volume;      // 0..64
    int32_t noise_seed;         // chooses the noise window
    int8_t square_buffer[128];
    const int8_t* square_from;  // the width square_buffer was last built from
    int8_t wave_buffer[wave_buffer_size];
    // What wave_buffer holds, so that a source that has not changed is not
    // copied again: where its samples came from (the waveform's table, or
    // square_from for the square), its cycle length and waveform. None (null)
    // before the first fill.
    const int8_t* wave_filled_from;
    uint16_t wave_filled_length;  // 0..5
    uint8_t wave_filled_waveform; // 0..3
    uint8_t index;              // 0..15
    uint8_t channel_volume;     // 0..64
    uint8_t enabled;            // flag
    // panning
    uint32_t pan;               // 0 left .. 255 right
    uint32_t initial_pan;       // restored by an instrument start
    // ring modulation
    uint8_t ring_period_changed;
    int16_t ring_base_note;
    int16_t ring_period;        // 113..3424
    const int8_t* ring_wave_source;
    uint8_t ring_waveform_changed;
    uint8_t ring_waveform;      // 0 triangle, 1 sawtooth
    uint8_t ring_note_fixed;    // flag
    int8_t ring_buffer[wave_buffer_size];
    const int8_t* ring_filled_from;  // the table ring_buffer was filled from; null before the first fill
    uint16_t ring_filled_length;     // 0..5
};

struct Player {
    uint32_t frequency;                  // output rate, 8,000..192,000 Hz
    uint8_t subsong;                     // 0 = main song, 1..subsong_count
    const int8_t* waveform_tables[4];    // by waveform; [2] is the square being built
    // scheduler state
    int16_t next_position;
    int16_t tempo;                       // frames per step; 0 holds the row
    int16_t position;                    // 0..position_count - 1
    int16_t tempo_wait;                  // frames left in the step
    int16_t step_index;                  // current row
    int16_t next_step_index;
    uint8_t position_pending;            // flag: reload tracks from position
    uint8_t jump_pending;                // flag: move to next_position at step end
    Voice voices[max_voices];
};

// Clears the player and starts the main song at `frequency`.
void start_player(const Song& song, Player& player, uint32_t frequency);
// Starts subsong 0 (the main song) or 1..subsong_count from its beginning;
// false, with nothing changed, if there is no such subsong.
bool select_subsong(const Song& song, Player& player, uint32_t subsong);
void reset_voices(Player& player);

// Bytes of a player that change while it plays the song: the scheduler and
// the first `channels` voices (the voices past the song's channels keep the
// values its subsong's start gave them).
size_t played_bytes(int channels);
// A player record moved from address `from` to `to`: the pointers into its
// own buffers (a voice's wave, ring and square buffers, the square being
// built) that lie in the record at `from` are pointed at the same bytes of
// the record at `to`. Pointers into the song or the tables stay.
void relocate_player(Player& player, const Player* from, const Player* to, int channels);

}  // namespace zemplay
