// The tune's single memory block and what both image readers share.
#pragma once

#include <cstdint>

#include "tune/image_cursor.h"
#include "tune/tune.h"
#include "tune/tune_open.h"

namespace zemplay {

// Sizes and counts a reader learns before it allocates.
struct TuneShape {
    uint32_t positions;
    uint32_t instruments;     // not counting the unused entry 0
    uint32_t subsongs;
    uint32_t program_entries; // over all instruments
};

// One zero-filled allocation: the Song, then positions, instruments, subsong
// list and program entries, with the Song's references pointing into it.
// Null if it cannot be had.
Song* allocate_song_block(const TuneShape& shape);
// Where the program entries of instrument 1 start; the rest follow in turn.
ProgramEntry* first_program_entry(Song& song, const TuneShape& shape);

// Sets the status and gives null: the readers' ways out.
Song* invalid_image(ReadResult& result);
Song* out_of_memory(ReadResult& result);

// Header values out of range: records them in the result, true if so.
bool header_out_of_range(uint32_t positions, uint32_t track_length, uint32_t instruments, ReadResult& result);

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

// The stereo mode and the pan each channel starts at: voices pair up in
// fours, left, right, right, left.
void set_stereo(Song& song, int32_t stereo_mode);
// Restart and subsong starts outside the position list.
void clamp_restart_position(Song& song);
uint16_t checked_subsong_start(const Song& song, uint16_t start);

}  // namespace zemplay
