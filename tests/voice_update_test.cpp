// The per-frame voice update, block by block: timers, envelope, slides,
// vibrato, program, sweeps, square build, wave and ring sources, period and
// volume.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "synth/tables.h"
#include "tune_fixture.h"

namespace zemplay {
namespace {

using test::fx;
using test::InstrumentRecipe;
using test::note;
using test::open_recipe;
using test::OpenTune;
using test::PositionRecipe;
using test::ProgramRecipe;
using test::StepRecipe;
using test::TuneRecipe;

using Checkpoints = std::vector<std::pair<int, int>>;  // (frame, expected value)

// A tune with instrument 1 as given; voice 0 plays track 1.
OpenTune tune_with(const InstrumentRecipe& ins, std::vector<std::vector<StepRecipe>> tracks = {{}, {}},
                   uint8_t track_length = 4) {
    TuneRecipe recipe;
    recipe.track_length = track_length;
    recipe.tracks = std::move(tracks);
    recipe.positions = {PositionRecipe{{1, 0, 0, 0}, {}}};
    recipe.instruments = {ins};
    return open_recipe(recipe);
}

TEST(VoiceUpdate, EnvelopePhasesEndExactlyOnTheirTargets) {
    InstrumentRecipe ins;
    ins.attack_frames = 3;   // 64 x 256 / 3 = 5461 per frame
    ins.attack_volume = 64;
    ins.decay_frames = 7;    // -54 x 256 / 7 = -1974.9, toward zero -1974
    ins.decay_volume = 10;
    ins.sustain_frames = 2;
    ins.release_frames = 3;  // -10 x 256 / 3 = -853.3, toward zero -853
    ins.release_volume = 0;
    OpenTune tune = tune_with(ins, {{}, {note(25, 1)}});
    ASSERT_TRUE(tune);
    const int expected[] = {5461,  10922, 16384,                              // attack, last frame exact
                            14410, 12436, 10462, 8488, 6514, 4540, 2560,      // decay, not 2566
                            2560,  2560,                                      // sustain
                            1707,  854,   0,                                  // release, not 1
                            0,     0};                                        // all phases done
    for (size_t f = 0; f < std::size(expected); ++f) {
        advance_frame(*tune.song, *tune);
        EXPECT_EQ(tune->voices[0].envelope_volume, expected[f]) << "frame " << f + 1;
    }
}

TEST(VoiceUpdate, VolumeSlideStaysWithinZeroTo64) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    struct Case { int16_t volume; uint16_t up, down; int expected; };
    for (const Case c : {Case{5, 0, 9, 0}, Case{60, 9, 0, 64}, Case{30, 3, 1, 32}, Case{64, 10, 10, 64},
                         Case{0, 0, 0, 0}, Case{70, 0, 0, 64}}) {
        Voice& v = tune->voices[0];
        v.note_volume = c.volume;
        v.volume_slide_up = c.up;
        v.volume_slide_down = c.down;
        update_voice(*tune.song, *tune, v);
        EXPECT_EQ(v.note_volume, c.expected) << c.volume << " +" << c.up << " -" << c.down;
    }
}

TEST(VoiceUpdate, Portamento) {
    struct Case {
        const char* name;
        int16_t offset, limit, speed, to_target;
        std::vector<int> offsets;  // after frames 1, 2, ...
        std::vector<int> changed;  // period_changed after each frame
    };
    const Case cases[] = {
        {"down to a limit 10 below", 0, -10, 4, 1, {-4, -8, -10, -10}, {1, 1, 1, 0}},
        {"up to a limit 20 above", -20, 0, 6, 1, {-14, -8, -2, 0, 0}, {1, 1, 1, 1, 0}},
        // (d + 0) XOR d is d itself, 0 or more only when d is: no move either way.
        {"speed 0 toward a limit below stays", 0, -10, 0, 1, {0, 0}, {1, 1}},
        {"plain slide wraps in 16 bits", 32766, 0, 4, 0, {-32766, -32762}, {1, 1}},
        {"plain slide upward", 0, 0, -3, 0, {-3, -6}, {1, 1}},
    };
    for (const Case& c : cases) {
        OpenTune tune = open_recipe(TuneRecipe{});
        ASSERT_TRUE(tune);
        Voice& v = tune->voices[0];
        v.slide_active = 1;
        v.slide_offset = c.offset;
        v.slide_limit = c.limit;
        v.slide_speed = c.speed;
        v.slide_to_target = c.to_target;
        for (size_t f = 0; f < c.offsets.size(); ++f) {
            v.period_changed = 0;
            update_voice(*tune.song, *tune, v);
            EXPECT_EQ(v.slide_offset, c.offsets[f]) << c.name << ", frame " << f + 1;
            EXPECT_EQ(v.period_changed, c.changed[f]) << c.name << ", frame " << f + 1;
        }
    }
}

TEST(VoiceUpdate, Vibrato) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    // Depth 64: table entry 16 is 255, 255 x 64 >> 7 = 127; entry 48 is -255,
    // -16,320 >> 7 = -127.5, rounded down to -128.
    struct Case { int16_t phase; int expected; };
    for (const Case c : {Case{16, 127}, Case{48, -128}, Case{0, 0}}) {
        v.vibrato_depth = 64;
        v.vibrato_delay = 0;
        v.vibrato_speed = 0;
        v.vibrato_phase = c.phase;
        update_voice(*tune.song, *tune, v);
        EXPECT_EQ(v.vibrato_offset, c.expected) << "phase " << c.phase;
    }

