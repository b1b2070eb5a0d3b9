// Records that hold one song as a reader gives it. A song lives in one
// zero-filled memory block: the Song record (tracks inline), then its
// positions, instruments, subsong list and program entries.
#pragma once

#include <cstdint>

#include "tune/vocabulary.h"

namespace zemplay {

constexpr int wave_buffer_size = 640;

struct Position {
    uint8_t track[max_voices];     // track number per channel
    int8_t transpose[max_voices];  // semitones per channel
};

struct Step {
    uint8_t note;           // 0 = none; 1..60 sound
    uint8_t instrument;     // 0 = none
    uint8_t effect;         // first effect, 0..15
    uint8_t effect_param;   // 0..255
    uint8_t effect2;        // second effect, 0..15
    uint8_t effect2_param;  // 0..255
};

struct Envelope {
    int16_t attack_frames;   // 0..255
    int16_t attack_volume;   // 0..255 on the 0..64 volume scale
    int16_t decay_frames;    // 0..255
    int16_t decay_volume;    // 0..255
    int16_t sustain_frames;  // 0..255
    int16_t release_frames;  // 0..255
    int16_t release_volume;  // 0..255
};

struct ProgramEntry {
    uint8_t note;         // 0 = keep; otherwise the note, 1..63
    uint8_t waveform;     // 0 = keep; 1..4 select triangle, sawtooth, square, noise
    int16_t fixed;        // 1 = note is absolute
    uint8_t command[2];   // 0..15, carried out first 0 then 1
    uint8_t param[2];     // 0..255
};

struct Instrument {
    char name[name_size];     // zero-terminated
    uint8_t volume;           // note volume at start, 0..255
    uint8_t wave_length;      // 0..5: waves of 4 << n samples
    uint8_t filter_lower;     // 0..127
    uint8_t filter_upper;     // 0..63
    uint8_t filter_speed;     // 0..63
    uint8_t square_lower;     // pulse-width sweep end, 0..255
    uint8_t square_upper;     // pulse-width sweep end, 0..255
    uint8_t square_speed;     // frames between pulse-width steps
    uint8_t vibrato_delay;    // frames before vibrato starts
    uint8_t vibrato_speed;    // phase increment per frame
    uint8_t vibrato_depth;    // 0..15
    uint8_t hard_cut_release; // 0/1: a hard cut releases instead of silencing
    uint8_t hard_cut_frames;  // 0..7 frames before the step's end; 0 = none
    Envelope envelope;
    int16_t program_speed;    // frames between program entries, 0..255
    int16_t program_length;   // program entries, 0..255
    const ProgramEntry* program;
};

// What a reader produces: read-only while any player plays it, so one song
// can back many players at once, in any threads.
struct Song {
    char name[name_size];                // zero-terminated
    uint8_t classic;                     // flag: read from a classic image
    uint8_t format_version;              // the image's version byte: classic 0..2, extended 0..1
    uint8_t version;                     // extended image version; 0 for classic (enables the hold transpose)
    uint16_t restart_position;           // < position_count
    uint16_t position_count;             // 1..1000
    uint8_t speed_multiplier;            // 1..4 frames per 1/50 s
    uint8_t track_length;                // steps per track, 0..64
    uint8_t track_count;                 // highest track number stored
    uint8_t instrument_count;            // 0..64, numbered from 1
    uint8_t subsong_count;               // subsongs besides the main song
    uint16_t channel_count;              // 4..16
    uint16_t* subsong_positions;         // first position of subsong 1, 2, ...
    Position* positions;
    Step tracks[max_tracks][max_steps];
    Instrument* instruments;             // entry 0 unused
    int32_t stereo_mode;                 // 0..4
    uint8_t channel_pan[max_voices];     // 0 left .. 255 right, where each channel starts
    int32_t mix_gain;                    // 1/256 units, 256 = unity
};

}  // namespace zemplay
