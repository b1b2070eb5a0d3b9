// The tune's single memory block and what both image readers share.
#pragma once

#include <cstdint>

#include "tune/image_cursor.h"
#include "tune/tune.h"

namespace zemplay {

// Sizes and counts a reader learns before it allocates.
struct TuneShape {
    uint32_t positions;
    uint32_t instruments;     // not counting the unused entry 0
    uint32_t subsongs;
    uint32_t program_entries; // over all instruments
};

// One zero-filled allocation: the Tune, then positions, instruments, subsong
// list and program entries, with the Tune's references pointing into it.
// Prints "Out of memory!" and returns null if it cannot be had.
Tune* allocate_tune_block(const TuneShape& shape);
// Where the program entries of instrument 1 start; the rest follow in turn.
ProgramEntry* first_program_entry(Tune& tune, const TuneShape& shape);

void report(const char* line);  // one line on standard output
Tune* invalid_file();           // reports "Invalid file." and gives null

// Header values out of range: prints them and "Invalid file.", true if so.
bool header_out_of_range(uint32_t positions, uint32_t track_length, uint32_t instruments);

// Fills the 22-byte instrument header fields common to both formats.
void decode_instrument_header(const uint8_t* header, Instrument& instrument);
constexpr uint32_t instrument_header_size = 22;
constexpr uint32_t program_length_byte = 21;

// Reads the zero-terminated names that follow the tune data.
class NameReader {
public:
    NameReader(const uint8_t* image, uint32_t length, uint32_t offset)
        : image_(image), length_(length), cursor_(offset) {}
    // Copies the next name (cut to 127 characters), or gives an empty name
    // once the names have run out.
    void next(char* out);

private:
    const uint8_t* image_;
    uint32_t length_;
    uint32_t cursor_;
};

// Points waveform tables 0, 1 and 3 at the unfiltered waves.
void point_waveform_tables(Tune& tune);
void set_stereo(Tune& tune, int32_t stereo_mode);
// Restart and subsong starts outside the position list.
void clamp_restart_position(Tune& tune);
uint16_t checked_subsong_start(const Tune& tune, uint16_t start);

}  // namespace zemplay
