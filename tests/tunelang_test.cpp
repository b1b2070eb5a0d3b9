// The tune language: what a source means, errors that name their line, and
// print/compile round trips over built and reference tunes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tune/tune_open.h"
#include "tune/tune_writer.h"
#include "tunelang/tune_source.h"
#include "test_util.h"
#include "zemc_song_compare.h"

namespace zemplay {
namespace {

// A source that uses every construct of the language.
const char* const full_source = R"(; a comment line
name "All \"the\" parts\x7F"
version 1
channels 5
speed 2
rows 8
gain 42
stereo 3
restart second
subsong 1
subsong second

instrument 1 lead "Lead"   ; a comment after the header
  volume 40
  wave 16
  envelope 2 64  10 48  20  30 0
  filter 10 40 5
  square 8 28 3
  vibrato 16 6 3
  hardcut 2 release
  program_speed 2
  00: +0   sqr  width 16   sweep 0x11
  01: +12  ---  up 3       down 4
  02: =C-4 saw  ringtri +7 ringsaw =E-5
  --  noi  pan -48  pvol 32
  =-- tri  cvol 64  vol 10
  +62 ---  6 200    speed 4
  --  ---  ringsaw off  jump 1
end

instrument 3 kick
  program_speed 1
  00: =A-3 tri down 50
end

track 1
  00: C-3 lead C40 7F0
  01: ---
  02: D#4 3
  03: B-5 .. 308
  04: --- .. ... F06
  05: C-6 1 E44 ...
end

track 0
  C-1 kick
end

positions
  0 1 1+12 1-5 0
  second: 1 0 0 0 0
  02: 0 0 0 0 1+127
end
)";

struct Compiled {
    CompiledSource result;
    explicit Compiled(const std::string& text, const std::string& file = "test.zem")
        : result(compile_tune_source(text, file)) {}
    ~Compiled() { release_song(result.song); }
    const Song& tune() const { return *result.song; }
};

std::string all_errors(const CompiledSource& c) {
    std::string out;
    for (const std::string& e : c.errors) out += e + "\n";
    return out;
}

TEST(TuneLanguage, SourceMeansWhatItSays) {
    Compiled c(full_source);
    ASSERT_NE(c.result.song, nullptr) << all_errors(c.result);
    const Song& t = c.tune();
    EXPECT_STREQ(t.name, "All \"the\" parts\x7F");
    EXPECT_EQ(t.version, 1);
    EXPECT_EQ(t.channel_count, 5);
    EXPECT_EQ(t.speed_multiplier, 2);
    EXPECT_EQ(t.track_length, 8);
    EXPECT_EQ(t.mix_gain, 107);
    EXPECT_EQ(t.channel_pan[1], 225);
    EXPECT_EQ(t.restart_position, 1);
    ASSERT_EQ(t.subsong_count, 2);
    EXPECT_EQ(t.subsong_positions[1], 1);
    EXPECT_EQ(t.position_count, 3);
    EXPECT_EQ(t.positions[0].transpose[2], 12);
    EXPECT_EQ(t.positions[0].transpose[3], -5);
    EXPECT_EQ(t.positions[2].transpose[4], 127);
    EXPECT_EQ(t.track_count, 1);
    EXPECT_EQ(t.instrument_count, 3);

    const Instrument& lead = t.instruments[1];
    EXPECT_STREQ(lead.name, "Lead");
    EXPECT_EQ(lead.wave_length, 2);
    EXPECT_EQ(lead.envelope.sustain_frames, 20);
    EXPECT_EQ(lead.filter_speed, 5);
    EXPECT_EQ(lead.hard_cut_frames, 2);
    EXPECT_EQ(lead.hard_cut_release, 1);
    ASSERT_EQ(lead.program_length, 7);
    const ProgramEntry* p = lead.program;
    EXPECT_EQ(p[0].note, 1);
    EXPECT_EQ(p[0].waveform, 3);
    EXPECT_EQ(p[0].param[1], 0x11);
    EXPECT_EQ(p[1].note, 13);
    EXPECT_EQ(p[1].waveform, 0);
    EXPECT_EQ(p[1].command[1], 2);
    EXPECT_EQ(p[2].fixed, 1);
    EXPECT_EQ(p[2].note, 37);
    EXPECT_EQ(p[2].param[0], 129 + 7);
    EXPECT_EQ(p[2].command[1], 8);
    EXPECT_EQ(p[2].param[1], 53);
    EXPECT_EQ(p[3].param[0], 256 - 48);
    EXPECT_EQ(p[3].param[1], 80 + 32);
    EXPECT_EQ(p[4].fixed, 1);
    EXPECT_EQ(p[4].note, 0);
    EXPECT_EQ(p[4].param[0], 160 + 64);
    EXPECT_EQ(p[5].note, 63);
    EXPECT_EQ(p[5].command[0], 6);
    EXPECT_EQ(p[6].param[0], 0);
    EXPECT_EQ(p[6].command[1], 5);

    EXPECT_EQ(t.instruments[2].volume, 0);  // a number nobody defined: a silent instrument
    EXPECT_EQ(t.instruments[3].volume, 64);

    const Step* row = t.tracks[1];
    EXPECT_EQ(row[0].note, 25);
    EXPECT_EQ(row[0].instrument, 1);
    EXPECT_EQ(row[0].effect, 12);
    EXPECT_EQ(row[0].effect_param, 0x40);
    EXPECT_EQ(row[0].effect2, 7);
    EXPECT_EQ(row[0].effect2_param, 0xF0);
    EXPECT_EQ(row[2].note, 40);
    EXPECT_EQ(row[2].instrument, 3);
    EXPECT_EQ(row[3].note, 60);
    EXPECT_EQ(row[3].instrument, 0);
    EXPECT_EQ(row[4].effect2, 15);
    EXPECT_EQ(row[5].note, 61);
    EXPECT_EQ(t.tracks[0][0].instrument, 3);
}

// Printing a tune and compiling the print gives the same tune, and the
// writer makes the same image of both.
void expect_print_round_trip(const Song& tune, uint32_t size) {
    const std::string text = print_tune_source(tune, size);
    Compiled again(text, "printed.zem");
    ASSERT_NE(again.result.song, nullptr) << all_errors(again.result) << text;
    EXPECT_EQ(test::song_difference(tune, again.tune()), "");
    EXPECT_EQ(again.result.image_size, size);
    std::vector<uint8_t> a, b;
    std::string error;
    ASSERT_TRUE(write_extended_image(tune, size, a, error)) << error;
    ASSERT_TRUE(write_extended_image(again.tune(), size, b, error)) << error;
    EXPECT_EQ(a, b);
}

TEST(TuneLanguage, PrintThenCompileGivesTheSameTune) {
    Compiled c(full_source);
    ASSERT_NE(c.result.song, nullptr) << all_errors(c.result);
    expect_print_round_trip(c.tune(), 0);
    expect_print_round_trip(c.tune(), 4000);
}

TEST(TuneLanguage, ReferenceTunesSurviveDecompiling) {
    const std::filesystem::path dir = ZEMC_REFERENCE_TUNES;
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no reference tunes at " << dir;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().string());
        const std::vector<uint8_t> image = test::read_bytes(entry.path().string());
        test::SongPtr tune = test::open_image(image);
        ASSERT_NE(tune, nullptr);
        std::vector<uint8_t> unused;
        std::string error;
        if (write_extended_image(*tune, 0, unused, error)) {  // classic tunes with note 63 cannot be
            expect_print_round_trip(*tune, 0);
            ++count;
        }
    }
    EXPECT_GT(count, 30);
}

