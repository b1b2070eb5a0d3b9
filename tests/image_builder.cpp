/*
 * Serialises the image descriptions into big-endian byte vectors for tests. Both builders run in
 * file order: header with a zeroed name offset, subsong list, positions, tracks, instruments,
 * names. The name offset is patched in last, because its default depends on the size of everything
 * before it. Values are packed without validation, so a test can produce inconsistent images.
 */
#include "image_builder.h"

namespace zemplay::test {

namespace {

void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

void append_instruments(Bytes& b, const std::vector<RawInstrument>& instruments, size_t entry_size) {
    for (const RawInstrument& ins : instruments) {
        // Works on a copy, so build() leaves the caller's instrument unchanged. The header needs
        // at least 22 bytes for the write to byte 21.
        Bytes header = ins.header;
        // Division rounds down: 12 program bytes at 5 per entry store 2, yet all 12 are appended.
        header[21] = static_cast<uint8_t>(ins.program.size() / entry_size);
        append(b, header);
        append(b, ins.program);
    }
}

void finish_names(Bytes& b, int name_offset, const Bytes& names, size_t name_offset_at) {
    // Must run after the instruments are appended and before the names, while the size equals the
    // names' start. An explicit offset changes only the field; the names still go at the end.
    const uint32_t offset = name_offset < 0 ? static_cast<uint32_t>(b.size()) : static_cast<uint32_t>(name_offset);
    b[name_offset_at] = static_cast<uint8_t>(offset >> 8);
    b[name_offset_at + 1] = static_cast<uint8_t>(offset);
    append(b, names);
}

}  // namespace

Bytes ExtendedImage::build() const {
    const uint32_t channels = channel_field + 4;
    const uint8_t count = static_cast<uint8_t>(instrument_count < 0 ? instruments.size() : instrument_count);
    Bytes b = {'Z', 'E', 'M', version, 0, 0};
    // With 300 positions (0x12C), speed_bits 3 and track 0 stored, this gives 0x61 and the next
    // byte 0x2C. A speed_bits above 3 would spill into the track 0 flag.
    b.push_back(static_cast<uint8_t>((track0_stored ? 0 : 0x80) | (speed_bits << 5) | ((positions >> 8) & 15)));
    b.push_back(static_cast<uint8_t>(positions));
    b.push_back(static_cast<uint8_t>(channel_field << 2 | ((restart >> 8) & 3)));
    b.push_back(static_cast<uint8_t>(restart));
    b.insert(b.end(), {track_length, track_count, count, static_cast<uint8_t>(subsongs.size()), gain, stereo});
    for (uint16_t s : subsongs) put16(b, s);
    if (position_bytes.empty()) b.insert(b.end(), 2 * positions * channels, 0);
    else append(b, position_bytes);
    if (track_bytes.empty()) b.insert(b.end(), (track_count + (track0_stored ? 1u : 0u)) * track_length, 0x3F);
    else append(b, track_bytes);
    append_instruments(b, instruments, 5);
    finish_names(b, name_offset, names, 4);
    return b;
}

Bytes ClassicImage::build() const {
    const uint8_t count = static_cast<uint8_t>(instrument_count < 0 ? instruments.size() : instrument_count);
    Bytes b = {'K', 'R', 'O', version, 0, 0};
    b.push_back(static_cast<uint8_t>((track0_stored ? 0 : 0x80) | (speed_bits << 5) | ((positions >> 8) & 15)));
    b.push_back(static_cast<uint8_t>(positions));
    put16(b, restart);
    b.insert(b.end(), {track_length, track_count, count, static_cast<uint8_t>(subsongs.size())});
    for (uint16_t s : subsongs) put16(b, s);
    if (position_bytes.empty()) b.insert(b.end(), 8 * positions, 0);
    else append(b, position_bytes);
    // Three bytes per step: track_count 2 plus a stored track 0, at length 64, gives 576 bytes.
    if (track_bytes.empty()) b.insert(b.end(), 3u * (track_count + (track0_stored ? 1u : 0u)) * track_length, 0);
    else append(b, track_bytes);
    append_instruments(b, instruments, 4);
    finish_names(b, name_offset, names, 4);
    return b;
}

Bytes names_of(const std::vector<std::string>& names) {
    Bytes b;
    for (const std::string& n : names) {
        b.insert(b.end(), n.begin(), n.end());
        b.push_back(0);
    }
    return b;
}

}  // namespace zemplay::test
