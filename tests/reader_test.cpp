// The two image readers: byte decodings, the checks a bad image fails, and
// what a good image becomes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "image_builder.h"
#include "synth/tables.h"
#include "test_util.h"
#include "tune/tune_open.h"

namespace zemplay {
namespace {

using test::Bytes;
using test::ClassicImage;
using test::ExtendedImage;
using test::RawInstrument;

using test::SongPtr;

// open() leaves any refusal lines in `printed`, so a test can show them when its song is null.
// build_tables() runs once before the first test of the suite, not before each test.
class Readers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { build_tables(); }

    // Opens an image; `printed` gets the lines the player shows for a
    // refusal (the readers themselves print nothing, which is checked too).
    SongPtr open(const Bytes& image, int32_t stereo_mode = 2) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        SongPtr song = test::open_image_reporting(image, printed, stereo_mode);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // A null song must come with at least one printed line and a song with none. A failed
        // EXPECT does not stop the test, so callers still need their own ASSERT_TRUE before they
        // read through the pointer.
        EXPECT_EQ(song != nullptr, printed.empty());
        return song;
    }
    std::string printed;
};

// Overwrites just the listed bytes of a default instrument header: {1, 0x0A} sets header[1] to 10.
// Nothing checks `at`, so each offset must lie inside the header.
RawInstrument instrument_with_header_bytes(std::initializer_list<std::pair<int, uint8_t>> bytes) {
    RawInstrument ins;
    for (auto [at, value] : bytes) ins.header[at] = value;
    return ins;
}

TEST_F(Readers, ExtendedStepsShortcutAndFullSteps) {
    ExtendedImage x;
    x.track_length = 4;
    // 0x3F in place of a note is a whole empty step, while the full step takes five bytes: 1 + 1 +
    // 5 + 1 = 8. Its 0xC3 holds both effects, 12 in the high four bits and 3 in the low, and their
    // parameters 0x20 and 0x0F follow.
    x.track_bytes = {0x3F, 0x3F, 0x18, 0x05, 0xC3, 0x20, 0x0F, 0x3F};  // 8 bytes for 4 steps
    SongPtr t = open(x.build());
    ASSERT_TRUE(t) << printed;
    const Step& s = t->tracks[0][2];
    EXPECT_EQ(s.note, 24);
    EXPECT_EQ(s.instrument, 5);
    EXPECT_EQ(s.effect, 12);
    EXPECT_EQ(s.effect_param, 32);
    EXPECT_EQ(s.effect2, 3);
    EXPECT_EQ(s.effect2_param, 15);
    EXPECT_EQ(t->tracks[0][1].note, 0);
    EXPECT_EQ(t->tracks[0][3].effect2_param, 0);
}

TEST_F(Readers, ExtendedTrackZeroNotStored) {
    ExtendedImage x;
    x.track0_stored = false;
    x.track_count = 0;
    x.track_length = 64;
    x.track_bytes = {};  // builder stores nothing for track 0 either way
    SongPtr t = open(x.build());
    ASSERT_TRUE(t) << printed;
    for (const Step& s : t->tracks[0]) EXPECT_EQ(s.note | s.instrument | s.effect | s.effect_param, 0);
}

