// One piece of music written as a classic image and as an extended image with
// the same notes, instruments, effects, stereo and gain must sound the same:
// both readers feed one engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "tune_fixture.h"

namespace zemplay {
namespace {

using test::Bytes;
using test::InstrumentRecipe;
using test::PositionRecipe;
using test::StepRecipe;
using test::TuneRecipe;

// Three tracks: a lead with slides and a tone portamento, a bass, a drum.
// Only the first effect slot, which both formats hold.
std::vector<std::vector<StepRecipe>> tracks() {
    std::vector<std::vector<StepRecipe>> t(4, std::vector<StepRecipe>(16));
    t[1][0] = {25, 1, 0xF, 4};      // tempo 4
    t[1][4] = {29, 1, 0x1, 3};      // portamento up
    t[1][8] = {32, 0, 0x3, 12};     // tone portamento toward note 32
    t[1][12] = {37, 1, 0xC, 0x30};  // volume
    t[1][14] = {0, 0, 0xA, 0x02};   // volume slide down
    t[2][0] = {13, 2, 0x7, 0x90};   // pan
    t[2][8] = {20, 2, 0xE, 0x12};   // fine slide down
    t[3][0] = {40, 3, 0x0, 0};
    t[3][4] = {40, 3, 0x4, 0x50};   // filter override
    t[3][8] = {40, 3, 0xE, 0xC2};   // note cut
    t[3][12] = {40, 3, 0x9, 0x40};  // square position
    return t;
}

std::vector<InstrumentRecipe> instruments() {
    // Sawtooth lead with vibrato and a pitch-slide program.
    InstrumentRecipe lead;
    lead.name = "lead";
    lead.volume = 48;
    lead.wave_length = 3;
    lead.attack_frames = 4, lead.attack_volume = 64;
    lead.decay_frames = 10, lead.decay_volume = 40;
    lead.sustain_frames = 20;
    lead.release_frames = 20;
    lead.vibrato_delay = 6, lead.vibrato_depth = 4, lead.vibrato_speed = 5;
    lead.program_speed = 2;
    lead.program = {{.waveform = 2, .command = 1, .param = 3},
                    {.note = 13, .command = 2, .param = 2, .command2 = 12, .param2 = 100},
                    {.command = 5, .param = 1}};
    // Square bass with a pulse-width sweep and a filter sweep.
    InstrumentRecipe bass;
    bass.name = "bass";
    bass.volume = 64;
    bass.wave_length = 2;
    bass.filter_speed = 2;
    bass.attack_frames = 1, bass.attack_volume = 64;
    bass.sustain_frames = 40;
    bass.filter_lower = 10, bass.filter_upper = 50;
    bass.square_lower = 30, bass.square_upper = 200, bass.square_speed = 2;
    bass.program_speed = 1;
    bass.program = {{.waveform = 3, .command = 3, .param = 64, .command2 = 4, .param2 = 0x11},
                    {.command = 15, .param = 2}};
    // Noise drum with a hard cut, falling through the square after a few frames.
    InstrumentRecipe drum;
    drum.name = "drum";
    drum.volume = 64;
    drum.wave_length = 5;
    drum.attack_frames = 1, drum.attack_volume = 64;
    drum.decay_frames = 6, drum.decay_volume = 0;
    drum.hard_cut_release = true, drum.hard_cut_frames = 2;
    drum.program_speed = 0;
    drum.program = {{.note = 50, .waveform = 4, .fixed = true, .command = 12, .param = 144},
                    {.waveform = 3, .command = 0, .param = 20, .command2 = 12, .param2 = 60},
                    {.command = 4}};
    return {lead, bass, drum};
}

TuneRecipe music(bool classic) {
    TuneRecipe recipe;
    recipe.classic = classic;
    recipe.version = classic ? 1 : 0;
    recipe.name = "same music";
    recipe.track_length = 16;
    recipe.positions = {PositionRecipe{{1, 2, 0, 3}, {}}, PositionRecipe{{1, 2, 3, 0}, {5, 0, 0, 0}}};
    recipe.tracks = tracks();
    recipe.instruments = instruments();
    return recipe;
}

Bytes render(const test::TempDir& dir, const Bytes& image, const std::string& options) {
    test::write_file(dir.file("t.img"), image);
    const std::string cmd = "'" ZEMPLAY_BINARY "' -t '" + dir.file("t.img") + "' -l 8 " + options + " '" +
                            dir.file("out.wav") + "' >/dev/null";
    EXPECT_EQ(test::run_command(cmd), 0) << cmd;
    return test::read_file(dir.file("out.wav"));
}

TEST(ClassicImages, SoundLikeTheSameMusicInTheExtendedFormat) {
    test::TempDir dir;
    // Stereo mode 2 gives a classic tune gain 76 %, mode 4 full gain.
    struct Case { int stereo; uint8_t gain; };
    for (const Case c : {Case{2, 76}, Case{4, 100}, Case{0, 71}}) {
        TuneRecipe extended = music(false);
        extended.stereo_mode = static_cast<uint8_t>(c.stereo);
        extended.gain = c.gain;
        const Bytes classic_wav = render(dir, test::build_image(music(true)), "--stereo " + std::to_string(c.stereo));
        const Bytes extended_wav = render(dir, test::build_image(extended), "");
        ASSERT_EQ(classic_wav.size(), 44u + 400 * 882 * 4);
        EXPECT_TRUE(classic_wav == extended_wav) << "stereo mode " << c.stereo;
        // Not silence: the comparison would be empty otherwise.
        const Bytes silence(882 * 4 * 50, 0);
        EXPECT_NE(test::crc32(classic_wav.data() + 44, silence.size()), test::crc32(silence.data(), silence.size()));
    }
}

}  // namespace
}  // namespace zemplay
