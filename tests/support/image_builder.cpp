/*
 * Builds tune images in two steps: a plain struct describes the header fields and raw sections,
 * and its build() lays them down as header, subsongs, positions, tracks, instruments and names.
 * The name offset sits near the front but is known only at the end, so build() writes two zero
 * bytes at index 4 and finish_names fills them in last. write_classic_image packs a Song into a
 * ClassicImage and leaves the layout to its build(). Range checks sit in the packing helpers;
 * build() writes what it is given.
 */
#include "image_builder.h"

#include "tune/tune_writer.h"

namespace zemplay::test {

namespace {

// High byte first; bits above the sixteenth are dropped, so 0x12345 becomes 23 45.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

void append_instruments(Bytes& b, const std::vector<RawInstrument>& instruments, size_t entry_size) {
    for (const RawInstrument& ins : instruments) {
        Bytes header = ins.header;
        // Replaces whatever the header held at byte 21: 15 program bytes at 5 per entry give 3.
        header[21] = static_cast<uint8_t>(ins.program.size() / entry_size);
        append(b, header);
        append(b, ins.program);
    }
}

void finish_names(Bytes& b, int name_offset, const Bytes& names, size_t name_offset_at) {
    // A negative offset means the names start where the image ends now, so this must run after
    // every other section is in place. With 300 bytes so far, 0x012C is stored as 01 2C. An
    // explicit offset changes only the stored value; the names are still appended at the end.
    const uint32_t offset = name_offset < 0 ? static_cast<uint32_t>(b.size()) : static_cast<uint32_t>(name_offset);
    b[name_offset_at] = static_cast<uint8_t>(offset >> 8);
    b[name_offset_at + 1] = static_cast<uint8_t>(offset);
    append(b, names);
}

bool step_is_empty(const Step& s) {
    return s.note == 0 && s.instrument == 0 && s.effect == 0 && s.effect_param == 0 && s.effect2 == 0 &&
           s.effect2_param == 0;
}

// Classic images store program commands in three bits; 12 and 15 are codes 6 and 7.
int classic_code(uint8_t command) {
    if (command <= 5) return command;
    if (command == 12) return 6;
    if (command == 15) return 7;
    return -1;
}

bool put_classic_step(const Step& s, Bytes& out) {
    // The check comes before the insert, so a refused step leaves `out` as it was.
    if (s.note > 63 || s.instrument > 63 || s.effect > 15 || s.effect2 != 0 || s.effect2_param != 0) return false;
    // Six bits of note, six of instrument, four of effect, then the parameter byte. Note 37,
    // instrument 18, effect 12 gives 0x95 0x2C.
    out.insert(out.end(), {static_cast<uint8_t>(s.note << 2 | s.instrument >> 4),
                           static_cast<uint8_t>((s.instrument & 15) << 4 | s.effect), s.effect_param});
    return true;
}

bool put_classic_entry(const ProgramEntry& e, Bytes& out) {
    const int first = classic_code(e.command[0]), second = classic_code(e.command[1]);
    if (first < 0 || second < 0 || e.waveform > 7 || e.note > 63) return false;
    // From the top bit down: second command, first command and waveform (three bits each), fixed
    // (one), note (six). Commands 12 and 3, waveform 5, fixed 1, note 20 gives 0x7A 0xD4.
    out.insert(out.end(), {static_cast<uint8_t>(second << 5 | first << 2 | e.waveform >> 1),
                           static_cast<uint8_t>((e.waveform & 1) << 7 | (e.fixed & 1) << 6 | e.note), e.param[0],
                           e.param[1]});
    return true;
}

}  // namespace

Bytes ExtendedImage::build() const {
    const uint32_t channels = channel_field + 4;
    const uint8_t count = static_cast<uint8_t>(instrument_count < 0 ? instruments.size() : instrument_count);
    Bytes b = {'Z', 'E', 'M', version, 0, 0};
    // Bit 7 is set when track 0 is left out. The low four bits are the top of the position count:
    // 300 (0x12C) puts 1 here and 0x2C in the next byte.
    b.push_back(static_cast<uint8_t>((track0_stored ? 0 : 0x80) | (speed_bits << 5) | ((positions >> 8) & 15)));
    b.push_back(static_cast<uint8_t>(positions));
    b.push_back(static_cast<uint8_t>(channel_field << 2 | ((restart >> 8) & 3)));
    b.push_back(static_cast<uint8_t>(restart));
    b.insert(b.end(), {track_length, track_count, count, static_cast<uint8_t>(subsongs.size()), gain, stereo});
    for (uint16_t s : subsongs) put16(b, s);
    // Two bytes for each channel of each position.
    if (position_bytes.empty()) b.insert(b.end(), 2 * positions * channels, 0);
    else append(b, position_bytes);
    // One byte is enough for an empty step here. track_count does not include track 0, so a stored
    // track 0 adds one more track of filler.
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
    // Eight bytes a position: four channels of two bytes, track and transpose.
    if (position_bytes.empty()) b.insert(b.end(), 8 * positions, 0);
    else append(b, position_bytes);
    // Classic steps always take three bytes, empty or not.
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
        // An empty name still adds its zero, so later names keep their place in the list.
        b.push_back(0);
    }
    return b;
}

