// Reader of the extended tune image: 4 to 16 voices, stereo placement, gain.
#include <cstring>

#include "tune/tune_block.h"
#include "tune/tune_open.h"

namespace zemplay {

namespace {

constexpr uint32_t header_size = 16;
// Marks a step stored as this single byte; any other first byte is the note of a five-byte step.
constexpr uint8_t empty_step = 0x3F;
constexpr uint32_t full_step_size = 5;
constexpr uint32_t program_entry_size = 5;

struct ExtendedHeader {
    uint32_t positions, instruments, subsongs, channels, track_length, track_count;
    bool track0_stored;
    uint16_t name_offset;
};

// Needs at least 16 readable bytes. Byte 8 is shared: its upper six bits give the channels beyond
// four, its lower two belong to the restart position. A value of 0x31 means 12 + 4 = 16 channels,
// and restart bits 1.
ExtendedHeader read_header(const uint8_t* h) {
    ExtendedHeader x{};
    x.positions = static_cast<uint32_t>((h[6] & 15) << 8 | h[7]);
    x.instruments = h[12];
    x.subsongs = h[13];
    x.channels = (h[8] >> 2) + 4u;
    x.track_length = h[10];
    x.track_count = h[11];
    x.track0_stored = !(h[6] & 0x80);
    x.name_offset = static_cast<uint16_t>(h[4] << 8 | h[5]);
    return x;
}

// First pass: walks the whole song without storing it, to count the program
// entries and to make sure every later read stays inside the image.
bool measure(const uint8_t* image, uint32_t length, const ExtendedHeader& x, uint32_t& program_entries) {
    ImageCursor c(image, length, header_size);
    // Subsongs and positions have fixed sizes and are skipped at once. Tracks do not, because an
    // empty step takes 1 byte and a full one 5, so they have to be walked step by step to find the
    // instruments.
    c.skip(2 * x.subsongs + 2 * x.positions * x.channels);
    for (uint32_t t = x.track0_stored ? 0 : 1; t <= x.track_count && !c.failed(); ++t)
        for (uint32_t s = 0; s < x.track_length && !c.failed(); ++s)
            c.skip(c.u8() == empty_step ? 0 : full_step_size - 1);
    program_entries = 0;
    for (uint32_t i = 1; i <= x.instruments && !c.failed(); ++i) {
        const uint8_t* header = c.bytes(instrument_header_size);
        if (!header) break;
        program_entries += header[program_length_byte];
        c.skip(program_entry_size * header[program_length_byte]);
    }
    return !c.failed();
}

void read_step(ImageCursor& c, Step& step) {
    // Peeks so that a full step can still be fetched whole, note included. The bytes consumed here
    // must match what measure() skips, or everything after this step is read from the wrong place.
    if (c.peek() == empty_step) {
        c.skip(1);
        step = Step{};
        return;
    }
    const uint8_t* b = c.bytes(full_step_size);
    if (!b) return;
    step.note = b[0];
    step.instrument = b[1];
    // One byte holds both effect numbers, the first in the high half: 0xC3 means effect 12 with
    // parameter b[3] and effect 3 with parameter b[4].
    step.effect = b[2] >> 4;
    step.effect_param = b[3];
    step.effect2 = b[2] & 15;
    step.effect2_param = b[4];
}

void read_program_entry(const uint8_t* b, ProgramEntry& e) {
    e.command[0] = b[0] & 15;
    // Commands have four bits here and need no translation. A b[1] of 0x2B gives command 5 and
    // waveform 3; 0x6D gives command 13 and waveform 5, which becomes 0.
    e.command[1] = (b[1] >> 3) & 15;
    e.waveform = b[1] & 7;
    if (e.waveform > 4) e.waveform = 0;  // 5..7 name no waveform: keep the current one
    e.fixed = (b[2] >> 6) & 1;
    e.note = b[2] & 0x3F;
    e.param[0] = b[3];
    e.param[1] = b[4];
}

}  // namespace

// Checks the header, measures the image, then allocates and fills the song. The limits on channels
// and stereo mode come before the allocation because the fill loops and set_stereo use those
// values directly, and after it no failure is returned.
Song* parse_extended_image(const uint8_t* image, uint32_t length, ReadResult& result) {
    if (length < header_size) return invalid_image(result);
    const uint8_t* h = image;
    const ExtendedHeader x = read_header(h);
    if (header_out_of_range(x.positions, x.track_length, x.instruments, result)) return nullptr;
    // A Position holds 16 channels; the pan tables know five stereo modes;
    // playback always reads the entry at the current position.
    if (x.channels > max_voices || h[15] >= stereo_mode_count || x.positions == 0) return invalid_image(result);
    TuneShape shape{x.positions, x.instruments, x.subsongs, 0};
    if (!measure(image, length, x, shape.program_entries)) return invalid_image(result);

    Song* song = allocate_song_block(shape);
    if (!song) return out_of_memory(result);
    Song& t = *song;
    t.format_version = h[3];
    t.version = h[3];
    t.position_count = static_cast<uint16_t>(x.positions);
    t.channel_count = static_cast<uint16_t>(x.channels);
    // Ten bits, the upper two from the low end of byte 8: 1 there and 4 in byte 9 give position
    // 260.
    t.restart_position = static_cast<uint16_t>((h[8] & 3) << 8 | h[9]);
    t.speed_multiplier = static_cast<uint8_t>(((h[6] >> 5) & 3) + 1);
    t.track_length = static_cast<uint8_t>(x.track_length);
    t.track_count = static_cast<uint8_t>(x.track_count);
    t.instrument_count = static_cast<uint8_t>(x.instruments);
    t.subsong_count = static_cast<uint8_t>(x.subsongs);
    // The image stores a percentage: 100 becomes 256, 50 becomes 128, and values over 100 amplify,
    // up to 255 * 256 / 100 = 652.
    t.mix_gain = h[14] * 256 / 100;
    set_stereo(t, h[15]);
    clamp_restart_position(t);

    NameReader names(image, length, x.name_offset);
    names.next(t.name);

    // Starts again behind the header, this time storing what is read. Subsongs, positions, tracks
    // and instruments must be read in this order, the one measure() walked.
    ImageCursor c(image, length, header_size);
    for (uint32_t i = 0; i < x.subsongs; ++i) t.subsong_positions[i] = checked_subsong_start(t, c.u16be());
    for (uint32_t p = 0; p < x.positions; ++p)
        for (uint32_t ch = 0; ch < x.channels; ++ch) {
            t.positions[p].track[ch] = c.u8();
            // The byte is signed, so 0xFF transposes by -1.
            t.positions[p].transpose[ch] = static_cast<int8_t>(c.u8());
        }
    for (uint32_t tr = x.track0_stored ? 0 : 1; tr <= x.track_count; ++tr)
        for (uint32_t s = 0; s < x.track_length; ++s) read_step(c, t.tracks[tr][s]);

    ProgramEntry* next_entry = first_program_entry(t, shape);
    for (uint32_t i = 1; i <= x.instruments; ++i) {
        Instrument& ins = t.instruments[i];
        names.next(ins.name);
        const uint8_t* header = c.bytes(instrument_header_size);
        if (!header) break;  // cannot happen: measure() walked the same bytes
        // Comes before the loop, which takes its entry count from the decoded instrument.
        decode_instrument_header(header, ins);
        ins.program = next_entry;
        for (int16_t e = 0; e < ins.program_length; ++e) {
            const uint8_t* b = c.bytes(program_entry_size);
            if (b) read_program_entry(b, *next_entry);
            // Advances even if no bytes came back, which keeps the following programs at the slots
            // counted for them.
            ++next_entry;
        }
    }
    return song;
}

}  // namespace zemplay