TEST_F(Readers, ExtendedInstrumentAndProgramDecoding) {
    ExtendedImage x;
    RawInstrument ins = instrument_with_header_bytes(
        {{0, 40}, {1, 0xFB}, {2, 3}, {3, 64}, {4, 5}, {5, 32}, {6, 7}, {7, 8}, {8, 9}, {12, 0x85}, {13, 11},
         {14, 0xD7}, {15, 12}, {16, 13}, {17, 14}, {18, 15}, {19, 0xFF}, {20, 16}});
    // Two entries of five bytes. In the first, the low four bits of 0xF3 are command 3, 0xCA is 1
    // 1001 010 with command 9 and waveform 2, and 0x58 is 0 1 011000 with the fixed flag and note
    // 24.
    ins.program = {0xF3, 0xCA, 0x58, 0x10, 0x20, 0x00, 0x07, 0x00, 0x00, 0x00};
    x.instruments = {ins};
    SongPtr t = open(x.build());
    ASSERT_TRUE(t) << printed;
    const Instrument& i = t->instruments[1];
    EXPECT_EQ(i.volume, 40);
    // 0xFB is 11111 011: the upper five bits give 31 and the lower three the wave length 3. The
    // top bit of byte 12, 0x85, adds 32 to make 63, and the rest of that byte is the 5 of
    // filter_lower.
    EXPECT_EQ(i.filter_speed, 63);  // bit 5 from byte 12, bits 4..0 from byte 1
    EXPECT_EQ(i.wave_length, 3);
    EXPECT_EQ(i.filter_lower, 5);
    EXPECT_EQ(i.filter_upper, 63);  // bits 7 and 6 of byte 19 are not part of it
    EXPECT_EQ(i.envelope.attack_frames, 3);
    EXPECT_EQ(i.envelope.attack_volume, 64);
    EXPECT_EQ(i.envelope.decay_frames, 5);
    EXPECT_EQ(i.envelope.decay_volume, 32);
    EXPECT_EQ(i.envelope.sustain_frames, 7);
    EXPECT_EQ(i.envelope.release_frames, 8);
    EXPECT_EQ(i.envelope.release_volume, 9);
    EXPECT_EQ(i.vibrato_delay, 11);
    EXPECT_EQ(i.hard_cut_release, 1);  // 0xD7: release bit, frames 5, depth 7
    EXPECT_EQ(i.hard_cut_frames, 5);
    EXPECT_EQ(i.vibrato_depth, 7);
    EXPECT_EQ(i.vibrato_speed, 12);
    EXPECT_EQ(i.square_lower, 13);
    EXPECT_EQ(i.square_upper, 14);
    EXPECT_EQ(i.square_speed, 15);
    EXPECT_EQ(i.program_speed, 16);
    ASSERT_EQ(i.program_length, 2);
    const ProgramEntry& e = i.program[0];
    EXPECT_EQ(e.command[0], 3);
    EXPECT_EQ(e.command[1], 9);
    EXPECT_EQ(e.waveform, 2);
    EXPECT_EQ(e.fixed, 1);
    EXPECT_EQ(e.note, 24);
    EXPECT_EQ(e.param[0], 16);
    EXPECT_EQ(e.param[1], 32);
    EXPECT_EQ(i.program[1].waveform, 0);  // waveform 7 names no waveform: kept as "keep current"
}

TEST_F(Readers, ExtendedProgramsOfSeveralInstrumentsFollowEachOther) {
    ExtendedImage x;
    RawInstrument a, b, c;
    a.program = {0, 0, 1, 0, 0};
    c.program = {0, 0, 2, 0, 0, 0, 0, 3, 0, 0};
    x.instruments = {a, b, c};
    SongPtr t = open(x.build());
    ASSERT_TRUE(t) << printed;
    EXPECT_EQ(t->instruments[1].program[0].note, 1);
    EXPECT_EQ(t->instruments[2].program_length, 0);
    EXPECT_EQ(t->instruments[3].program[0].note, 2);
    EXPECT_EQ(t->instruments[3].program[1].note, 3);
    // Programs lie in one array without gaps: the first instrument takes one entry and the second
    // none, so the third starts one entry after the first.
    EXPECT_EQ(t->instruments[3].program, t->instruments[1].program + 1);
}

