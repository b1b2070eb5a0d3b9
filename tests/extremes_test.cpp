// Tunes that push the engine to its limits: tempo 0, jumps and breaks far
// outside the song, every program command with every kind of parameter,
// ring modulation of noise, sixteen loud voices. Each is rendered block by
// block; after every block the voices must be inside their buffers and the
// block exactly as long as promised. The sanitizer build runs the same cases
// under the address and undefined-behaviour checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "synth/tables.h"
#include "tune/tune_open.h"
#include "test_util.h"
#include "tune_fixture.h"
#include "voice_bounds.h"

namespace zemplay {
namespace {

using test::InstrumentRecipe;
using test::OpenTune;
using test::PositionRecipe;
using test::ProgramRecipe;
using test::StepRecipe;
using test::TuneRecipe;

// One program entry, in the order the cases below list it.
struct Entry {
    uint8_t command0 = 0, param0 = 0, command1 = 0, param1 = 0, waveform = 0, note = 0, fixed = 0;
};

std::vector<ProgramRecipe> program(const std::vector<Entry>& entries) {
    std::vector<ProgramRecipe> out;
    for (const Entry& e : entries)
        out.push_back({.note = e.note, .waveform = e.waveform, .fixed = e.fixed != 0, .command = e.command0,
                       .param = e.param0, .command2 = e.command1, .param2 = e.param1});
    return out;
}

// A loud, plain instrument: volume and envelope at their largest byte values
// unless the case says otherwise.
InstrumentRecipe instrument(const std::vector<Entry>& entries, uint8_t volume = 64, uint8_t wave_length = 0) {
    InstrumentRecipe ins;
    ins.name = "square";
    ins.volume = volume;
    ins.wave_length = wave_length;
    ins.attack_frames = 1;
    ins.attack_volume = volume;
    ins.sustain_frames = 255;
    ins.program_speed = 1;
    ins.program = program(entries);
    return ins;
}

// What a rendering showed.
struct Rendered {
    int16_t lowest = 0, highest = 0;
    uint64_t at_rails = 0;  // samples at -32768 or 32767
    uint64_t samples = 0;
    bool saw_ring_on_noise = false;
};

class EngineExtremes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { build_tables(); }

    static OpenTune open(const TuneRecipe& recipe, uint32_t rate = 44100) {
        std::string printed;
        OpenTune t = test::play(test::open_image_reporting(test::build_image(recipe), printed), rate);
        EXPECT_EQ(printed, "") << "the image must open";
        return t;
    }