    // Depth 15, speed 8, one frame of delay: the offset waits, then follows
    // the table at phases 0, 8 (180 x 15 >> 7 = 21) and 16 (255 x 15 >> 7 = 29).
    v.vibrato_depth = 15;
    v.vibrato_delay = 1;
    v.vibrato_speed = 8;
    v.vibrato_phase = 0;
    v.vibrato_offset = 5;
    const int offsets[] = {5, 0, 21, 29};
    const int phases[] = {0, 8, 16, 24};
    for (int f = 0; f < 4; ++f) {
        v.period_changed = 0;
        update_voice(*tune.song, *tune, v);
        EXPECT_EQ(v.vibrato_offset, offsets[f]) << "frame " << f + 1;
        EXPECT_EQ(v.vibrato_phase, phases[f]) << "frame " << f + 1;
        EXPECT_EQ(v.period_changed, f == 0 ? 0 : 1) << "frame " << f + 1;
    }

    // The phase wraps at 64; depth 0 skips the block and keeps the offset.
    v.vibrato_phase = 30;
    v.vibrato_speed = 40;
    update_voice(*tune.song, *tune, v);
    EXPECT_EQ(v.vibrato_phase, 6);
    v.vibrato_depth = 0;
    v.vibrato_offset = 33;
    update_voice(*tune.song, *tune, v);
    EXPECT_EQ(v.vibrato_offset, 33);
    EXPECT_EQ(v.vibrato_phase, 6);
}

TEST(VoiceUpdate, HardCut) {
    // Tempo 6; row 0 starts the instrument (attack in one frame to 64, then a
    // long sustain); the cut depends on the instrument of the step after it.
    struct Case {
        const char* name;
        uint8_t hard_cut_frames;
        bool release;
        uint8_t release_volume;
        uint8_t track_length;
        std::vector<std::vector<StepRecipe>> tracks;
        int note_volumes[6];
        int envelopes[6];
    };
    const StepRecipe start = note(25, 1);
    const StepRecipe again = note(25, 1);
    const StepRecipe no_instrument = note(25);
    const Case cases[] = {
        // d = 6 - 2 = 4: the wait counts down on frames 1 to 4, the cut fires on frame 5.
        {"cut", 2, false, 0, 4, {{}, {start, again}, {}},
         {64, 64, 64, 64, 0, 0}, {16384, 16384, 16384, 16384, 16384, 16384}},
        // Release over the last 2 frames: (16 x 256 - 16384) / 2 = -6144 per frame.
        {"release", 2, true, 16, 4, {{}, {start, again}, {}},
         {64, 64, 64, 64, 64, 64}, {16384, 16384, 16384, 16384, 10240, 4096}},
        // d = 3, release over 3 frames: (2816 - 16384) / 3 = -4522.7, toward zero
        // -4522; the last frame lands on 2816 exactly.
        {"uneven release", 3, true, 11, 4, {{}, {start, again}, {}},
         {64, 64, 64, 64, 64, 64}, {16384, 16384, 16384, 11862, 7340, 2816}},
        {"next step without instrument", 2, false, 0, 4, {{}, {start, no_instrument}, {}},
         {64, 64, 64, 64, 64, 64}, {16384, 16384, 16384, 16384, 16384, 16384}},
        // Track length 1: the following step is row 0 of the next position's track.
        {"next step in the next position", 2, false, 0, 1, {{}, {start}, {again}},
         {64, 64, 64, 64, 0, 0}, {16384, 16384, 16384, 16384, 16384, 16384}},
        {"next position without instrument", 2, false, 0, 1, {{}, {start}, {no_instrument}},
         {64, 64, 64, 64, 64, 64}, {16384, 16384, 16384, 16384, 16384, 16384}},
        // d = max(6 - 7, 0) = 0: armed and fired in the first frame.
        {"hard cut frames beyond the tempo", 7, false, 0, 4, {{}, {start, again}, {}},
         {0, 0, 0, 0, 0, 0}, {16384, 16384, 16384, 16384, 16384, 16384}},
        // Armed and fired every frame, before the attack could run: the
        // release step is taken anew each frame over tempo 6 frames from the
        // current level toward 60 x 256 = 15,360: 15,360 / 6 = 2,560, then
        // 12,800 / 6 = 2,133, 10,667 / 6 = 1,777, 8,890 / 6 = 1,481,
        // 7,409 / 6 = 1,234, 6,175 / 6 = 1,029.
        {"hard cut frames beyond the tempo, releasing", 7, true, 60, 4, {{}, {start, again}, {}},
         {64, 64, 64, 64, 64, 64}, {2560, 4693, 6470, 7951, 9185, 10214}},
    };
    for (const Case& c : cases) {
        InstrumentRecipe ins;
        ins.attack_frames = 1;
        ins.attack_volume = 64;
        ins.sustain_frames = 255;
        ins.release_volume = c.release_volume;
        ins.hard_cut_frames = c.hard_cut_frames;
        ins.hard_cut_release = c.release;
        TuneRecipe recipe;
        recipe.track_length = c.track_length;
        recipe.tracks = c.tracks;
        recipe.positions = {PositionRecipe{{1, 0, 0, 0}, {}}, PositionRecipe{{2, 0, 0, 0}, {}}};
        recipe.instruments = {ins};
        OpenTune tune = open_recipe(recipe);
        ASSERT_TRUE(tune) << c.name;
        const Voice& v = tune->voices[0];
        for (int f = 0; f < 6; ++f) {
            advance_frame(*tune.song, *tune);
            EXPECT_EQ(v.note_volume, c.note_volumes[f]) << c.name << ", frame " << f + 1;
            EXPECT_EQ(v.envelope_volume, c.envelopes[f]) << c.name << ", frame " << f + 1;
        }
    }
}

