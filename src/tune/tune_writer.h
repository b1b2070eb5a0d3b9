// The inverse of the extended image reader: a tune's song data as extended
// image bytes. Used by the tune compiler; playback never writes images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tune/tune.h"

namespace zemplay {

// Writes the song data of `song` (header values, subsong list, positions,
// tracks, instruments with their programs, names) as an extended image.
// Track 0 is left out, with the header flag set, when all its steps are empty;
// empty steps take the one-byte form. With `image_size` above the natural
// length the image is padded with zero bytes after the names.
// Gives false and says why in `error` when the tune cannot be written: a step
// with note 63 (that byte marks an empty step), more than 16 channels, song
// data that ends beyond the 16-bit name offset, a gain that no header byte
// gives, or an image longer than `image_size`.
bool write_extended_image(const Song& song, uint32_t image_size, std::vector<uint8_t>& image,
                          std::string& error);

// The 22 instrument header bytes, laid out alike in both image formats (the
// inverse of decode_instrument_header in tune/tune_block.h); byte 21 is the
// program length.
void encode_instrument_header(const Instrument& instrument, uint8_t* header);

// The gain byte (percent) whose reading gives `mix_gain`; -1 if none does.
int gain_percent_for(int32_t mix_gain);

}  // namespace zemplay