    // Renders `blocks` blocks, checking each one; stops at the first fault.
    static Rendered render(const OpenTune& t, uint32_t blocks) {
        const Song& song = *t.song;
        Player& player = *t;
        Rendered r;
        const uint32_t frames = frames_per_render(song, player);
        std::vector<int16_t> samples(2 * (frames + 1));
        for (uint32_t b = 0; b < blocks; ++b) {
            samples[2 * frames] = 0x5A5A;
            samples[2 * frames + 1] = 0x5A5A;
            const uint32_t written = render_frame(song, player, samples.data(), samples.data() + 1, 4);
            EXPECT_EQ(written, frames) << "block " << b;
            EXPECT_EQ(samples[2 * frames], 0x5A5A) << "written past the block, block " << b;
            const char* problem = test::voice_bounds_problem(song, player);
            EXPECT_EQ(problem, nullptr) << problem << ", block " << b;
            if (written != frames || problem) break;
            for (uint32_t i = 0; i < 2 * frames; ++i) {
                r.lowest = std::min(r.lowest, samples[i]);
                r.highest = std::max(r.highest, samples[i]);
                r.at_rails += samples[i] == 32767 || samples[i] == -32768;
            }
            r.samples += 2 * frames;
            for (int v = 0; v < song.channel_count; ++v)
                r.saw_ring_on_noise |= player.voices[v].waveform == 3 && player.voices[v].ring_source != nullptr;
        }
        return r;
    }
};

// Three positions of four channels playing tracks 1, 2, 3; restart at 1.
TuneRecipe three_positions(const std::vector<StepRecipe>& first_track_rows, uint8_t track_length = 4) {
    TuneRecipe recipe;
    recipe.name = "extremes";
    recipe.stereo_mode = 2;
    recipe.restart_position = 1;
    recipe.track_length = track_length;
    recipe.positions = {test::uniform_position(1), test::uniform_position(2), test::uniform_position(3)};
    recipe.tracks = {{}, first_track_rows, {{25, 1}}, {{25, 1}}};
    recipe.instruments = {instrument({{.waveform = 2}})};
    return recipe;
}

TEST_F(EngineExtremes, TempoZeroHoldsTheRowAndKeepsPlaying) {
    // Tempo 0 together with a note delay and a note cut that can then never fire.
    TuneRecipe recipe = three_positions({{25, 1, 0xF, 0x00, 0xE, 0xD3}, {}, {}, {}});
    for (uint8_t speed : {1, 4}) {
        recipe.speed_multiplier = speed;
        OpenTune t = open(recipe);
        ASSERT_TRUE(t);
        const Rendered r = render(t, 200);
        EXPECT_EQ(t->tempo, 0);
        EXPECT_EQ(t->position, 0) << "tempo 0 never ends the row";
        EXPECT_EQ(t->step_index, 0);
        EXPECT_GT(r.highest, 0) << "the voices still sound";
    }
}

TEST_F(EngineExtremes, JumpsFarPastThePositionListRestart) {
    struct Case {
        const char* what;
        std::vector<StepRecipe> rows;
    };
    const Case cases[] = {
        {"hundreds digit 9 then B99: position 999", {{25, 1, 0x0, 0x09, 0xB, 0x99}}},
        {"BFF on one voice: position 165", {{25, 1, 0xB, 0xFF}}},
        {"B jumps chained over voices until the position wraps 16 bits",
         {{25, 1, 0x0, 0x09, 0xB, 0xFF}}},  // every channel plays this track: 1065, 106665, ...
        {"break to row 99 of a 4-row track", {{25, 1, 0xD, 0x99}}},
        {"break to row 165 with a jump to 999 in the same row", {{25, 1, 0xD, 0xFF, 0xB, 0x99}}},
    };
    for (const Case& c : cases) {
        OpenTune t = open(three_positions(c.rows));
        ASSERT_TRUE(t) << c.what;
        render(t, 6);  // tempo 6 at one frame a block: the first row ends in the sixth
        EXPECT_EQ(t->step_index, 0) << c.what;
        EXPECT_TRUE(t->position == 1 || t->position == 2) << c.what << ": position " << t->position;
        render(t, 300);
    }
}

// Parameters from every range that some command treats differently.
constexpr uint8_t parameter_classes[] = {0, 1, 15, 16, 17, 60, 63, 64, 65, 79, 80, 127,
                                         128, 129, 144, 145, 160, 188, 189, 224, 240, 255};

// Entries for `commands` (both slots the same command, the parameter classes
// running up in one slot and down in the other), then a jump to the next
// entry and a jump past the end, which stops the program at entry 255.
std::vector<Entry> entries_for(std::initializer_list<uint8_t> commands) {
    std::vector<Entry> entries;
    const size_t n = std::size(parameter_classes);
    for (uint8_t command : commands)
        for (size_t i = 0; i < n; ++i) {
            const uint8_t p = parameter_classes[i];
            entries.push_back({command, p, command, parameter_classes[n - 1 - i], static_cast<uint8_t>(i % 8),
                               static_cast<uint8_t>(p & 63), static_cast<uint8_t>(i & 1)});
        }
    entries.push_back({5, static_cast<uint8_t>(entries.size() + 1), 0, 0, 4, 60, 1});
    entries.push_back({5, 255, 0, 0, 3, 1, 0});
    return entries;
}

TEST_F(EngineExtremes, EveryProgramCommandWithEveryParameterClass) {
    // Six voices, one per wave length, alternating between a program of
    // commands 0..7 and one of 8..15 (15, the program speed, last so that its
    // long waits come after everything else). Position 0 starts the
    // instruments; position 1, where play then stays, plays notes under every
    // track effect that does not move the song.
    const std::vector<Entry> low = entries_for({0, 1, 2, 3, 4, 6, 7});
    const std::vector<Entry> high = entries_for({8, 9, 10, 11, 12, 13, 14, 15});
    ASSERT_LE(high.size(), 255u);
    TuneRecipe recipe;
    recipe.name = "extremes";
    recipe.stereo_mode = 2;
    recipe.channels = 6;
    recipe.restart_position = 1;
    recipe.track_length = 64;
    recipe.positions = {PositionRecipe{{1, 2, 3, 4, 5, 6}, {}},
                        PositionRecipe{{7, 7, 7, 7, 7, 7}, {0, 7, 14, 21, 28, 35}}};
    recipe.tracks = {{}};
    for (uint8_t ch = 0; ch < 6; ++ch) recipe.tracks.push_back({{25, uint8_t(ch + 1)}});
    constexpr uint8_t effects[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xC, 0xD, 0xE, 0xE, 0xE};
    std::vector<StepRecipe> rows;
    for (uint8_t r = 0; r < 64; ++r)
        rows.push_back({static_cast<uint8_t>(r % 62 + 1), 0, effects[r % 16],
                        parameter_classes[r % std::size(parameter_classes)], 0x4, uint8_t(0x41 + r % 63)});
    recipe.tracks.push_back(rows);
    for (uint8_t wave_length = 0; wave_length < 6; ++wave_length) {
        InstrumentRecipe ins = instrument(wave_length % 2 ? high : low, 64, wave_length);
        ins.filter_speed = static_cast<uint8_t>(32 + wave_length * 5);  // 32 to 57
        ins.filter_lower = 5;
        ins.filter_upper = 60;
        ins.vibrato_depth = 15;
        ins.vibrato_speed = 63;
        ins.square_lower = 0;  // square sweep over every width
        ins.square_upper = 255;
        ins.square_speed = 1;
        recipe.instruments.push_back(ins);
    }
    for (uint8_t speed : {1, 4}) {
        recipe.speed_multiplier = speed;
        OpenTune t = open(recipe, 22050);
        ASSERT_TRUE(t);
        const Rendered r = render(t, 3000 / speed);
        EXPECT_GT(r.highest, 0);
        for (int v = 0; v < 6; ++v) EXPECT_EQ(t->voices[v].program_index, 255) << "voice " << v << " ran its program";
        EXPECT_EQ(t->position, 1);
    }
}

TEST_F(EngineExtremes, HardCutArmedAtTempoZero) {
    // Row 1 sets tempo 0 and row 2 starts an instrument, so the hard cut
    // (7 frames, with release) arms in a row that has no frames left for
    // the release: the cut fires at once and the envelope must hold.
    TuneRecipe recipe = three_positions({{25, 1}, {0, 0, 0xF, 0x00}, {25, 1}, {}});
    recipe.instruments[0].hard_cut_release = true;
    recipe.instruments[0].hard_cut_frames = 7;
    recipe.instruments[0].release_frames = 20;
    OpenTune t = open(recipe);
    ASSERT_TRUE(t);
    const Rendered r = render(t, 100);
    EXPECT_EQ(t->tempo, 0);
    EXPECT_EQ(t->step_index, 1);
    const Voice& v = t->voices[0];
    EXPECT_EQ(v.note_cut_active, 0) << "the cut fired";
    EXPECT_EQ(v.env_release_frames, 0);
    EXPECT_EQ(v.envelope_volume, 64 * 256) << "the envelope holds its volume";
    EXPECT_GT(r.highest, 0);
}

TEST_F(EngineExtremes, RingModulationOfNoiseVoices) {
    // Noise ring-modulated by a relative and by a fixed triangle and sawtooth,
    // then switched off and on again by the same entry.
    TuneRecipe recipe = three_positions({{25, 1}, {60, 1}, {1, 1}, {}});
    recipe.instruments[0] = instrument({{7, 129, 0, 0, 4, 0, 0},
                                   {8, 60, 0, 0, 4, 0, 0},
                                   {8, 188, 7, 1, 4, 63, 1},
                                   {7, 0, 8, 129, 4, 0, 0},
                                   {5, 0, 0, 0, 0, 0, 0}});
    for (uint32_t rate : {8000u, 44100u, 192000u}) {
        OpenTune t = open(recipe, rate);
        ASSERT_TRUE(t);
        const Rendered r = render(t, 300);
        EXPECT_TRUE(r.saw_ring_on_noise) << rate;
        EXPECT_GT(r.highest, 0) << rate;
    }
}

TEST_F(EngineExtremes, RingSwitchedOnAndOffByOneEntry) {
    // Found by the fuzz target: the ring is switched on (period pending) and
    // off again within one entry, so no ring period is ever computed and the
    // pending step is taken from a period of 0.
    TuneRecipe recipe = three_positions({{25, 1}, {}, {}, {}});
    recipe.instruments[0] = instrument({{7, 5, 7, 0, 1, 0, 0}, {8, 129, 8, 0, 2, 0, 0}});
    OpenTune t = open(recipe);
    ASSERT_TRUE(t);
    render(t, 50);
    EXPECT_EQ(t->voices[0].ring_source, nullptr);
    EXPECT_GE(t->voices[0].ring_step, 1u);
}

TEST_F(EngineExtremes, SixteenLoudVoicesClipInsteadOfWrapping) {
    struct Case {
        const char* what;
        uint8_t volume, gain, stereo;
    };
    const Case cases[] = {
        {"full volume, gain 255, centred", 64, 255, 0},
        {"full volume, gain 255, hard left and right", 64, 255, 4},
        {"every volume byte 255, gain 255", 255, 255, 4},
    };
    for (const Case& c : cases) {
        TuneRecipe recipe;
        recipe.channels = 16;  // all on track 1
        recipe.gain = c.gain;
        recipe.stereo_mode = c.stereo;
        recipe.positions = {test::uniform_position(1)};
        recipe.tracks = {{}, {{13, 1, 0xC, c.volume}}};
        recipe.instruments = {instrument({{12, c.volume, 12, static_cast<uint8_t>(c.volume == 255 ? 255 : 144), 3}},
                                         c.volume, 5)};
        OpenTune t = open(recipe);
        ASSERT_TRUE(t) << c.what;
        const Rendered r = render(t, 100);
        // In-phase squares sum far beyond 16 bits: most samples sit on the
        // rails, and both rails are reached.
        EXPECT_EQ(r.highest, 32767) << c.what;
        EXPECT_EQ(r.lowest, -32768) << c.what;
        EXPECT_GT(r.at_rails * 2, r.samples) << c.what;
    }
}

}  // namespace
}  // namespace zemplay