TEST(VoiceUpdate, ReleasingNoteCutWithoutArmedHardCutHoldsTheEnvelope) {
    // EC2 with an instrument whose hard cut releases: the start restores the
    // release flag, and with no hard cut ever armed there are no release
    // frames, so the cut ends every phase and the level stays where it is.
    InstrumentRecipe ins;
    ins.attack_frames = 4;
    ins.attack_volume = 64;
    ins.sustain_frames = 10;
    ins.hard_cut_release = true;
    OpenTune tune = tune_with(ins, {{}, {StepRecipe{25, 1, 0xE, 0xC2, 0, 0}}});
    ASSERT_TRUE(tune);
    const Voice& v = tune->voices[0];
    const int envelopes[] = {4096, 8192, 8192, 8192, 8192};
    for (int f = 0; f < 5; ++f) {
        advance_frame(*tune.song, *tune);
        EXPECT_EQ(v.envelope_volume, envelopes[f]) << "frame " << f + 1;
        EXPECT_EQ(v.note_volume, 64) << "frame " << f + 1;
    }
    EXPECT_EQ(v.note_cut_active, 0);
    EXPECT_EQ(v.env_release_frames, 0);
}

// Starts instrument 1 on voice 0 by reading row 0, then updates the voice
// frame by frame and records one value after each frame.
template <typename Observe>
std::vector<int> run_program(const InstrumentRecipe& ins, int frames, Observe observe) {
    OpenTune tune = tune_with(ins, {{}, {note(25, 1)}});
    std::vector<int> seen;
    if (!tune) return seen;
    Voice& v = tune->voices[0];
    read_step(*tune.song, *tune, v);
    for (int f = 0; f < frames; ++f) {
        update_voice(*tune.song, *tune, v);
        seen.push_back(observe(v));
    }
    return seen;
}

TEST(VoiceUpdate, ProgramTiming) {
    auto program_note = [](const Voice& v) { return int(v.program_note); };
    InstrumentRecipe ins;
    ins.program = {{.note = 1}, {.note = 2}, {.note = 3}};
    ins.program_speed = 0;
    EXPECT_EQ(run_program(ins, 4, program_note), (std::vector<int>{1, 2, 3, 3}));
    ins.program_speed = 1;
    EXPECT_EQ(run_program(ins, 4, program_note), (std::vector<int>{1, 2, 3, 3}));
    ins.program_speed = 3;
    EXPECT_EQ(run_program(ins, 8, program_note), (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3}));
    // Command 15 sets wait and speed from the entry that gives it.
    ins.program_speed = 0;
    ins.program = {{.note = 1, .command = 15, .param = 2}, {.note = 2}, {.note = 3}};
    EXPECT_EQ(run_program(ins, 6, program_note), (std::vector<int>{1, 1, 2, 2, 3, 3}));
}

