// Opening and releasing tunes. Every function that fails prints the one line
// the user sees on standard output and returns null.
#pragma once

#include <cstdint>

#include "tune/tune.h"

namespace zemplay {

constexpr uint32_t embedded_tune_length = 38976;

// Chooses the reader by the image's first four bytes ("KRO" 0..2 classic,
// "ZEM" 0..1 extended). stereo_mode (0..4) only matters for classic images.
Tune* open_tune(const uint8_t* image, uint32_t length, uint32_t frequency, int32_t stereo_mode);
Tune* parse_extended_image(const uint8_t* image, uint32_t length, int32_t stereo_mode, uint32_t frequency);
Tune* parse_classic_image(const uint8_t* image, uint32_t length, int32_t stereo_mode, uint32_t frequency);
Tune* open_embedded_tune(uint32_t frequency, int32_t stereo_mode);
Tune* open_tune_file(const char* path, uint32_t frequency, int32_t stereo_mode);
void release_tune(Tune* tune);

// A whole tune file in memory, as open_tune_file reads it.
struct FileImage {
    uint8_t* data = nullptr;
    uint32_t length = 0;
};
// Prints "Can't open file", "Out of memory!" or "Unable to read from file!" on failure.
bool read_tune_file(const char* path, FileImage& image);
void release_file_image(FileImage& image);

// The image the program carries (built in from tunes/builtin.img).
const uint8_t* embedded_tune_image();

// Starts subsong 0 (the main song) or 1..subsong_count; false if there is no such subsong.
bool select_subsong(Tune& tune, uint32_t subsong);
void reset_voices(Tune& tune);

}  // namespace zemplay
