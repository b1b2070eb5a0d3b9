// Output rates from 8,000 to 192,000 Hz with every speed multiplier, and
// rendering lengths from 0 to the largest a WAV header can describe: block
// sizes, the samples written, the header's sizes, and the refusal one block
// past the limit.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/rates.h"
#include "engine/engine.h"
#include "synth/tables.h"
#include "test_util.h"
#include "tune/tune_open.h"
#include "tune_fixture.h"
#include "voice_bounds.h"
#include "zemplay/render/wav_output.h"

namespace zemplay {
namespace {

using test::Bytes;

// One note of a square wave at full volume, with the given speed multiplier.
Bytes tune_image(uint8_t speed_multiplier) {
    test::TuneRecipe recipe;
    recipe.name = "rates";
    recipe.stereo_mode = 2;
    recipe.speed_multiplier = speed_multiplier;
    recipe.tracks = {{test::note(49, 1)}};  // every channel plays track 0
    test::InstrumentRecipe square;
    square.name = "square";
    square.volume = 64;
    square.attack_frames = 1;
    square.attack_volume = 64;
    square.sustain_frames = 255;
    square.program = {{}, {.waveform = 3}};
    recipe.instruments = {square};
    return test::build_image(recipe);
}

uint32_t u32_at(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Exact text for `blocks` fiftieths of a second.
std::string seconds_text(uint64_t blocks) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64 ".%02" PRIu64, blocks / 50, blocks % 50 * 2);
    return text;
}

class RatesAndLengths : public ::testing::Test {
protected:
    static void SetUpTestSuite() { build_tables(); }