TEST(VoiceUpdate, ProgramJumps) {
    auto program_note = [](const Voice& v) { return int(v.program_note); };
    InstrumentRecipe ins;
    ins.program_speed = 1;
    // A jump past the end ends the program: entry 1 never runs.
    ins.program = {{.note = 10, .command = 5, .param = 7}, {.note = 20}};
    EXPECT_EQ(run_program(ins, 4, program_note), (std::vector<int>{10, 10, 10, 10}));
    EXPECT_EQ(run_program(ins, 4, [](const Voice& v) { return int(v.program_index); }),
              (std::vector<int>{7, 7, 7, 7}));
    // A jump back loops for ever; the jump in command 2 runs after command 1.
    ins.program = {{.note = 10}, {.note = 20, .command = 12, .param = 30, .command2 = 5, .param2 = 0}};
    EXPECT_EQ(run_program(ins, 5, program_note), (std::vector<int>{10, 20, 10, 20, 10}));
}

TEST(VoiceUpdate, ProgramSlideRunsOutItsWaitAfterTheLastEntry) {
    // One entry, speed 3, slide speed 2: the slide goes on for the 3 frames of
    // wait after the entry, then its speed drops to 0 and the offset stays.
    InstrumentRecipe ins;
    ins.program_speed = 3;
    ins.program = {{.command = 1, .param = 2}};
    EXPECT_EQ(run_program(ins, 6, [](const Voice& v) { return int(v.program_slide_offset); }),
              (std::vector<int>{-2, -4, -6, -8, -8, -8}));
    EXPECT_EQ(run_program(ins, 6, [](const Voice& v) { return int(v.program_slide_speed); }),
              (std::vector<int>{2, 2, 2, 2, 0, 0}));
    // Command 2 slides the other way.
    ins.program = {{.command = 2, .param = 5}};
    EXPECT_EQ(run_program(ins, 2, [](const Voice& v) { return int(v.program_slide_offset); }),
              (std::vector<int>{5, 10}));
    // At speed 0 no wait is left after the entry: the slide stops at once.
    ins.program_speed = 0;
    ins.program = {{.command = 1, .param = 2}};
    EXPECT_EQ(run_program(ins, 3, [](const Voice& v) { return int(v.program_slide_offset); }),
              (std::vector<int>{-2, -2, -2}));
}

TEST(VoiceUpdate, ProgramSlideMarksThePeriodOnlyAwayFromZero) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    v.program_slide_active = 1;
    struct Case { int16_t offset, speed; int after, changed; };
    for (const Case c : {Case{0, 0, 0, 0}, Case{3, 3, 0, 0}, Case{0, 3, -3, 1}, Case{-8, 0, -8, 1}}) {
        v.program_slide_offset = c.offset;
        v.program_slide_speed = c.speed;
        v.period_changed = 0;
        update_voice(*tune.song, *tune, v);
        EXPECT_EQ(v.program_slide_offset, c.after) << c.offset << " - " << c.speed;
        EXPECT_EQ(v.period_changed, c.changed) << c.offset << " - " << c.speed;
    }
}

TEST(VoiceUpdate, ProgramSlideLastsUntilTheNextEntryAndAWaveformResetsIt) {
    InstrumentRecipe ins;
    ins.program_speed = 2;
    ins.program = {{.command = 1, .param = 5}, {}, {.waveform = 2}};
    // Entry 0 on frame 1, entry 1 (no slide command) on frame 3, entry 2
    // (waveform, which zeroes the slide) on frame 5.
    EXPECT_EQ(run_program(ins, 6, [](const Voice& v) { return int(v.program_slide_offset); }),
              (std::vector<int>{-5, -10, -10, -10, 0, 0}));
    EXPECT_EQ(run_program(ins, 6, [](const Voice& v) { return int(v.waveform); }),
              (std::vector<int>{0, 0, 0, 0, 1, 1}));
}