TEST(BuiltinTune, SourceCompilesToTheCommittedImage) {
    const std::string source = test::read_text(ZEMC_SOURCE_DIR "/tunes/builtin.zem");
    const std::vector<uint8_t> committed = test::read_bytes(ZEMC_SOURCE_DIR "/tunes/builtin.img");
    ASSERT_EQ(committed.size(), embedded_tune_length);
    Compiled c(source, "builtin.zem");
    ASSERT_NE(c.result.song, nullptr) << all_errors(c.result);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(write_extended_image(c.tune(), c.result.image_size, image, error)) << error;
    EXPECT_EQ(image, committed) << "tunes/builtin.img is out of date: compile tunes/builtin.zem with zemc";
    expect_print_round_trip(c.tune(), c.result.image_size);
}

TEST(BuiltinTune, EmbeddedImageOpensAsTheComposition) {
    test::SongPtr tune = test::open_builtin();
    ASSERT_NE(tune, nullptr);
    EXPECT_EQ(embedded_tune_image()[3], 0);  // version 0
    EXPECT_GE(tune->channel_count, 8);
    EXPECT_GT(tune->stereo_mode, 0);
    // At least 150 seconds before the song wraps: positions x rows x 6 frames at 50 a second.
    EXPECT_GE(tune->position_count * tune->track_length * 6 / 50, 150);
}

