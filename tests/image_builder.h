// Byte-level builders of small tune images for the reader tests: each field
// of the header is a plain member, and the sections are raw bytes, so a test
// can put exactly the bytes it is about into an image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zemplay::test {

using Bytes = std::vector<uint8_t>;

// 22 instrument header bytes followed by program entry bytes.
struct RawInstrument {
    Bytes header = Bytes(22, 0);  // byte 21 is set from the program's size
    Bytes program;                // whole entries (5 bytes extended, 4 classic)
};

struct ExtendedImage {
    uint8_t version = 0;
    bool track0_stored = true;
    uint8_t speed_bits = 0;         // speed multiplier - 1
    uint32_t positions = 1;         // 12 bits
    uint32_t channel_field = 0;     // channels - 4, 6 bits
    uint32_t restart = 0;           // 10 bits
    uint8_t track_length = 1;
    uint8_t track_count = 0;
    int instrument_count = -1;      // -1: the number of instruments given
    uint8_t gain = 100;
    uint8_t stereo = 2;
    std::vector<uint16_t> subsongs;
    Bytes position_bytes;           // empty: every channel plays track 0
    Bytes track_bytes;              // empty: every stored step empty (0x3F)
    std::vector<RawInstrument> instruments;
    int name_offset = -1;           // -1: right after the instruments
    Bytes names;                    // zero-terminated strings, as they stand

    Bytes build() const;
};

struct ClassicImage {
    uint8_t version = 1;
    bool track0_stored = true;
    uint8_t speed_bits = 0;
    uint32_t positions = 1;
    uint16_t restart = 0;
    uint8_t track_length = 1;
    uint8_t track_count = 0;
    int instrument_count = -1;
    std::vector<uint16_t> subsongs;
    Bytes position_bytes;           // empty: every channel plays track 0
    Bytes track_bytes;              // empty: all steps zero
    std::vector<RawInstrument> instruments;
    int name_offset = -1;
    Bytes names;

    Bytes build() const;
};

// "a\0b\0" style name lists.
Bytes names_of(const std::vector<std::string>& names);

}  // namespace zemplay::test