TEST(VoiceUpdate, FilterSweep) {
    struct Case {
        const char* name;
        int16_t speed, lower, upper, pos, dir;
        uint8_t init;
        Checkpoints positions;
    };
    const Case cases[] = {
        // Five single moves per frame: 33..37; 38, 39, 40, turn, 39, 38; 37..33.
        {"speed 0 turns at the upper limit", 0, 20, 40, 32, 1, 1, {{1, 37}, {2, 38}, {3, 33}}},
        // 4, 3, 2, 1, 0 stored as 1; then from 1: 0, turn at 0, 1, 2, 3, 4.
        {"speed 0 below 1 is stored as 1", 0, 0, 40, 5, -1, 0, {{1, 1}, {2, 4}}},
        // 61..65 stored as 63; from 63 again up to 68, stored as 63.
        {"speed 0 above 63 is stored as 63", 0, 50, 127, 60, 1, 0, {{1, 63}, {2, 63}, {3, 63}}},
        {"speed 1 moves 4", 1, 1, 63, 32, 1, 0, {{1, 36}, {2, 40}, {3, 44}, {4, 48}}},
        {"speed 2 moves 3", 2, 1, 63, 32, 1, 0, {{1, 35}, {2, 38}, {3, 41}, {4, 44}}},
        {"speed 3 moves 1", 3, 1, 63, 32, 1, 0, {{1, 33}, {2, 34}, {3, 35}, {4, 36}}},
        {"speed 4 moves 1", 4, 1, 63, 32, 1, 0, {{1, 33}, {2, 34}, {4, 36}}},
        // Speed 6: a move every 6 - 3 = 3 frames, the first at once.
        {"speed 6 waits 3 frames", 6, 1, 63, 32, 1, 0, {{1, 33}, {3, 33}, {4, 34}, {6, 34}, {7, 35}}},
        // From below: slides in upward and does not turn on reaching 20.
        {"slides in from below", 3, 20, 40, 10, -1, 1, {{1, 11}, {10, 20}, {11, 21}, {30, 40}, {31, 39}}},
        // From above with speed 0: 45, 40, then through the limit to 35.
        {"slides in from above", 0, 20, 40, 50, 1, 1, {{1, 45}, {2, 40}, {3, 35}}},
        {"starts on the lower limit going up", 3, 20, 40, 20, 1, 1, {{1, 21}, {20, 40}, {21, 39}}},
        // Between the limits the direction given stays.
        {"starts inside going down", 3, 20, 40, 30, -1, 1, {{1, 29}, {10, 20}, {11, 21}}},
    };
    for (const Case& c : cases) {
        OpenTune tune = open_recipe(TuneRecipe{});
        ASSERT_TRUE(tune) << c.name;
        Voice& v = tune->voices[0];
        v.filter_active = 1;
        v.filter_init = c.init;
        v.filter_speed = c.speed;
        v.filter_lower = c.lower;
        v.filter_upper = c.upper;
        v.filter_pos = c.pos;
        v.filter_dir = c.dir;
        int frame = 0;
        for (const auto& [at, expected] : c.positions) {
            while (frame < at) {
                v.waveform_changed = 0;
                update_voice(*tune.song, *tune, v);
                ++frame;
            }
            EXPECT_EQ(v.filter_pos, expected) << c.name << ", frame " << at;
        }
        EXPECT_EQ(v.filter_init, 0) << c.name;
    }
}

TEST(VoiceUpdate, FilterSweepMarksTheWaveformOnlyWhenItMoves) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    v.filter_active = 1;
    v.filter_speed = 5;  // a move every 2 frames
    v.filter_lower = 1;
    v.filter_upper = 63;
    v.filter_pos = 32;
    v.filter_dir = 1;
    for (int f = 1; f <= 4; ++f) {
        v.waveform_changed = 0;
        update_voice(*tune.song, *tune, v);
        EXPECT_EQ(v.waveform_changed, f % 2) << "frame " << f;
    }
}

TEST(VoiceUpdate, SquareSweep) {
    struct Case {
        const char* name;
        uint8_t waveform, square_speed;
        int16_t lower, upper, pos, dir, init;
        Checkpoints positions;
    };
    const Case cases[] = {
        // 6, 7, ... 10 (no turn: sliding in), ... 20 on frame 15, turn, 19.
        {"starts below the range", 2, 1, 10, 20, 5, 1, 1, {{1, 6}, {5, 10}, {6, 11}, {15, 20}, {16, 19}, {17, 18}}},
        // Down from 30 through 20 (no turn) to 10 on frame 20, then up.
        {"starts above the range", 2, 1, 10, 20, 30, 1, 1, {{1, 29}, {10, 20}, {11, 19}, {20, 10}, {21, 11}}},
        {"starts inside going down", 2, 1, 10, 20, 15, -1, 1, {{1, 14}, {5, 10}, {6, 11}}},
        // On the limit counts as outside: it slides in, so it does not turn back.
        {"starts on the lower limit", 2, 1, 10, 20, 10, 1, 1, {{1, 11}, {10, 20}, {11, 19}}},
        {"starts on the upper limit", 2, 1, 10, 20, 20, -1, 1, {{1, 19}, {10, 10}, {11, 11}}},
        {"turns at the upper limit", 2, 1, 10, 20, 19, 1, 0, {{1, 20}, {2, 19}}},
        {"speed 0 moves every frame", 2, 0, 10, 20, 12, 1, 0, {{1, 13}, {2, 14}}},
        {"speed 3 moves every third frame", 2, 3, 10, 20, 12, 1, 0, {{1, 13}, {3, 13}, {4, 14}, {7, 15}}},
        {"only a square sweeps", 0, 1, 10, 20, 12, 1, 1, {{5, 12}}},
    };
    for (const Case& c : cases) {
        InstrumentRecipe ins;
        ins.square_speed = c.square_speed;
        ins.wave_length = 5;
        OpenTune tune = tune_with(ins);
        ASSERT_TRUE(tune) << c.name;
        Voice& v = tune->voices[0];
        v.instrument = &tune.song->instruments[1];
        v.wave_length = 5;
        v.filter_pos = 32;
        v.waveform = c.waveform;
        v.square_active = 1;
        v.square_init = c.init;
        v.square_lower = c.lower;
        v.square_upper = c.upper;
        v.square_pos = c.pos;
        v.square_dir = c.dir;
        int frame = 0;
        for (const auto& [at, expected] : c.positions) {
            while (frame < at) {
                update_voice(*tune.song, *tune, v);
                ++frame;
            }
            EXPECT_EQ(v.square_pos, expected) << c.name << ", frame " << at;
        }
    }
}