TEST_F(Readers, ExtendedHeaderValues) {
    struct Case {
        uint8_t gain, stereo;
        int32_t caller_stereo, mix_gain, left, right;
    };
    // The gain is a percentage turned into 256ths with the fraction dropped: 42 * 256 / 100 =
    // 107.52 gives 107. In four of the five cases the caller asks for another stereo mode than the
    // image holds, and the image's mode must win.
    for (const Case c : {Case{42, 2, 2, 107, 64, 193}, Case{100, 4, 0, 256, 0, 255}, Case{255, 0, 4, 652, 128, 128},
                         Case{0, 1, 2, 0, 96, 160}, Case{100, 3, 2, 256, 32, 225}}) {
        ExtendedImage x;
        x.gain = c.gain;
        x.stereo = c.stereo;
        SongPtr t = open(x.build(), c.caller_stereo);
        ASSERT_TRUE(t) << printed;
        EXPECT_EQ(t->mix_gain, c.mix_gain) << "gain " << int(c.gain);
        EXPECT_EQ(t->stereo_mode, c.stereo);
        EXPECT_EQ(t->channel_pan[0], c.left);
        EXPECT_EQ(t->channel_pan[1], c.right);
    }
    ExtendedImage x;
    x.version = 1;
    // Both this field and the channel field are stored with an offset: 3 means a multiplier of 4,
    // and 12 means 16 channels.
    x.speed_bits = 3;
    x.channel_field = 12;
    x.positions = 45;
    x.restart = 1023;
    x.track_length = 7;
    x.track_count = 2;
    SongPtr t = open(x.build());
    ASSERT_TRUE(t) << printed;
    EXPECT_EQ(t->version, 1);
    EXPECT_EQ(t->speed_multiplier, 4);
    EXPECT_EQ(t->channel_count, 16);
    EXPECT_EQ(t->position_count, 45);
    EXPECT_EQ(t->restart_position, 44);  // 1023 is past the list
    EXPECT_EQ(t->track_length, 7);
    EXPECT_EQ(t->track_count, 2);
    EXPECT_TRUE(printed.empty());
}

TEST_F(Readers, ExtendedPositionsAndSubsongs) {
    ExtendedImage x;
    x.positions = 12;
    x.track_count = 3;
    // Each channel of a position is a pair of bytes, track and then transpose. The transpose is
    // signed: position 5 stores -5 as 251 and must read back as -5.
    for (int p = 0; p < 12; ++p)
        for (int c = 0; c < 4; ++c) x.position_bytes.insert(x.position_bytes.end(), {uint8_t(c), uint8_t(-p)});
    x.subsongs = {300, 11, 12, 65535};
    SongPtr t = open(x.build());
    ASSERT_TRUE(t) << printed;
    EXPECT_EQ(t->positions[5].track[3], 3);
    EXPECT_EQ(t->positions[5].transpose[3], -5);
    // Starts outside the position list would have playback read past it.
    EXPECT_EQ(t->subsong_positions[0], 0);
    // 11 is the last of the 12 positions and is kept, while 12 is already one too many and becomes
    // 0.
    EXPECT_EQ(t->subsong_positions[1], 11);
    EXPECT_EQ(t->subsong_positions[2], 0);
    EXPECT_EQ(t->subsong_positions[3], 0);
}

TEST_F(Readers, ClampedInstrumentValues) {
    struct Case { uint8_t header_byte1, program_byte1, wave_length, waveform; };
    // Wave lengths above 5 are cut to 5, but waveforms above 4 become 0 instead of 4. The last
    // case shows that values in range pass unchanged.
    for (const Case c : {Case{6, 5, 5, 0}, Case{7, 6, 5, 0}, Case{5, 7, 5, 0}, Case{2, 4, 2, 4}}) {
        ExtendedImage x;
        RawInstrument ins = instrument_with_header_bytes({{1, c.header_byte1}});
        ins.program = {0, c.program_byte1, 0, 0, 0};
        x.instruments = {ins};
        SongPtr t = open(x.build());
        ASSERT_TRUE(t) << printed;
        EXPECT_EQ(t->instruments[1].wave_length, c.wave_length);
        EXPECT_EQ(t->instruments[1].program[0].waveform, c.waveform);
    }
}

