/*
 * Picks the reader for an image from its first four bytes, refusing what neither format claims,
 * and offers a separate look at the header counts that needs no parse.
 */
#include "tune/tune_block.h"
#include "tune/tune_open.h"

namespace zemplay {

bool is_classic_image(const uint8_t* image, uint32_t length) {
    return length >= 4 && image[0] == 'K' && image[1] == 'R' && image[2] == 'O' && image[3] <= 2;
}

Song* open_song(const uint8_t* image, uint32_t length, int32_t stereo_mode, ReadResult& result) {
    result = ReadResult{};
    if (is_classic_image(image, length)) return parse_classic_image(image, length, stereo_mode, result);
    if (length >= 4 && image[0] == 'Z' && image[1] == 'E' && image[2] == 'M' && image[3] <= 1)
        return parse_extended_image(image, length, result);
    return invalid_image(result);
}

ReadResult header_counts(const uint8_t* image, uint32_t length) {
    // Both formats keep these counts at the same offsets.
    ReadResult counts;
    // Offset 12 is the highest byte read, so shorter images give zero counts.
    if (length < 13) return counts;
    // Twelve bits in two bytes: 0xA1, 0x2C gives 0x12C, 300.
    counts.positions = static_cast<uint32_t>((image[6] & 15) << 8 | image[7]);
    counts.track_length = image[10];
    counts.instruments = image[12];
    return counts;
}

}  // namespace zemplay