TEST(VoiceUpdate, SquareBuild) {
    // Square k of a set is 128 - 2k samples of -128 and then 2k of 127; the
    // buffer takes every (32 >> wave_length)-th sample of it.
    struct Case { const char* name; uint16_t wave_length; int16_t square_pos, filter_pos; int square; };
    const Case cases[] = {
        {"wave length 5, width 40 reflects to 24", 5, 40, 32, 24},
        {"wave length 2, width 5 << 3 = 40: square 24", 2, 5, 32, 24},
        {"width 0 uses square 1", 5, 0, 32, 1},
        {"width 32 is the even split", 5, 32, 32, 32},
        {"width 33 reflects to 31", 5, 33, 32, 31},
        {"width 64 reflects to 0: square 1", 5, 64, 32, 1},
        {"negative width: square 1", 5, -3, 32, 1},
        {"wave length 3, width 4 << 2 = 16", 3, 4, 32, 16},
        {"wave length 0, width 1 << 5 = 32", 0, 1, 32, 32},
        {"low-pass set of filter position 20, 3 << 4 = 48 reflects to 16", 1, 3, 20, 16},
        {"high-pass set of filter position 50, 10 << 1 = 20", 4, 10, 50, 20},
    };
    for (const Case& c : cases) {
        OpenTune tune = open_recipe(TuneRecipe{});
        ASSERT_TRUE(tune) << c.name;
        Voice& v = tune->voices[0];
        v.waveform = 2;
        v.wave_length = c.wave_length;
        v.square_pos = c.square_pos;
        v.filter_pos = c.filter_pos;
        update_voice(*tune.song, *tune, v);
        const int length = 4 << c.wave_length;
        const int stride = 32 >> c.wave_length;
        const int8_t* square =
            waveform_memory + (c.filter_pos - 1) * wave_set_size + square_offset + (c.square - 1) * 128;
        for (int i = 0; i < length; ++i) {
            int8_t expected = square[i * stride];
            if (c.filter_pos == 32) expected = i * stride < 128 - 2 * c.square ? -128 : 127;
            ASSERT_EQ(v.square_buffer[i], expected) << c.name << ", sample " << i;
        }
        EXPECT_EQ(tune->waveform_tables[2], v.square_buffer) << c.name;
        EXPECT_EQ(v.wave_source, v.square_buffer) << c.name;
        EXPECT_EQ(v.waveform_changed, 1) << c.name;
        EXPECT_EQ(v.square_changed, 0) << c.name;
    }
}

TEST(VoiceUpdate, SquareChangeTurnsTheVoiceIntoASquare) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    v.waveform = 1;
    v.square_changed = 1;
    v.filter_pos = 32;
    v.wave_length = 5;
    v.square_pos = 32;
    update_voice(*tune.song, *tune, v);
    EXPECT_EQ(v.waveform, 2);
    EXPECT_EQ(v.square_buffer[63], -128);
    EXPECT_EQ(v.square_buffer[64], 127);
}

TEST(VoiceUpdate, NoiseWindowMovesEveryFrame) {
    for (int16_t filter_pos : {32, 40}) {
        OpenTune tune = open_recipe(TuneRecipe{});
        ASSERT_TRUE(tune);
        Voice& v = tune->voices[0];
        v.waveform = 3;
        v.filter_pos = filter_pos;
        const int8_t* noise = unfiltered_waves() + noise_offset + (filter_pos - 32) * wave_set_size;
        for (int offset : {128, 26, 1038, 1050, 1058, 78}) {
            v.waveform_changed = 0;
            update_voice(*tune.song, *tune, v);
            EXPECT_EQ(v.waveform_changed, 1);
            EXPECT_EQ(v.wave_source - noise, offset) << "filter position " << filter_pos;
        }
    }
}