TEST_F(Readers, Names) {
    // A name that is cut to 127 characters must still be skipped up to its terminator, or its
    // remainder would be read as the next name. The third case checks this with "c" behind the
    // long name.
    const std::string long_name(300, 'x');
    struct Case {
        const char* what;
        test::Bytes names;
        int name_offset;  // -1: after the instruments; -2: past the end
        int instruments;
        std::vector<std::string> expected;  // tune name, then instrument names
    };
    const Case cases[] = {
        {"all present", test::names_of({"song", "a", "b"}), -1, 2, {"song", "a", "b"}},
        {"tune name cut to 127", test::names_of({long_name, "a"}), -1, 1, {std::string(127, 'x'), "a"}},
        {"instrument name cut to 127", test::names_of({"s", "a", long_name, "c"}), -1, 3,
         {"s", "a", std::string(127, 'x'), "c"}},
        {"names end after the second of five", test::names_of({"s", "a", "b"}), -1, 5, {"s", "a", "b", "", "", ""}},
        {"last name unterminated", Bytes{'s', 0, 'a', 'b'}, -1, 3, {"s", "ab", "", ""}},
        {"offset past the end", test::names_of({"s", "a"}), -2, 1, {"", ""}},
        {"no names at all", Bytes{}, -1, 2, {"", "", ""}},
    };
    for (const Case& c : cases) {
        ExtendedImage x;
        x.instruments.resize(c.instruments);
        x.names = c.names;
        // Running out of names, or an offset beyond the image, is no reason to refuse it: the
        // names that are left come out empty.
        x.name_offset = c.name_offset == -2 ? 65535 : c.name_offset;
        SongPtr t = open(x.build());
        ASSERT_TRUE(t) << c.what << ": " << printed;
        EXPECT_EQ(t->name, c.expected[0]) << c.what;
        for (int i = 1; i <= c.instruments; ++i) EXPECT_EQ(t->instruments[i].name, c.expected[i]) << c.what << " " << i;
    }
}

TEST_F(Readers, ClassicDecodings) {
    ClassicImage k;
    k.track_length = 2;
    // Three bytes a step. 0x61 is 011000 01, note 24 and the top two bits of the instrument; 0xA3
    // adds the other four, 16 + 10 = 26, and effect 3; 0x07 is the parameter.
    k.track_bytes = {0x61, 0xA3, 0x07, 0xFF, 0xFF, 0xFF};
    RawInstrument ins = instrument_with_header_bytes({{1, 0x0A}});
    // Four bytes an entry here. 0xF9 is 111 110 01: code 7 for command 1, code 6 for command 0,
    // and the upper two bits of the waveform. 0x5C is 0 1 011100: the waveform's lowest bit,
    // making 2, then the fixed flag and note 28.
    ins.program = {0xF9, 0x5C, 0x20, 0x40, 0x10, 0x00, 0x3F, 0x3F};
    k.instruments = {ins};
    SongPtr t = open(k.build());
    ASSERT_TRUE(t) << printed;
    const Step& s = t->tracks[0][0];
    EXPECT_EQ(s.note, 24);
    EXPECT_EQ(s.instrument, 26);
    EXPECT_EQ(s.effect, 3);
    EXPECT_EQ(s.effect_param, 7);
    EXPECT_EQ(s.effect2, 0);
    EXPECT_EQ(s.effect2_param, 0);
    EXPECT_EQ(t->tracks[0][1].note, 63);
    EXPECT_EQ(t->tracks[0][1].instrument, 63);
    EXPECT_EQ(t->channel_count, 4);
    EXPECT_EQ(t->version, 0);
    const ProgramEntry& e = t->instruments[1].program[0];
    EXPECT_EQ(e.command[1], 15);  // code 7
    EXPECT_EQ(e.command[0], 12);  // code 6
    EXPECT_EQ(e.waveform, 2);
    EXPECT_EQ(e.fixed, 1);
    EXPECT_EQ(e.note, 28);
    EXPECT_EQ(e.param[0], 32);
    EXPECT_EQ(e.param[1], 64);
    EXPECT_EQ(t->instruments[1].wave_length, 2);
    EXPECT_EQ(t->instruments[1].filter_speed, 1);
}

