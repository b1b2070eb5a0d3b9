// Tune images for the tests, byte by byte.
//
// ExtendedImage and ClassicImage put exactly the bytes a test gives into an
// image: each header field is a plain member and the sections are raw bytes,
// so a header may contradict its sections, a count may be out of range and a
// section may end early. The reader and malformed-image tests need that;
// every other test describes its tune as a TuneRecipe (tune_fixture.h), whose
// image the library's writer makes (extended) or write_classic_image (classic).
//
// write_classic_image is the tests' classic encoder, the counterpart of the
// library's write_extended_image (tune/tune_writer.h): a song as classic
// image bytes, built on ClassicImage. The library itself only reads classic
// images, so this encoder lives here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_util.h"
#include "tune/tune.h"

namespace zemplay::test {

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

// Writes `song` as a classic image with the version byte `version` (0..2):
// positions, tracks (track 0 left out, with the header flag set, when all its
// steps are empty), instruments and programs, subsongs and names. Gives false
// and says why in `error` when the song does not fit the classic format: not
// 4 channels, a second effect on a step, a note or instrument above 63, or a
// program command other than 0..5, 12 and 15.
bool write_classic_image(const Song& song, uint8_t version, Bytes& image, std::string& error);

}  // namespace zemplay::test