bool write_classic_image(const Song& song, uint8_t version, Bytes& image, std::string& error) {
    // Cleared first, so every failure leaves the image empty.
    image.clear();
    if (song.channel_count != 4) {
        error = "a classic image holds 4 channels, not " + std::to_string(song.channel_count);
        return false;
    }
    ClassicImage k;
    k.version = version;
    k.speed_bits = static_cast<uint8_t>(song.speed_multiplier - 1);
    k.positions = song.position_count;
    k.restart = song.restart_position;
    k.track_length = song.track_length;
    k.track_count = song.track_count;
    k.subsongs.assign(song.subsong_positions, song.subsong_positions + song.subsong_count);
    for (int p = 0; p < song.position_count; ++p)
        for (int c = 0; c < 4; ++c)
            k.position_bytes.insert(k.position_bytes.end(), {song.positions[p].track[c],
                                                             static_cast<uint8_t>(song.positions[p].transpose[c])});
    k.track0_stored = false;
    // A single non-empty step in track 0 is enough to store the whole track.
    for (int s = 0; s < song.track_length; ++s) k.track0_stored |= !step_is_empty(song.tracks[0][s]);
    // Tracks run up to and including track_count. Starting at 1 must go with a false
    // track0_stored, or the header flag and the track bytes would disagree.
    for (int t = k.track0_stored ? 0 : 1; t <= song.track_count; ++t)
        for (int s = 0; s < song.track_length; ++s)
            if (!put_classic_step(song.tracks[t][s], k.track_bytes)) {
                error = "track " + std::to_string(t) + " row " + std::to_string(s) +
                        ": a classic step holds one effect and a note and instrument up to 63";
                return false;
            }
    std::vector<std::string> names = {song.name};
    // Instruments count from 1 in the song but from 0 in the image's list. The song's name goes
    // first in `names`, so instrument i has its name at index i there.
    for (int i = 1; i <= song.instrument_count; ++i) {
        const Instrument& ins = song.instruments[i];
        RawInstrument raw;
        encode_instrument_header(ins, raw.header.data());
        for (int e = 0; e < ins.program_length; ++e)
            if (!put_classic_entry(ins.program[e], raw.program)) {
                error = "instrument " + std::to_string(i) + " entry " + std::to_string(e) +
                        ": a classic program entry holds only commands 0..5, 12 and 15";
                return false;
            }
        k.instruments.push_back(raw);
        names.push_back(ins.name);
    }
    k.names = names_of(names);
    image = k.build();
    return true;
}

}  // namespace zemplay::test
