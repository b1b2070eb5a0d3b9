/*
 * Turns recipe structs into the bytes of a tune image, in either of two layouts: the classic one,
 * marked KRO, or the extended one, marked ZEM. The image builder checks the recipe's counts,
 * encodes subsongs, positions, tracks and instruments into a body, then puts the header in front
 * and the names behind. The encoders append to one shared byte vector, so the order of calls is
 * the layout. A value that fails one of the range checks aborts the whole test process instead of
 * failing a single test.
 */
#include "tune_fixture.h"

#include <cstdlib>
#include <cstdio>

#include "synth/tables.h"
#include "tune/tune_open.h"

namespace zemplay::test {

namespace {

using Bytes = std::vector<uint8_t>;

// A description the image cannot hold is a mistake in the test itself.
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "tune_fixture: %s\n", what);
    std::abort();
}

// High byte first: 1000 is stored as 0x03 0xE8.
void put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The zero byte ends the name, so an empty name still takes one byte.
void put_name(Bytes& out, const std::string& name) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

// Both layouts share this 22-byte header. Bytes 9 to 11 are not set below and stay zero.
Bytes instrument_header(const InstrumentRecipe& ins) {
    require(ins.wave_length <= 7 && ins.filter_lower <= 127 && ins.filter_upper <= 63 && ins.filter_speed <= 63 &&
                ins.vibrato_depth <= 15 && ins.hard_cut_frames <= 7 && ins.program.size() <= 255,
            "instrument field out of its image range");
    Bytes h(22, 0);
    h[0] = ins.volume;
    // The six-bit filter speed is split: its low five bits go here, its top bit into bit 7 of byte
    // 12. Speed 63 with wave length 3 gives 0xFB here and 0x80 added to byte 12.
    h[1] = static_cast<uint8_t>((ins.filter_speed & 31) << 3 | ins.wave_length);
    h[2] = ins.attack_frames;
    h[3] = ins.attack_volume;
    h[4] = ins.decay_frames;
    h[5] = ins.decay_volume;
    h[6] = ins.sustain_frames;
    h[7] = ins.release_frames;
    h[8] = ins.release_volume;
    h[12] = static_cast<uint8_t>((ins.filter_speed & 32) << 2 | ins.filter_lower);
    h[13] = ins.vibrato_delay;
    // Bit 7 is the release flag, bits 4 to 6 the frames, bits 0 to 3 the vibrato depth: release, 1
    // frame and depth 3 give 0x93.
    h[14] = static_cast<uint8_t>((ins.hard_cut_release ? 0x80 : 0) | ins.hard_cut_frames << 4 | ins.vibrato_depth);
    h[15] = ins.vibrato_speed;
    h[16] = ins.square_lower;
    h[17] = ins.square_upper;
    h[18] = ins.square_speed;
    h[19] = ins.filter_upper;
    h[20] = ins.program_speed;
    h[21] = static_cast<uint8_t>(ins.program.size());
    return h;
}

// Five bytes an entry. The second command shares a byte with the waveform: command 9 with waveform
// 2 gives 0x4A.
void put_extended_entry(Bytes& out, const ProgramRecipe& e) {
    require(e.command <= 15 && e.command2 <= 15 && e.waveform <= 7 && e.note <= 63, "program entry out of range");
    out.push_back(e.command);
    out.push_back(static_cast<uint8_t>(e.command2 << 3 | e.waveform));
    out.push_back(static_cast<uint8_t>((e.fixed ? 0x40 : 0) | e.note));
    out.push_back(e.param);
    out.push_back(e.param2);
}

// Classic images store commands in three bits; 12 and 15 are codes 6 and 7.
uint8_t classic_code(uint8_t command) {
    if (command <= 5) return command;
    if (command == 12) return 6;
    if (command == 15) return 7;
    require(false, "a classic program entry holds only commands 0..5, 12 and 15");
    // Not reached, since the failed check above aborts; it only gives the function a value on
    // every path.
    return 0;
}

// Four bytes an entry. The three-bit waveform straddles two bytes: command 12 (code 6) with second
// command 0 and waveform 3 gives 0x19, and the waveform's lowest bit becomes bit 7 of the next
// byte.
void put_classic_entry(Bytes& out, const ProgramRecipe& e) {
    require(e.waveform <= 7 && e.note <= 63, "program entry out of range");
    out.push_back(static_cast<uint8_t>(classic_code(e.command2) << 5 | classic_code(e.command) << 2 | e.waveform >> 1));
    out.push_back(static_cast<uint8_t>((e.waveform & 1) << 7 | (e.fixed ? 0x40 : 0) | e.note));
    out.push_back(e.param);
    out.push_back(e.param2);
}

// A recipe may list fewer rows than the track length; the rows after its last are default steps.
StepRecipe row_of(const std::vector<StepRecipe>& track, int row) {
    return row < static_cast<int>(track.size()) ? track[static_cast<size_t>(row)] : StepRecipe{};
}

void put_extended_step(Bytes& out, const StepRecipe& s) {
    if (s.note == 0 && s.instrument == 0 && s.effect == 0 && s.param == 0 && s.effect2 == 0 && s.param2 == 0) {
        out.push_back(0x3F);  // the one-byte empty step
        return;
    }
    // Note 0x3F is refused because the step's first byte would then equal the empty-step marker.
    require(s.note != 0x3F && s.effect <= 15 && s.effect2 <= 15, "step cannot be stored in an extended image");
    out.push_back(s.note);
    out.push_back(s.instrument);
    out.push_back(static_cast<uint8_t>(s.effect << 4 | s.effect2));
    out.push_back(s.param);
    out.push_back(s.param2);
}

