// What the listing shows of a song's length: the length and loop start of
// each subsong, at the rate the player would play it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "zemplay/zemplay.h"

namespace zemplay {

struct SubsongLength {
    bool stuck;           // no length: the song stops reaching new rows
    uint64_t frames;      // length, in frames at the rate
    uint64_t loop_start;  // frames
    uint64_t ring_out;    // frames a song that holds its last row plays on past its length with --loops; 0: none
};

SubsongLength measure_subsong(const zemplay_song* song, uint32_t rate, int subsong);

// A time as minutes, seconds and hundredths ("2:48.96"), rounded to the nearest hundredth.
std::string clock_text(uint64_t frames, uint32_t rate);

// "Length: 2:48.96, loops to 0:30.72" for the main song, "Subsong 1: 1:07.20,
// loops to 0:30.72" for the others, with ", rings out for 0:04.90" after a
// song that holds its last row while a voice sounds; "none (stuck)" for a
// song without a length.
void print_lengths(const zemplay_song* song, uint32_t rate, std::FILE* out);

}  // namespace zemplay
