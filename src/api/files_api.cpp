// The C API's help with files: telling tune images and sources from other
// bytes, and the header of a WAV file of a player's stream.
#include <cstring>

#include "zemplay/zemplay.h"

namespace {

// Whether `bytes` begin with `magic` (three letters), or are cut inside it.
bool begins_with_magic(const unsigned char* bytes, size_t length, const char* magic) {
    return length > 0 && std::memcmp(bytes, magic, length < 3 ? length : 3) == 0;
}

bool named_as_source(const char* file_name) {
    if (!file_name) return false;
    const size_t length = std::strlen(file_name);
    if (length < 4) return false;
    const char* extension = file_name + length - 4;
    const char* wanted = ".zem";
    for (int i = 0; i < 4; ++i) {
        // ASCII only: the locale has no say in a file name's extension.
        const char c = extension[i] >= 'A' && extension[i] <= 'Z' ? static_cast<char>(extension[i] + ('a' - 'A'))
                                                                  : extension[i];
        if (c != wanted[i]) return false;
    }
    return true;
}

// Text of lines: no byte below a space but tabs, line ends and form feeds,
// and a line end somewhere (no source fits on one line).
bool is_text(const unsigned char* bytes, size_t length) {
    bool line_end = false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char b = bytes[i];
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') return false;
        line_end = line_end || b == '\n';
    }
    return line_end;
}

void put_u16(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put_u32(unsigned char* at, uint32_t value) {
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

}  // namespace

extern "C" {

zemplay_kind zemplay_identify(const void* data, size_t length, const char* file_name) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!bytes) length = 0;
    // Bytes that begin as an image does are an image whatever the file is
    // called: its reader says whether it opens.
    if (begins_with_magic(bytes, length, "KRO")) return ZEMPLAY_KIND_CLASSIC_IMAGE;
    if (begins_with_magic(bytes, length, "ZEM")) return ZEMPLAY_KIND_EXTENDED_IMAGE;
    if (named_as_source(file_name) || is_text(bytes, length)) return ZEMPLAY_KIND_SOURCE;
    return ZEMPLAY_KIND_UNKNOWN;
}

zemplay_status zemplay_wav_header(unsigned char* header, unsigned rate, uint64_t frames) {
    if (!header) return ZEMPLAY_ERROR_ARGUMENT;
    if (rate < ZEMPLAY_MIN_RATE || rate > ZEMPLAY_MAX_RATE) return ZEMPLAY_ERROR_RATE;
    if (frames > ZEMPLAY_WAV_MAX_FRAMES) return ZEMPLAY_ERROR_ARGUMENT;
    // The RIFF size (the data's bytes and 36 of the header) is 32-bit.
    static_assert(uint64_t{ZEMPLAY_WAV_MAX_FRAMES} * 4 + 36 <= 0xFFFFFFFFu);
    const auto data_bytes = static_cast<uint32_t>(frames * 4);
    std::memcpy(header, "RIFF", 4);
    put_u32(header + 4, data_bytes + 36);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    put_u32(header + 16, 16);        // format chunk size
    put_u16(header + 20, 1);         // PCM
    put_u16(header + 22, 2);         // channels
    put_u32(header + 24, rate);
    put_u32(header + 28, rate * 4);  // bytes per second
    put_u16(header + 32, 4);         // bytes per stereo frame
    put_u16(header + 34, 16);        // bits per sample
    std::memcpy(header + 36, "data", 4);
    put_u32(header + 40, data_bytes);
    return ZEMPLAY_OK;
}

}  // extern "C"
