/*
 * Turns a song into extended image bytes, in the order header, subsong starts, positions, tracks,
 * instruments with their programs, and names. write_extended_image drives the put_ helpers, which
 * append to one growing vector, so their call order is the image's layout. The header goes out
 * with a blank name offset that is patched once the length of the data is known. Checks that fail
 * leave a message in error, and the caller's image is filled only when the whole write has
 * succeeded.
 */
#include "tune/tune_writer.h"

#include <cstring>
#include <utility>

#include "tune/tune_block.h"

namespace zemplay {

namespace {

constexpr uint8_t empty_step_byte = 0x3F;
constexpr uint32_t max_name_offset = 0xFFFF;

void put_u16be(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

bool step_is_empty(const Step& s) {
    return s.note == 0 && s.instrument == 0 && s.effect == 0 && s.effect_param == 0 && s.effect2 == 0 &&
           s.effect2_param == 0;
}

// With zero steps per track the loop finds nothing, so track 0 counts as empty and is left out.
bool track_is_empty(const Song& song, int track) {
    for (int s = 0; s < song.track_length; ++s)
        if (!step_is_empty(song.tracks[track][s])) return false;
    return true;
}

void put_header(const Song& song, bool track0_stored, int gain, std::vector<uint8_t>& out) {
    out = {'Z', 'E', 'M', song.version, 0, 0};  // the name offset is filled in last
    // Bit 7 marks track 0 as left out, bits 5 and 6 hold the speed multiplier less one, and the
    // low four bits the top of the position count. With track 0 left out, multiplier 2 and 300
    // positions: 0x80 | 0x20 | 0x01 = 0xA1, then 0x2C.
    out.push_back(static_cast<uint8_t>((track0_stored ? 0 : 0x80) | ((song.speed_multiplier - 1) & 3) << 5 |
                                       ((song.position_count >> 8) & 15)));
    out.push_back(static_cast<uint8_t>(song.position_count));
    // Channels less four, above the top two bits of the restart position: 8 channels and restart
    // 260 give 0x11, then 0x04.
    out.push_back(static_cast<uint8_t>((song.channel_count - 4) << 2 | ((song.restart_position >> 8) & 3)));
    out.push_back(static_cast<uint8_t>(song.restart_position));
    out.push_back(song.track_length);
    out.push_back(song.track_count);
    out.push_back(song.instrument_count);
    out.push_back(song.subsong_count);
    out.push_back(static_cast<uint8_t>(gain));
    out.push_back(static_cast<uint8_t>(song.stereo_mode));
}

bool put_tracks(const Song& song, bool track0_stored, std::vector<uint8_t>& out, std::string& error) {
    for (int t = track0_stored ? 0 : 1; t <= song.track_count; ++t)
        for (int s = 0; s < song.track_length; ++s) {
            const Step& step = song.tracks[t][s];
            if (step_is_empty(step)) {
                out.push_back(empty_step_byte);
                continue;
            }
            // A stored step begins with its note, so 63 would read back as a one-byte empty step
            // and shift what follows.
            if (step.note == empty_step_byte) {
                error = "track " + std::to_string(t) + " row " + std::to_string(s) +
                        ": note 63 cannot be stored in an extended image";
                return false;
            }
            // Five bytes per step; effect 0xC with effect2 0xA packs to 0xCA.
            out.insert(out.end(), {step.note, step.instrument,
                                   static_cast<uint8_t>((step.effect & 15) << 4 | (step.effect2 & 15)),
                                   step.effect_param, step.effect2_param});
        }
    return true;
}

void put_instrument(const Instrument& ins, std::vector<uint8_t>& out) {
    uint8_t header[instrument_header_size];
    encode_instrument_header(ins, header);
    out.insert(out.end(), header, header + instrument_header_size);
    for (int i = 0; i < ins.program_length; ++i) {
        const ProgramEntry& p = ins.program[i];
        // Five bytes per entry: command[1] 12 with waveform 3 packs to 0x63, and a fixed note 25
        // to 0x59.
        out.insert(out.end(), {static_cast<uint8_t>(p.command[0] & 15),
                               static_cast<uint8_t>((p.command[1] & 15) << 3 | (p.waveform & 7)),
                               static_cast<uint8_t>((p.fixed & 1) << 6 | (p.note & 0x3F)), p.param[0], p.param[1]});
    }
}

void put_name(const char* name, std::vector<uint8_t>& out) {
    // Stops at 127 characters, so that the name and its zero fit in name_size.
    for (int i = 0; i < name_size - 1 && name[i]; ++i) out.push_back(static_cast<uint8_t>(name[i]));
    out.push_back(0);
}

}  // namespace

void encode_instrument_header(const Instrument& ins, uint8_t* header) {
    const Envelope& e = ins.envelope;
    // Bytes 1 and 12 share the filter speed: 37 with wave length 3 gives 0x2B in byte 1, and its
    // sixth bit becomes bit 7 of byte 12.
    const uint8_t bytes[instrument_header_size] = {
        ins.volume,
        static_cast<uint8_t>((ins.filter_speed & 31) << 3 | (ins.wave_length & 7)),
        static_cast<uint8_t>(e.attack_frames),
        static_cast<uint8_t>(e.attack_volume),
        static_cast<uint8_t>(e.decay_frames),
        static_cast<uint8_t>(e.decay_volume),
        static_cast<uint8_t>(e.sustain_frames),
        static_cast<uint8_t>(e.release_frames),
        static_cast<uint8_t>(e.release_volume),
        0, 0, 0,  // unused
        static_cast<uint8_t>(((ins.filter_speed >> 5) & 1) << 7 | (ins.filter_lower & 0x7F)),
        ins.vibrato_delay,
        static_cast<uint8_t>((ins.hard_cut_release & 1) << 7 | (ins.hard_cut_frames & 7) << 4 | (ins.vibrato_depth & 15)),
        ins.vibrato_speed,
        ins.square_lower,
        ins.square_upper,
        ins.square_speed,
        static_cast<uint8_t>(ins.filter_upper & 0x3F),
        static_cast<uint8_t>(ins.program_speed),
        static_cast<uint8_t>(ins.program_length)};
    std::memcpy(header, bytes, sizeof bytes);
}

// Tries each byte for one whose truncated result matches: 100 gives 256 and 50 gives 128, but 1
// gives 2 and 2 gives 5, so a mix gain of 3 has none.
int gain_percent_for(int32_t mix_gain) {
    // Percent steps are 2.56 units of 1/256 apart, so at most one byte fits.
    for (int g = 0; g < 256; ++g)
        if (g * 256 / 100 == mix_gain) return g;
    return -1;
}

bool write_extended_image(const Song& song, uint32_t image_size, std::vector<uint8_t>& image,
                          std::string& error) {
    image.clear();
    // Checked before the header is built, because the count less four has to fit in the bits above
    // the restart position's.
    if (song.channel_count < min_voices || song.channel_count > max_voices) {
        error = "an extended image holds " + std::to_string(min_voices) + " to " + std::to_string(max_voices) +
                " channels, not " + std::to_string(song.channel_count);
        return false;
    }
    const int gain = gain_percent_for(song.mix_gain);
    if (gain < 0) {
        error = "no gain byte gives the mix gain " + std::to_string(song.mix_gain);
        return false;
    }
    const bool track0_stored = !track_is_empty(song, 0);
    std::vector<uint8_t> out;
    put_header(song, track0_stored, gain, out);
    for (int i = 0; i < song.subsong_count; ++i) put_u16be(out, song.subsong_positions[i]);
    for (int p = 0; p < song.position_count; ++p)
        for (int c = 0; c < song.channel_count; ++c) {
            out.push_back(song.positions[p].track[c]);
            out.push_back(static_cast<uint8_t>(song.positions[p].transpose[c]));
        }
    if (!put_tracks(song, track0_stored, out, error)) return false;
    for (int i = 1; i <= song.instrument_count; ++i) put_instrument(song.instruments[i], out);

    const size_t name_offset = out.size();
    // Only the start of the names must fit in 16 bits; the names themselves may run past that.
    if (name_offset > max_name_offset) {
        error = "the song data takes " + std::to_string(name_offset) +
                " bytes; the names must start within the first 65,535";
        return false;
    }
    out[4] = static_cast<uint8_t>(name_offset >> 8);
    out[5] = static_cast<uint8_t>(name_offset);
    put_name(song.name, out);
    for (int i = 1; i <= song.instrument_count; ++i) put_name(song.instruments[i].name, out);

    // An image_size of 0 sets no limit and adds no padding.
    if (image_size > 0 && out.size() > image_size) {
        error = "the image takes " + std::to_string(out.size()) + " bytes, more than the size " +
                std::to_string(image_size);
        return false;
    }
    if (out.size() < image_size) out.resize(image_size, 0);
    image = std::move(out);
    return true;
}

}  // namespace zemplay