TEST(VoiceUpdate, WaveSourceFollowsWaveformFilterAndLength) {
    struct Case { uint8_t waveform; int16_t filter_pos; uint16_t wave_length; int family, offset; };
    const Case cases[] = {
        {0, 32, 0, triangle_offset, 0},
        {0, 40, 3, triangle_offset, 28},
        {1, 1, 5, sawtooth_offset, 124},
        {1, 63, 2, sawtooth_offset, 12},
    };
    for (const Case& c : cases) {
        OpenTune tune = open_recipe(TuneRecipe{});
        ASSERT_TRUE(tune);
        Voice& v = tune->voices[0];
        v.waveform = c.waveform;
        v.filter_pos = c.filter_pos;
        v.wave_length = c.wave_length;
        v.waveform_changed = 1;
        update_voice(*tune.song, *tune, v);
        EXPECT_EQ(v.wave_source, waveform_memory + (c.filter_pos - 1) * wave_set_size + c.family + c.offset)
            << int(c.waveform) << " " << c.filter_pos << " " << c.wave_length;
    }
}

TEST(VoiceUpdate, OutputPeriod) {
    // Periods: note 1 is 3424, 13 is 1712, 25 is 856, 37 is 428, 60 is 113.
    struct Case {
        const char* name;
        uint16_t program_note;
        uint8_t fixed;
        uint16_t track_note;
        int16_t transpose, held_transpose, slide_offset, program_slide_offset, vibrato_offset;
        int expected;
    };
    const Case cases[] = {
        {"program note 1 is the track note", 1, 0, 25, 0, 1000, 0, 0, 0, 856},
        {"transpose", 1, 0, 25, 12, 1000, 0, 0, 0, 428},
        {"a held transpose replaces the position's", 1, 0, 25, 12, -12, 0, 0, 0, 1712},
        {"relative program note", 13, 0, 25, 0, 1000, 0, 0, 0, 428},
        {"note sum below 0: index 0, period 0, clamped to 113", 1, 0, 1, -5, 1000, 0, 0, 0, 113},
        {"note sum above 60", 1, 0, 60, 5, 1000, 0, 0, 0, 113},
        {"slide offset", 1, 0, 25, 0, 1000, 100, 0, 0, 956},
        {"program slide and vibrato", 1, 0, 25, 0, 1000, 0, -300, 7, 563},
        {"lowest pitch clamps to 3424", 1, 0, 1, 0, 1000, 10, 0, 0, 3424},
        // 3424 + 30000 = 33424 wraps to -32112 in 16 bits, which clamps to 113.
        {"a long slide wraps before the clamp", 1, 0, 1, 0, 1000, 30000, 0, 0, 113},
        {"a long program slide wraps too", 1, 0, 1, 0, 1000, 0, 30000, 0, 113},
        // A fixed note ignores the track note, transposes and portamento.
        {"fixed note", 37, 1, 1, 12, 5, 100, 4, -2, 430},
        {"fixed note above 60", 62, 1, 1, 0, 1000, 0, 0, 0, 113},
    };
    for (const Case& c : cases) {
        OpenTune tune = open_recipe(TuneRecipe{});
        ASSERT_TRUE(tune) << c.name;
        Voice& v = tune->voices[0];
        v.program_note = c.program_note;
        v.program_note_fixed = c.fixed;
        v.track_note = c.track_note;
        v.transpose = c.transpose;
        v.held_transpose = c.held_transpose;
        v.slide_offset = c.slide_offset;
        v.program_slide_offset = c.program_slide_offset;
        v.vibrato_offset = c.vibrato_offset;
        update_voice(*tune.song, *tune, v);
        EXPECT_EQ(v.output_period, c.expected) << c.name;
        // The ring period follows the same rule with the ring note.
        v.ring_wave_source = unfiltered_waves();
        v.ring_base_note = static_cast<int16_t>(c.program_note);
        v.ring_note_fixed = c.fixed;
        update_voice(*tune.song, *tune, v);
        EXPECT_EQ(v.ring_period, c.expected) << c.name << " (ring)";
    }
}

TEST(VoiceUpdate, RingPeriodOnlyWhileThereIsARingSource) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    v.track_note = 25;
    v.ring_base_note = 1;
    v.ring_period = 999;
    update_voice(*tune.song, *tune, v);
    EXPECT_EQ(v.ring_period, 999);
}

