/*
 * Writes the header of a 16-bit stereo WAV file one byte at a time, low byte first, so the
 * machine's own byte order does not matter.
 */
#include "zemplay/render/wav_header.h"

namespace zemplay {

void write_u32_le(std::FILE* file, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) std::fputc(static_cast<int>((value >> shift) & 0xFF), file);
}

void write_u16_le(std::FILE* file, uint16_t value) {
    std::fputc(value & 0xFF, file);
    std::fputc(value >> 8, file);
}

void write_wav_header(std::FILE* file, uint32_t data_bytes, uint32_t sample_rate) {
    std::fwrite("RIFF", 1, 4, file);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36. Above max_wav_data_bytes the
    // sum would wrap.
    write_u32_le(file, data_bytes + 36);
    std::fwrite("WAVE", 1, 4, file);
    std::fwrite("fmt ", 1, 4, file);
    write_u32_le(file, 16);  // format chunk size
    write_u16_le(file, 1);   // PCM
    write_u16_le(file, 2);   // channels
    write_u32_le(file, sample_rate);
    write_u32_le(file, sample_rate * 4);  // bytes per second
    write_u16_le(file, 4);   // bytes per stereo frame
    write_u16_le(file, 16);  // bits per sample
    std::fwrite("data", 1, 4, file);
    write_u32_le(file, data_bytes);
}

}  // namespace zemplay