TEST_F(Readers, ClassicSweepSwitchParametersByVersion) {
    struct Case { uint8_t version; uint8_t param0, param1; };
    // Command 0 is code 4 (sweep switches), command 1 code 0: only command 4's parameter is cut, and only in version 0.
    for (const Case c : {Case{0, 15, 63}, Case{1, 63, 63}, Case{2, 63, 63}}) {
        ClassicImage k;
        k.version = c.version;
        RawInstrument ins;
        ins.program = {0x10, 0x00, 0x3F, 0x3F, 0x90, 0x00, 0x2A, 0x2A};  // second entry: code 4 in both
        k.instruments = {ins};
        SongPtr t = open(k.build());
        ASSERT_TRUE(t) << printed;
        const ProgramEntry* p = t->instruments[1].program;
        EXPECT_EQ(p[0].param[0], c.param0) << "version " << int(c.version);
        EXPECT_EQ(p[0].param[1], c.param1) << "version " << int(c.version);
        // 0x90 is 100 100 00, code 4 for both commands, so version 0 keeps the low four bits of
        // both parameters: 0x2A becomes 0x0A.
        EXPECT_EQ(p[1].param[0], c.version == 0 ? 0x0A : 0x2A);
        EXPECT_EQ(p[1].param[1], c.version == 0 ? 0x0A : 0x2A);
    }
}

TEST_F(Readers, ClassicStereoGainRestartAndSubsongs) {
    struct Case { int32_t stereo, left, right, gain; };
    // A classic song takes its stereo mode from the caller, unlike an extended one. The image is
    // the same in all five cases, so the gain follows from the mode alone.
    for (const Case c : {Case{0, 128, 128, 181}, Case{1, 96, 160, 184}, Case{2, 64, 193, 194}, Case{3, 32, 225, 217},
                         Case{4, 0, 255, 256}}) {
        SongPtr t = open(ClassicImage{}.build(), c.stereo);
        ASSERT_TRUE(t) << printed;
        EXPECT_EQ(t->stereo_mode, c.stereo);
        EXPECT_EQ(t->channel_pan[0], c.left);
        EXPECT_EQ(t->channel_pan[1], c.right);
        EXPECT_EQ(t->mix_gain, c.gain);
    }
    ClassicImage k;
    k.positions = 20;
    k.restart = 500;
    // With 20 positions, 19 is the last valid start. A subsong start past it falls back to 0,
    // whereas the restart position of 500 is clamped to 19.
    k.subsongs = {300, 11, 19, 20};
    SongPtr t = open(k.build());
    ASSERT_TRUE(t) << printed;
    EXPECT_EQ(t->restart_position, 19);
    EXPECT_EQ(t->subsong_positions[0], 0);
    EXPECT_EQ(t->subsong_positions[1], 11);
    EXPECT_EQ(t->subsong_positions[2], 19);
    EXPECT_EQ(t->subsong_positions[3], 0);
}

// Images that a reader refuses, and the lines the player prints for them,
// are in the table of malformed_test.cpp.
TEST_F(Readers, ClassicTrackZeroNotStored) {
    ClassicImage k;
    k.track0_stored = false;
    k.positions = 2;
    k.track_length = 4;
    k.track_count = 1;
    // Four steps of three bytes for track 1, and nothing for track 0. A reader that took these
    // bytes for track 0 would put the note into tracks[0][0].
    k.track_bytes = Bytes(12, 0);
    k.track_bytes[0] = 0x04;  // track 1, step 0: note 1
    SongPtr t = open(k.build());
    ASSERT_TRUE(t) << printed;
    EXPECT_EQ(t->tracks[1][0].note, 1);
    EXPECT_EQ(t->tracks[0][0].note, 0);
}

// Inherits open() and the table setup, but is a suite of its own, so build_tables() runs for it as
// well.
class Subsongs : public Readers {};