// Three bytes a step, with no room for a second effect. The six-bit instrument is split: note 25,
// instrument 18 and effect 12 give 0x65 0x2C.
void put_classic_step(Bytes& out, const StepRecipe& s) {
    require(s.note <= 63 && s.instrument <= 63 && s.effect <= 15 && s.effect2 == 0 && s.param2 == 0,
            "step cannot be stored in a classic image");
    out.push_back(static_cast<uint8_t>(s.note << 2 | s.instrument >> 4));
    out.push_back(static_cast<uint8_t>((s.instrument & 15) << 4 | s.effect));
    out.push_back(s.param);
}

// Header byte 6: speed multiplier and the high bits of the position count
// (track 0 is always stored).
uint8_t speed_and_count_byte(const TuneRecipe& recipe) {
    const auto count = static_cast<uint32_t>(recipe.positions.size());
    return static_cast<uint8_t>((recipe.speed_multiplier - 1) << 5 | (count >> 8 & 15));
}

}  // namespace

StepRecipe note(uint8_t note, uint8_t instrument) { return StepRecipe{note, instrument, 0, 0, 0, 0}; }
StepRecipe fx(uint8_t effect, uint8_t param) { return StepRecipe{0, 0, effect, param, 0, 0}; }
StepRecipe fx2(uint8_t effect, uint8_t param, uint8_t effect2, uint8_t param2) {
    return StepRecipe{0, 0, effect, param, effect2, param2};
}

// Sixteen entries cover the largest channel count; build_image reads only as many as the tune has,
// and writes the absent transposes as 0.
PositionRecipe uniform_position(uint8_t track) { return PositionRecipe{std::vector<uint8_t>(16, track), {}}; }

Bytes build_image(const TuneRecipe& recipe) {
    const int channels = recipe.classic ? 4 : recipe.channels;
    require(channels >= 4 && channels <= 16, "4 to 16 channels");
    // The count has 12 bits in the header: four in byte 6 and eight in byte 7.
    require(!recipe.positions.empty() && recipe.positions.size() <= 4095, "1 to 4095 positions");
    require(!recipe.tracks.empty() && recipe.tracks.size() <= 256, "1 to 256 tracks");
    require(recipe.speed_multiplier >= 1 && recipe.speed_multiplier <= 4, "speed multiplier 1 to 4");
    require(recipe.instruments.size() <= 255 && recipe.subsongs.size() <= 255, "too many instruments or subsongs");

    // Built before the header, because the header holds the offset of the names, which depends on
    // the body's size.
    Bytes body;  // everything after the header, up to the names
    for (uint16_t start : recipe.subsongs) put16(body, start);
    for (const PositionRecipe& p : recipe.positions)
        for (int c = 0; c < channels; ++c) {
            const auto ch = static_cast<size_t>(c);
            body.push_back(ch < p.tracks.size() ? p.tracks[ch] : 0);
            body.push_back(static_cast<uint8_t>(ch < p.transposes.size() ? p.transposes[ch] : 0));
        }
    for (const auto& track : recipe.tracks) {
        require(track.size() <= recipe.track_length, "a track has more rows than the track length");
        for (int row = 0; row < recipe.track_length; ++row) {
            if (recipe.classic) put_classic_step(body, row_of(track, row));
            else put_extended_step(body, row_of(track, row));
        }
    }
    for (const InstrumentRecipe& ins : recipe.instruments) {
        const Bytes h = instrument_header(ins);
        body.insert(body.end(), h.begin(), h.end());
        for (const ProgramRecipe& e : ins.program) {
            if (recipe.classic) put_classic_entry(body, e);
            else put_extended_entry(body, e);
        }
    }

    const uint32_t header_size = recipe.classic ? 14 : 16;
    const uint32_t name_offset = header_size + static_cast<uint32_t>(body.size());
    require(name_offset <= 0xFFFF, "the names must start within the first 64 KiB");
    const auto position_count = static_cast<uint32_t>(recipe.positions.size());

    Bytes image;
    image.push_back(recipe.classic ? 'K' : 'Z');
    image.push_back(recipe.classic ? 'R' : 'E');
    image.push_back(recipe.classic ? 'O' : 'M');
    image.push_back(recipe.version);
    put16(image, name_offset);
    image.push_back(speed_and_count_byte(recipe));
    image.push_back(static_cast<uint8_t>(position_count));
    if (recipe.classic) {
        put16(image, recipe.restart_position);
    } else {
        // The channel count above 4 shares this byte with the top two bits of the restart
        // position: 6 channels and restart 300 give 0x09, then 0x2C.
        image.push_back(static_cast<uint8_t>((channels - 4) << 2 | (recipe.restart_position >> 8 & 3)));
        image.push_back(static_cast<uint8_t>(recipe.restart_position));
    }
    image.push_back(recipe.track_length);
    // Stored less one, so that 256 tracks fit in a byte; this is why at least one track is
    // required.
    image.push_back(static_cast<uint8_t>(recipe.tracks.size() - 1));
    image.push_back(static_cast<uint8_t>(recipe.instruments.size()));
    image.push_back(static_cast<uint8_t>(recipe.subsongs.size()));
    if (!recipe.classic) {
        image.push_back(recipe.gain);
        image.push_back(recipe.stereo_mode);
    }
    image.insert(image.end(), body.begin(), body.end());
    put_name(image, recipe.name);
    // One name for each instrument, in order, even when empty: leaving one out would shift the
    // later names to the wrong instruments.
    for (const InstrumentRecipe& ins : recipe.instruments) put_name(image, ins.name);
    return image;
}

OpenTune open_recipe(const TuneRecipe& recipe, uint32_t frequency, int32_t stereo_mode) {
    return play(open_image(build_image(recipe), stereo_mode), frequency);
}

}  // namespace zemplay::test