    static test::OpenTune open(uint8_t speed_multiplier, uint32_t rate) {
        test::OpenTune t = test::play(test::open_image(tune_image(speed_multiplier)), rate);
        EXPECT_TRUE(t);
        return t;
    }
};

TEST_F(RatesAndLengths, BlockSizeAtEveryRate) {
    test::OpenTune t = open(1, 44100);
    ASSERT_TRUE(t);
    for (uint8_t m = 1; m <= 4; ++m) {
        t.song->speed_multiplier = m;
        for (uint32_t rate = min_rate; rate <= max_rate; ++rate) {
            t->frequency = rate;
            const uint32_t frames = frames_per_render(*t.song, *t);
            // Whole slices of the fiftieth, never more than the fiftieth, and
            // never more than the largest block the WAV path holds.
            ASSERT_EQ(frames % m, 0u) << rate << " Hz x" << int(m);
            ASSERT_LE(frames, rate / 50) << rate << " Hz x" << int(m);
            ASSERT_GT(frames + m, rate / 50) << rate << " Hz x" << int(m);
            ASSERT_LE(frames, max_frames_per_block) << rate << " Hz x" << int(m);
        }
    }
}

TEST_F(RatesAndLengths, RenderedBlocksAreExactlyAsLongAsAnnounced) {
    // The ends of the range rate by rate, and steps of 997 Hz in between.
    std::vector<uint32_t> rates;
    for (uint32_t r = min_rate; r < min_rate + 200; ++r) rates.push_back(r);
    for (uint32_t r = min_rate + 200; r < max_rate - 200; r += 997) rates.push_back(r);
    for (uint32_t r = max_rate - 200; r <= max_rate; ++r) rates.push_back(r);
    for (uint8_t m = 1; m <= 4; ++m) {
        test::OpenTune t = open(m, min_rate);
        ASSERT_TRUE(t);
        for (uint32_t rate : rates) {
            t->frequency = rate;
            const uint32_t frames = frames_per_render(*t.song, *t);
            // A guard frame on either side of the block.
            std::vector<int16_t> samples(2 * (frames + 2), 0x5A5A);
            ASSERT_EQ(render_frame(*t.song, *t, samples.data() + 2, samples.data() + 3, 4), frames) << rate << " x" << int(m);
            ASSERT_EQ(samples[0], 0x5A5A) << rate << " x" << int(m);
            ASSERT_EQ(samples[1], 0x5A5A) << rate << " x" << int(m);
            ASSERT_EQ(samples[2 * frames + 2], 0x5A5A) << rate << " x" << int(m);
            ASSERT_EQ(samples[2 * frames + 3], 0x5A5A) << rate << " x" << int(m);
            const char* problem = test::voice_bounds_problem(*t.song, *t);
            ASSERT_EQ(problem, nullptr) << problem << " at " << rate << " x" << int(m);
        }
    }
}

TEST_F(RatesAndLengths, WavFileSizesMatchTheSamplesWritten) {
    test::TempDir dir;
    const std::string path = dir.file("out.wav");
    struct Case {
        uint32_t rate;
        uint8_t speed_multiplier;
        uint64_t blocks;
    };
    const Case cases[] = {{8000, 1, 0}, {8000, 3, 7},   {8001, 4, 7},    {11025, 3, 50},
                          {44100, 4, 0}, {44100, 3, 13}, {96001, 2, 5},  {191999, 3, 9}, {192000, 4, 11}};
    for (const Case& c : cases) {
        const Bytes image = tune_image(c.speed_multiplier);
        test::ApiTune tune(image, c.rate);
        ASSERT_TRUE(tune.player);
        const uint64_t frames = c.blocks * zemplay_player_block_frames(tune.player);
        const uint64_t data = frames * 4;
        ASSERT_TRUE(render_to_wav(tune.player, path.c_str(), frames)) << c.rate;
        const Bytes file = test::read_file(path);
        ASSERT_EQ(file.size(), ZEMPLAY_WAV_HEADER_SIZE + data) << c.rate << " Hz x" << int(c.speed_multiplier);
        EXPECT_EQ(u32_at(file, 4), data + 36) << c.rate;
        EXPECT_EQ(u32_at(file, 24), c.rate);
        EXPECT_EQ(u32_at(file, 28), c.rate * 4) << "bytes per second";
        EXPECT_EQ(u32_at(file, 40), data) << c.rate;
    }
}

TEST_F(RatesAndLengths, LargestRenderingStillFitsTheHeader) {
    // The header of the largest data size: the RIFF size just fits.
    Bytes header(ZEMPLAY_WAV_HEADER_SIZE);
    ASSERT_EQ(zemplay_wav_header(header.data(), max_rate, ZEMPLAY_WAV_MAX_FRAMES), ZEMPLAY_OK);
    EXPECT_EQ(u32_at(header, 4), 0xFFFFFFFFu - 3) << "the data's bytes are whole frames";
    EXPECT_EQ(u32_at(header, 28), max_rate * 4);
    EXPECT_EQ(u32_at(header, 40), uint32_t{ZEMPLAY_WAV_MAX_FRAMES} * 4);
}

// Through the command line: the largest length is taken (the rendering then
// fails at once on a device that is always full), one block more is refused
// as a usage error before anything is written.
TEST_F(RatesAndLengths, CommandLineRefusesOneBlockPastTheLargest) {
    test::TempDir dir;
    for (uint8_t m = 1; m <= 4; ++m) {
        const std::string tune = dir.file(std::string(1, static_cast<char>('0' + m)) + ".img");
        test::write_file(tune, tune_image(m));
        for (uint32_t rate : {min_rate, 44100u, 96000u, max_rate}) {
            test::OpenTune t = open(m, rate);
            ASSERT_TRUE(t);
            const uint64_t largest = ZEMPLAY_WAV_MAX_FRAMES / uint64_t{frames_per_render(*t.song, *t)};
            const std::string err = dir.file("err.txt");
            const std::string out_wav = dir.file("out.wav");
            auto run = [&](uint64_t blocks, const std::string& target) {
                std::ostringstream cmd;
                cmd << "'" ZEMPLAY_BINARY "' --tune '" << tune << "' --rate " << rate << " --seconds "
                    << seconds_text(blocks) << " '" << target << "' 2>'" << err << "' >/dev/null";
                return test::run_command(cmd.str());
            };
            auto error_text = [&] { return test::read_text(err); };

            EXPECT_EQ(run(largest, "/dev/full"), 1) << rate << " x" << int(m) << ": the largest length is taken";
            EXPECT_NE(error_text().find("cannot write"), std::string::npos) << error_text();
            EXPECT_EQ(run(largest + 1, out_wav), 2) << rate << " x" << int(m) << ": one block more is refused";
            EXPECT_NE(error_text().find("does not fit a WAV file"), std::string::npos) << error_text();
            EXPECT_FALSE(std::filesystem::exists(out_wav)) << "nothing written";
        }
    }
}

}  // namespace
}  // namespace zemplay
