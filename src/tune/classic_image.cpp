// Reader of the classic tune image: four voices, one effect per step, the
// stereo mode and gain chosen by the caller.
#include "tune/tune_block.h"
#include "tune/tune_open.h"

namespace zemplay {

namespace {

constexpr uint32_t header_size = 14;
constexpr uint32_t channels = 4;
constexpr uint32_t step_size = 3;
constexpr uint32_t program_entry_size = 4;
// Percentages indexed by stereo mode, scaled below so that 256 is full gain: mode 0 gives 71 * 256
// / 100 = 181, mode 4 gives 256.
constexpr int32_t gain_table[5] = {71, 72, 76, 85, 100};

// Three-bit command codes; 6 and 7 stand for commands 12 and 15.
uint8_t translate_command(uint8_t code) {
    if (code == 6) return 12;
    if (code == 7) return 15;
    return code;
}

// Unpacks 6 bits of note, 6 of instrument, 4 of effect and 8 of parameter. Bytes 0x0D 0x23 0x40
// give note 3, instrument 1 * 16 + 2 = 18, effect 3, parameter 0x40.
void read_step(const uint8_t* b, Step& step) {
    step.note = b[0] >> 2;
    step.instrument = static_cast<uint8_t>((b[0] & 3) * 16 + (b[1] >> 4));
    step.effect = b[1] & 15;
    step.effect_param = b[2];
    step.effect2 = 0;
    step.effect2_param = 0;
}

void read_program_entry(const uint8_t* b, uint8_t version, ProgramEntry& e) {
    // The first command sits in the middle bits and the second in the top ones. Bytes 0xF9 0x8C
    // give codes 6 and 7, so commands 12 and 15, then waveform 1 * 2 + 1 = 3, not fixed, note 12.
    e.command[0] = translate_command((b[0] >> 2) & 7);
    e.command[1] = translate_command(b[0] >> 5);
    e.waveform = static_cast<uint8_t>((b[0] & 3) * 2 + (b[1] >> 7));
    if (e.waveform > 4) e.waveform = 0;  // 5..7 name no waveform: keep the current one
    e.fixed = (b[1] >> 6) & 1;
    e.note = b[1] & 0x3F;
    e.param[0] = b[2];
    e.param[1] = b[3];
    // Version-0 images give the sweep switches only a low nibble.
    if (version == 0) {
        // Tests the translated command; 4 is the same before and after. A parameter of 0x35
        // becomes 5.
        for (int k = 0; k < 2; ++k)
            if (e.command[k] == 4 && e.param[k] >= 16) e.param[k] &= 15;
    }
}

}  // namespace

// Works in two passes: the first checks sizes and counts program entries, the second fills a block
// allocated to that count. Failures are returned only before the block exists, so no path has to
// release a half-read song. The caller must pass a stereo_mode of 0 to 4, the range of gain_table.
Song* parse_classic_image(const uint8_t* image, uint32_t length, int32_t stereo_mode, ReadResult& result) {
    if (length < header_size) return invalid_image(result);
    const uint8_t* h = image;
    const uint32_t positions = static_cast<uint32_t>((h[6] & 15) << 8 | h[7]);
    const uint32_t track_length = h[10];
    const uint32_t track_count = h[11];
    const uint32_t instruments = h[12];
    const uint32_t subsongs = h[13];
    const bool track0_stored = !(h[6] & 0x80);
    const uint8_t version = h[3];
    if (header_out_of_range(positions, track_length, instruments, result)) return nullptr;
    if (positions == 0) return invalid_image(result);  // playback always reads the current position

    // First pass: count program entries and check that everything is there.
    const uint64_t stored_tracks = track_count + (track0_stored ? 1u : 0u);
    // A subsong takes 2 bytes and a position 8, a track and a transpose byte for each of four
    // channels. Two positions and three stored tracks of 64 steps, without subsongs, put the
    // instruments at 14 + 16 + 576 = 606.
    const uint64_t instruments_at =
        header_size + 2ull * subsongs + 8ull * positions + step_size * track_length * stored_tracks;
    if (instruments_at > length) return invalid_image(result);
    TuneShape shape{positions, instruments, subsongs, 0};
    ImageCursor m(image, length, static_cast<uint32_t>(instruments_at));
    for (uint32_t i = 1; i <= instruments && !m.failed(); ++i) {
        const uint8_t* header = m.bytes(instrument_header_size);
        if (!header) break;
        shape.program_entries += header[program_length_byte];
        m.skip(program_entry_size * header[program_length_byte]);
    }
    if (m.failed()) return invalid_image(result);

    Song* song = allocate_song_block(shape);
    if (!song) return out_of_memory(result);
    Song& t = *song;
    t.classic = 1;
    t.format_version = version;
    t.version = 0;  // the hold-transpose effect belongs to the extended format
    t.channel_count = channels;
    t.position_count = static_cast<uint16_t>(positions);
    t.restart_position = static_cast<uint16_t>(h[8] << 8 | h[9]);
    t.speed_multiplier = static_cast<uint8_t>(((h[6] >> 5) & 3) + 1);
    t.track_length = static_cast<uint8_t>(track_length);
    t.track_count = static_cast<uint8_t>(track_count);
    t.instrument_count = static_cast<uint8_t>(instruments);
    t.subsong_count = static_cast<uint8_t>(subsongs);
    set_stereo(t, stereo_mode);
    t.mix_gain = gain_table[stereo_mode] * 256 / 100;
    // Receives only the song, so the position count and restart position must be stored before
    // this call.
    clamp_restart_position(t);

    // Names are read in sequence, the song's first and then one per instrument, so each instrument
    // must take its name even if nothing else of it is used.
    NameReader names(image, length, static_cast<uint16_t>(h[4] << 8 | h[5]));
    names.next(t.name);

    ImageCursor c(image, length, header_size);
    for (uint32_t i = 0; i < subsongs; ++i) t.subsong_positions[i] = checked_subsong_start(t, c.u16be());
    for (uint32_t p = 0; p < positions; ++p)
        for (uint32_t ch = 0; ch < channels; ++ch) {
            t.positions[p].track[ch] = c.u8();
            t.positions[p].transpose[ch] = static_cast<int8_t>(c.u8());
        }
    // track_count is the highest track number, not the number stored, hence the inclusive bound.
    // When track 0 is not stored, the reading starts at track 1 and leaves track 0 as allocated.
    for (uint32_t tr = track0_stored ? 0 : 1; tr <= track_count; ++tr)
        for (uint32_t s = 0; s < track_length; ++s)
            if (const uint8_t* b = c.bytes(step_size)) read_step(b, t.tracks[tr][s]);

    ProgramEntry* next_entry = first_program_entry(t, shape);
    for (uint32_t i = 1; i <= instruments; ++i) {
        Instrument& ins = t.instruments[i];
        names.next(ins.name);
        const uint8_t* header = c.bytes(instrument_header_size);
        if (!header) break;  // cannot happen: the first pass walked the same bytes
        decode_instrument_header(header, ins);
        // Programs lie back to back in one array. An instrument with an empty program gets the
        // address where the next one starts, so program_length must be checked before reading
        // through it.
        ins.program = next_entry;
        for (int16_t e = 0; e < ins.program_length; ++e) {
            if (const uint8_t* b = c.bytes(program_entry_size)) read_program_entry(b, version, *next_entry);
            ++next_entry;
        }
    }
    return song;
}

}  // namespace zemplay