TEST_F(Subsongs, SelectionAndRefusal) {
    ExtendedImage x;
    x.positions = 8;
    x.subsongs = {3, 5};
    test::OpenTune t = test::play(open(x.build()));
    ASSERT_TRUE(t) << printed;
    // Subsongs count from 1, and 0 is the song from its beginning, so 2 picks the second start in
    // the list.
    EXPECT_TRUE(select_subsong(*t.song, *t, 2));
    EXPECT_EQ(t->position, 5);
    EXPECT_TRUE(select_subsong(*t.song, *t, 1));
    EXPECT_EQ(t->position, 3);
    t->tempo = 3;  // as a tempo effect would
    t->step_index = 9;
    t->jump_pending = 1;
    EXPECT_TRUE(select_subsong(*t.song, *t, 0));
    EXPECT_EQ(t->position, 0);
    EXPECT_EQ(t->tempo, 6);
    EXPECT_EQ(t->tempo_wait, 0);
    EXPECT_EQ(t->step_index, 0);
    EXPECT_EQ(t->jump_pending, 0);
    EXPECT_EQ(t->position_pending, 1);

    // The selection above has just put the tempo back to 6. With 9 in its place, a refused call
    // that still reset the tempo would show up in the byte comparison.
    t->tempo = 9;
    Player* player = t.player.get();
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(player), reinterpret_cast<uint8_t*>(player + 1));
    EXPECT_FALSE(select_subsong(*t.song, *t, 3));
    EXPECT_EQ(std::memcmp(before.data(), player, sizeof(Player)), 0) << "a refused subsong leaves the player as it was";
}

TEST_F(Subsongs, PanningByStereoMode) {
    struct Case { uint8_t stereo; uint32_t left_pan, right_pan, outer_left, outer_right, inner_left, inner_right; };
    // The outer values belong to voices 0 and 3 of each group of four, the inner ones to voices 1
    // and 2. A centred pan gives 180 on both sides instead of half of 254, which keeps the power
    // about equal: 2 * 180 * 180 = 64800 against 254 * 254 = 64516.
    for (const Case c : {Case{0, 128, 128, 180, 180, 180, 180}, Case{4, 0, 255, 254, 0, 0, 254}}) {
        ExtendedImage x;
        x.stereo = c.stereo;
        test::OpenTune t = test::play(open(x.build()));
        ASSERT_TRUE(t) << printed;
        for (int i = 0; i < max_voices; ++i) {
            const bool left_hand = i % 4 == 0 || i % 4 == 3;
            const Voice& v = t->voices[i];
            EXPECT_EQ(v.pan, left_hand ? c.left_pan : c.right_pan) << "voice " << i;
            EXPECT_EQ(v.initial_pan, v.pan);
            EXPECT_EQ(v.pan_left, left_hand ? c.outer_left : c.inner_left) << "voice " << i;
            EXPECT_EQ(v.pan_right, left_hand ? c.outer_right : c.inner_right) << "voice " << i;
        }
    }
}

TEST_F(Subsongs, ResetVoiceState) {
    test::OpenTune t = test::play(open(ExtendedImage{}.build()));
    ASSERT_TRUE(t) << printed;
    // Voice 5 is a right-hand voice, as 5 % 4 is 1, which is why its pan is expected to be 193
    // below.
    Voice& v = t->voices[5];
    v.track_note = 30;
    v.filter_pos = 40;
    v.wave_buffer[100] = 9;
    v.ring_source = v.ring_buffer;
    v.channel_volume = 3;
    const Instrument* instrument = &t.song->instruments[0];
    v.instrument = instrument;
    reset_voices(*t);
    EXPECT_EQ(v.index, 5);
    EXPECT_EQ(v.enabled, 1);
    EXPECT_EQ(v.channel_volume, 64);
    EXPECT_EQ(v.held_transpose, 1000);
    // The step must not be zero: the mixer in reference_render.cpp divides by it for each voice of
    // the song, even a silent one.
    EXPECT_EQ(v.sample_step, 1u);
    EXPECT_EQ(v.noise_seed, 640);
    EXPECT_EQ(v.mix_source, v.wave_buffer);
    // That mixer ring modulates a voice whenever this pointer is set, so the reset has to clear
    // it.
    EXPECT_EQ(v.ring_source, nullptr);
    EXPECT_EQ(v.program, nullptr);
    EXPECT_EQ(v.track_note, 0);
    EXPECT_EQ(v.filter_pos, 0);
    EXPECT_EQ(v.wave_buffer[100], 0);
    EXPECT_EQ(v.instrument, instrument) << "the instrument survives a reset";
    EXPECT_EQ(v.pan, 193u) << "the reset leaves the pan alone";
}

}  // namespace
}  // namespace zemplay