TEST(TuneLanguage, ErrorsNameTheLineAndTheProblem) {
    const std::string head = "channels 4\nrows 4\n";  // lines 1 and 2
    const struct {
        std::string body;  // starts on line 3
        std::string error;
    } cases[] = {
        {"track 1\n  C-3 bas\nend\npositions\n 1 0 0 0\nend\n", "test.zem:4: error: unknown instrument 'bas'"},
        {"track 1\n  H-3\nend\n", "test.zem:4: error: 'H-3' is not a note"},
        {"track 1\n  D-6\nend\n", "test.zem:4: error: note D-6 (63) cannot be stored"},
        {"track 1\n  C-3 .. C4\nend\n", "test.zem:4: error: 'C4' is not an effect"},
        {"track 1\n ---\n ---\n ---\n ---\n ---\nend\n", "test.zem:8: error: track 1 has a row 04 past its end"},
        {"track 1\n 00: ---\n 02: ---\n 01: ---\nend\n", "test.zem:6: error: row 01 comes after row 02"},
        {"instrument 1\n 00: +0 sqr\n 02: +1 sqr\nend\n", "test.zem:5: error: entry number 02 stands where entry 1 is"},
        {"positions\n 1 0 0\nend\n", "test.zem:4: error: this position names 3 tracks for 4 channels"},
        {"positions\n 1 0 0 0+200\nend\n", "test.zem:4: error: a transpose must be -128 to 127"},
        {"restart chorus\npositions\n 0 0 0 0\nend\n", "test.zem:3: error: unknown position label 'chorus'"},
        {"subsong 5\npositions\n 0 0 0 0\nend\n", "test.zem:3: error: a position must be 0 to 0, not 5"},
        {"tempo 6\n", "test.zem:3: error: unknown keyword 'tempo'"},
        {"channels 8\n", "test.zem:3: error: 'channels' was already given on line 1"},
        {"stereo 5\n", "test.zem:3: error: stereo must be 0 to 4, not 5"},
        {"instrument 1\n wave 12\nend\n", "test.zem:4: error: wave length must be 4, 8, 16, 32, 64 or 128"},
        {"instrument 1\n filter 1 64 0\nend\n", "test.zem:4: error: filter value must be 0 to 63, not 64"},
        {"instrument 1\n 00: +0 sqr wobble 3\nend\n", "test.zem:4: error: unknown program command 'wobble'"},
        {"instrument 1\n 00: +0 sqr width\nend\n", "test.zem:4: error: the command 'width' needs a parameter"},
        {"instrument 1\n 00: +0 bzz\nend\n", "test.zem:4: error: unknown waveform 'bzz'"},
        {"instrument 1\n 00: +63 sqr\nend\n", "test.zem:4: error: a program note offset must be 0 to 62"},
        {"instrument 1\nend\ninstrument 1\nend\n", "test.zem:5: error: instrument 1 was already defined on line 3"},
        {"instrument 65\nend\n", "test.zem:3: error: an instrument number must be 1 to 64"},
        {"name \"open\n", "test.zem:3: error: a string has no closing quote"},
        {"track 2\n", "test.zem:3: error: track 2 (opened on line 3) has no 'end'"},
        {"tracks 1\ntrack 2\nend\n", "test.zem:4: error: track 2 is above 'tracks 1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Compiled compiled(head + c.body);
        EXPECT_EQ(compiled.result.song, nullptr);
        const std::string errors = all_errors(compiled.result);
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
    }
}

TEST(TuneLanguage, ASourceWithoutPositionsIsRefused) {
    Compiled c("channels 4\n");
    EXPECT_EQ(c.result.song, nullptr);
    EXPECT_NE(all_errors(c.result).find("the tune has no positions"), std::string::npos);
}

}  // namespace
}  // namespace zemplay