TEST(VoiceUpdate, OutputVolume) {
    // Each product is shifted by 6 before the next factor.
    struct Case { int32_t envelope; int16_t note; uint16_t program; uint8_t channel; int expected; };
    const Case cases[] = {
        {64 * 256, 64, 64, 64, 64},
        {32 * 256 + 255, 64, 64, 64, 32},
        {64 * 256, 32, 64, 64, 32},
        {64 * 256, 64, 64, 0, 0},
        {48 * 256, 48, 48, 48, 20},  // 36, 27, then 20.25
        // 3 x 43 >> 6 = 2, 2 x 63 >> 6 = 1, 1 x 63 >> 6 = 0 (one product would give 1)
        {3 * 256, 43, 63, 63, 0},
        // 2 x 63 >> 6 = 1, 1 x 63 >> 6 = 0, so 0; shifting note and program
        // volume together (7,938 >> 12 = 1) would give 1.
        {2 * 256, 63, 63, 64, 0},
    };
    for (const Case& c : cases) {
        OpenTune tune = open_recipe(TuneRecipe{});
        ASSERT_TRUE(tune);
        Voice& v = tune->voices[0];
        v.envelope_volume = c.envelope;
        v.note_volume = c.note;
        v.program_volume = c.program;
        v.channel_volume = c.channel;
        update_voice(*tune.song, *tune, v);
        EXPECT_EQ(v.output_volume, c.expected) << c.envelope << " " << c.note << " " << c.program << " "
                                               << int(c.channel);
    }
}

TEST(VoiceUpdate, DisabledVoiceIsLeftAlone) {
    InstrumentRecipe ins;
    ins.attack_frames = 2;
    ins.attack_volume = 64;
    OpenTune tune = tune_with(ins, {{}, {note(25, 1)}});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    read_step(*tune.song, *tune, v);
    v.note_delay_active = 1;
    v.note_cut_active = 1;
    v.slide_active = 1;
    v.slide_speed = 3;
    v.enabled = 0;
    unsigned char before[sizeof(Voice)];
    std::memcpy(before, &v, sizeof v);
    for (int f = 0; f < 3; ++f) update_voice(*tune.song, *tune, v);
    EXPECT_EQ(std::memcmp(before, &v, sizeof v), 0);
}

TEST(VoiceUpdate, RingModulationOnRetunedAndOff) {
    // Program at speed 1: frame 1 rings with the triangle at the played note
    // (129 = relative note 1), frame 2 plays on, frame 3 retunes to the
    // sawtooth 31 semitones up (160 = relative note 32), frame 4 switches off.
    InstrumentRecipe ins;
    ins.wave_length = 2;
    ins.program_speed = 1;
    ins.program = {{.note = 1, .command = 7, .param = 129}, {}, {.command = 8, .param = 160}, {.command = 7}};
    OpenTune tune = tune_with(ins, {{}, {note(25, 1)}});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    const std::vector<int> triangle16 = {0, 32, 64, 96, 127, 96, 64, 32, 0, -32, -64, -96, -128, -96, -64, -32};
    const std::vector<int> sawtooth16 = {-128, -111, -94, -77, -60, -43, -26, -9, 8, 25, 42, 59, 76, 93, 110, 127};
    auto ring_cycle = [&v](int at) { return std::vector<int>(v.ring_buffer + at, v.ring_buffer + at + 16); };

    advance_frame(*tune.song, *tune);
    ASSERT_EQ(v.ring_source, v.ring_buffer);
    EXPECT_EQ(v.ring_period, 856);  // note 1 + 25 - 1
    EXPECT_EQ(v.ring_step, 6157u);
    EXPECT_EQ(ring_cycle(0), triangle16);
    EXPECT_EQ(ring_cycle(640 - 16), triangle16);

    // The ring period follows a slide every frame, the ring step only a ring command.
    v.slide_offset = 10;
    advance_frame(*tune.song, *tune);
    EXPECT_EQ(v.ring_period, 866);
    EXPECT_EQ(v.ring_step, 6157u);

    v.slide_offset = 0;
    advance_frame(*tune.song, *tune);
    EXPECT_EQ(v.ring_source, v.ring_buffer);
    EXPECT_EQ(v.ring_period, 143);  // note 32 + 25 - 1 = 56
    // 232,449,310,720 / 143 in single precision is 1,625,519,616; / 44,100 = 36,859.8
    EXPECT_EQ(v.ring_step, 36859u);
    EXPECT_EQ(ring_cycle(0), sawtooth16);
    EXPECT_EQ(ring_cycle(320), sawtooth16);

    advance_frame(*tune.song, *tune);
    EXPECT_EQ(v.ring_source, nullptr);
    EXPECT_EQ(v.ring_wave_source, nullptr);
    EXPECT_EQ(v.ring_waveform_changed, 0);
    EXPECT_EQ(ring_cycle(0), sawtooth16);  // the buffer is left as it was
    EXPECT_EQ(v.output_period, 856);
}

}  // namespace
}  // namespace zemplay
