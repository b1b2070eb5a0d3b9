// The 44-byte header of a 16-bit stereo PCM WAV file.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zemplay {

constexpr uint32_t wav_header_size = 44;
// The largest data size whose RIFF size (data + 36) still fits 32 bits.
constexpr uint64_t max_wav_data_bytes = 0xFFFFFFFFull - 36;

void write_u32_le(std::FILE* file, uint32_t value);
void write_u16_le(std::FILE* file, uint16_t value);
void write_wav_header(std::FILE* file, uint32_t data_bytes, uint32_t sample_rate);

}  // namespace zemplay
