// Opening and releasing songs. The readers print nothing: a refused image
// comes back as a null song with the reason in a ReadResult.
#pragma once

#include <cstdint>

#include "tune/tune.h"

namespace zemplay {

enum class ReadStatus {
    ok,
    invalid_image,        // not a tune image, cut short, or a value no song can hold
    header_out_of_range,  // more than 1000 positions, 64 steps per track or 64 instruments
    out_of_memory,
};

struct ReadResult {
    ReadStatus status = ReadStatus::ok;
    // The header's counts, as read, when status is header_out_of_range.
    uint32_t positions = 0;
    uint32_t track_length = 0;
    uint32_t instruments = 0;
};

// Whether the image's first four bytes are a classic image's ("KRO" 0..2),
// the one format that reads a stereo mode.
bool is_classic_image(const uint8_t* image, uint32_t length);

// Chooses the reader by the image's first four bytes ("KRO" 0..2 classic,
// "ZEM" 0..1 extended). stereo_mode (0..4) only matters for classic images.
Song* open_song(const uint8_t* image, uint32_t length, int32_t stereo_mode, ReadResult& result);
Song* parse_extended_image(const uint8_t* image, uint32_t length, ReadResult& result);
Song* parse_classic_image(const uint8_t* image, uint32_t length, int32_t stereo_mode, ReadResult& result);
void release_song(Song* song);

// The counts an image's header asks for (positions, steps per track,
// instruments), as read: the line that reports a header out of range.
ReadResult header_counts(const uint8_t* image, uint32_t length);

// The image the program carries (built in from tunes/builtin.zem).
const uint8_t* embedded_tune_image();

}  // namespace zemplay
