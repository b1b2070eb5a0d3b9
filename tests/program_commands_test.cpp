// Instrument program commands, one call at a time on a voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/engine.h"
#include "tune/tune_open.h"
#include "tune_fixture.h"

namespace zemplay {
namespace {

using test::InstrumentRecipe;
using test::note;
using test::open_recipe;
using test::OpenTune;
using test::PositionRecipe;
using test::TuneRecipe;

// One call of apply_program_command. `before` prepares the freshly reset voice and may be null
// when the reset state will do. `check` looks at the voice afterwards and must be set, because
// run_cases calls it without a test and an empty std::function throws.
struct CommandCase {
    const char* name;
    std::function<void(Voice&)> before;
    uint32_t command, param;
    std::function<void(const Voice&)> check;
};

// Plays no frames: each case is a single direct call on voice 0, so what the checks see comes from
// the reset, the preparation and that one command. The ASSERT_TRUE leaves only this helper; a test
// that calls it goes on with its next statement.
void run_cases(const std::vector<CommandCase>& cases) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one tune, so without this reset a hold or a running sweep left by one
        // case would change the next. It has to come before the preparation, which it would
        // otherwise wipe out.
        reset_voices(*tune);
        Voice& v = tune->voices[0];
        if (c.before) c.before(v);
        apply_program_command(v, c.command, c.param);
        c.check(v);
    }
}

// The parameter counts only from 1 to 63. Outside that range the command returns with the hold,
// the position and the change flag as they were; inside it, a nonzero hold replaces the parameter
// once and is cleared.
TEST(ProgramCommands, FilterPosition) {
    run_cases({
        {"a held position wins and is used up", [](Voice& v) { v.filter_hold = 50; }, 0, 10,
         [](const Voice& v) {
             EXPECT_EQ(v.filter_pos, 50);
             EXPECT_EQ(v.filter_hold, 0);
             EXPECT_EQ(v.waveform_changed, 1);
         }},
        {"without a hold the parameter", nullptr, 0, 10, [](const Voice& v) { EXPECT_EQ(v.filter_pos, 10); }},
        {"63 is the last position", nullptr, 0, 63, [](const Voice& v) { EXPECT_EQ(v.filter_pos, 63); }},
        {"0 does nothing at all", [](Voice& v) { v.filter_hold = 50; v.filter_pos = 7; }, 0, 0,
         [](const Voice& v) {
             EXPECT_EQ(v.filter_pos, 7);
             // The hold is still there because the range is tested before it is looked at: a
             // parameter of 0 must not use it up.
             EXPECT_EQ(v.filter_hold, 50);
             EXPECT_EQ(v.waveform_changed, 0);
         }},
        {"64 does nothing at all", [](Voice& v) { v.filter_pos = 7; }, 0, 64,
         [](const Voice& v) {
             EXPECT_EQ(v.filter_pos, 7);
             EXPECT_EQ(v.waveform_changed, 0);
         }},
    });
}

// Commands 1 and 2 as a played program runs them: from the frame their entry
// runs, the period the voice plays at moves by the speed every frame (down for
// 1, a higher pitch; up for 2) until the program's last wait has run out, and
// stays there while the note holds. It never passes the highest pitch.
TEST(ProgramCommands, PitchSlides) {
    struct Case {
        const char* name;
        uint8_t command, speed;
        int per_frame;  // period change per frame
    };
    constexpr int wait = 6;          // frames between program entries
    constexpr int base_period = 428; // note 37
    for (const Case& c : {Case{"1 slides up", 1, 5, -5}, Case{"2 slides down", 2, 7, 7},
                          Case{"1 at speed 200 stops at period 113", 1, 200, -200},
                          Case{"speed 0 holds the pitch", 2, 0, 0}}) {
        SCOPED_TRACE(c.name);
        InstrumentRecipe ins;
        ins.program_speed = wait;
        ins.program = {{.note = 1, .command = c.command, .param = c.speed}};  // note 1: the track's note
        TuneRecipe recipe;
        recipe.track_length = 64;
        recipe.tracks = {{}, {note(37, 1)}};
        // Voice 0 plays track 1 with the note; the other three play the empty track 0.
        recipe.positions = {PositionRecipe{{1, 0, 0, 0}, {}}};
        recipe.instruments = {ins};
        // A new tune for each case, so every slide starts from the base period and not from where
        // the last one ended.
        OpenTune tune = open_recipe(recipe);
        ASSERT_TRUE(tune);
        // Sixteen frames outlast the seven that slide, so the last nine check that the pitch then
        // stays where it is.
        for (int frame = 1; frame <= 16; ++frame) {
            advance_frame(*tune.song, *tune);
            // The entry's own frame and the `wait` frames after it slide.
            const int moves = std::min(frame, wait + 1);
            // At speed 5 the period is 423 on frame 1 and 393 from frame 7 on. At speed 200 it is
            // 228 on frame 1, and on frame 2 the sum of 28 is held at 113.
            const int expected = std::clamp(base_period + c.per_frame * moves, 113, 3424);
            ASSERT_EQ(tune->voices[0].output_period, expected) << "frame " << frame;
        }
    }
}

// The parameter is shifted right by 5 minus the wave length, which scales it to shorter waves: 40
// at length 0 gives 1, 255 at length 3 gives 63, and length 5 shifts nothing.
TEST(ProgramCommands, SquarePosition) {
    run_cases({
        {"skipped once after the track set the width", [](Voice& v) { v.square_hold = 1; v.square_pos = 9; }, 3, 40,
         [](const Voice& v) {
             EXPECT_EQ(v.square_pos, 9);
             // Cleared by the skipped command, so the next command 3 takes effect again.
             EXPECT_EQ(v.square_hold, 0);
         }},
        {"wave length 0: 40 >> 5", [](Voice& v) { v.wave_length = 0; }, 3, 40,
         [](const Voice& v) { EXPECT_EQ(v.square_pos, 1); }},
        {"wave length 5: 40 as is", [](Voice& v) { v.wave_length = 5; }, 3, 40,
         [](const Voice& v) { EXPECT_EQ(v.square_pos, 40); }},
        {"wave length 3: 255 >> 2", [](Voice& v) { v.wave_length = 3; }, 3, 255,
         [](const Voice& v) { EXPECT_EQ(v.square_pos, 63); }},
    });
}

// The low hex digit belongs to the square and the high one to the filter. A digit of 0 leaves its
// sweep alone, except that a parameter of 0 as a whole toggles the square. F sets the direction to
// -1, the other digits tried here to 1, and that happens even when the toggle switches the sweep
// off.
TEST(ProgramCommands, SweepSwitches) {
    auto sweeps = [](int square_active, int square_dir, int filter_active, int filter_dir) {
        // Captured by value, because the returned check runs after this call's parameters are
        // gone.
        return [=](const Voice& v) {
            EXPECT_EQ(v.square_active, square_active);
            // The init flag is expected to follow the active flag in both directions, on and off.
            EXPECT_EQ(v.square_init, square_active);
            EXPECT_EQ(v.square_dir, square_dir);
            EXPECT_EQ(v.filter_active, filter_active);
            EXPECT_EQ(v.filter_init, filter_active);
            EXPECT_EQ(v.filter_dir, filter_dir);
        };
    };
    run_cases({
        {"0 switches the square on going up", nullptr, 4, 0x00, sweeps(1, 1, 0, 0)},
        {"0F switches the square on going down", nullptr, 4, 0x0F, sweeps(1, -1, 0, 0)},
        {"F0 switches the filter on going down", nullptr, 4, 0xF0, sweeps(0, 0, 1, -1)},
        {"11 switches both on going up", nullptr, 4, 0x11, sweeps(1, 1, 1, 1)},
        {"FF switches both on going down", nullptr, 4, 0xFF, sweeps(1, -1, 1, -1)},
        {"0 toggles a running square off", [](Voice& v) { v.square_active = 1; v.square_dir = -1; }, 4, 0x00,
         sweeps(0, 1, 0, 0)},
        {"20 toggles a running filter off", [](Voice& v) { v.filter_active = 1; v.filter_init = 1; }, 4, 0x20,
         sweeps(0, 0, 0, 1)},
        {"01 leaves the filter alone", [](Voice& v) { v.filter_active = 1; v.filter_init = 1; v.filter_dir = -1; },
         4, 0x01, sweeps(1, 1, 1, -1)},
    });
}

// The jump target is stored as given. Command 15 writes the wait as well as the speed, so the new
// speed already applies to the wait now running, and 0 is a value like the others.
TEST(ProgramCommands, JumpAndSpeed) {
    run_cases({
        {"5 jumps", [](Voice& v) { v.program_index = 3; }, 5, 200,
         [](const Voice& v) { EXPECT_EQ(v.program_index, 200); }},
        {"15 sets wait and speed", nullptr, 15, 9,
         [](const Voice& v) {
             EXPECT_EQ(v.program_wait, 9);
             EXPECT_EQ(v.program_speed, 9);
         }},
        {"15 with 0 runs an entry every frame", [](Voice& v) { v.program_speed = 4; v.program_wait = 4; }, 15, 0,
         [](const Voice& v) {
             EXPECT_EQ(v.program_wait, 0);
             EXPECT_EQ(v.program_speed, 0);
         }},
    });
}

// Command 7 selects waveform 0 and command 8 waveform 1. Parameters 1 to 60 are a fixed note; 129
// to 188 are a relative note after subtracting 128, so 188 gives 60.
TEST(ProgramCommands, RingModulation) {
    run_cases({
        {"7 with 129 rings at the played note", nullptr, 7, 129,
         [](const Voice& v) {
             EXPECT_EQ(v.ring_base_note, 1);
             EXPECT_EQ(v.ring_note_fixed, 0);
             EXPECT_EQ(v.ring_waveform, 0);
             EXPECT_EQ(v.ring_waveform_changed, 1);
             EXPECT_EQ(v.ring_period_changed, 1);
         }},
        {"8 with 188 is relative note 60 on the sawtooth", nullptr, 8, 188,
         [](const Voice& v) {
             EXPECT_EQ(v.ring_base_note, 60);
             EXPECT_EQ(v.ring_note_fixed, 0);
             EXPECT_EQ(v.ring_waveform, 1);
         }},
        {"7 with 60 is a fixed note", nullptr, 7, 60,
         [](const Voice& v) {
             EXPECT_EQ(v.ring_base_note, 60);
             EXPECT_EQ(v.ring_note_fixed, 1);
         }},
        {"8 with 1 is fixed note 1", nullptr, 8, 1,
         [](const Voice& v) {
             EXPECT_EQ(v.ring_base_note, 1);
             EXPECT_EQ(v.ring_note_fixed, 1);
             EXPECT_EQ(v.ring_waveform, 1);
         }},
    });
    // 0, 61, 128 and 189 switch a running ring modulation off.
    for (uint32_t param : {0u, 61u, 128u, 189u, 255u}) {
        // These values lie just outside the two note ranges, with 255 as the top of a byte.
        run_cases({{"off",
                    [](Voice& v) {
                        v.ring_base_note = 5;
                        v.ring_note_fixed = 1;
                        v.ring_waveform_changed = 1;
                        // Both sources point at real buffers first, so that finding null
                        // afterwards proves the command cleared them.
                        v.ring_wave_source = v.wave_buffer;
                        v.ring_source = v.ring_buffer;
                        v.ring_pos = 1234;
                    },
                    7, param, [param](const Voice& v) {
                        EXPECT_EQ(v.ring_base_note, 0) << param;
                        EXPECT_EQ(v.ring_note_fixed, 0) << param;
                        EXPECT_EQ(v.ring_waveform_changed, 0) << param;
                        EXPECT_EQ(v.ring_wave_source, nullptr) << param;
                        EXPECT_EQ(v.ring_source, nullptr) << param;
                        EXPECT_EQ(v.ring_pos, 1234u) << param;  // not reset
                    }}});
    }
}

TEST(ProgramCommands, Pan) {
    // The position is the parameter plus 128, kept to one byte: 0 gives 128, 127 gives 255 and 128
    // wraps to 0. In the centre each side gets 180 rather than half of 254, which keeps the
    // combined power about level.
    auto pan = [](uint32_t expected, uint32_t left, uint32_t right) {
        return [=](const Voice& v) {
            EXPECT_EQ(v.pan, expected);
            EXPECT_EQ(v.pan_left, left);
            EXPECT_EQ(v.pan_right, right);
            EXPECT_EQ(v.initial_pan, 77u);  // the next instrument start returns to it
        };
    };
    // 77 differs from every position the cases expect, so a command that also wrote the initial
    // pan would be noticed.
    auto with_initial_pan = [](Voice& v) { v.initial_pan = 77; };
    run_cases({
        {"0 centres", with_initial_pan, 9, 0, pan(128, 180, 180)},
        {"128 is fully left", with_initial_pan, 9, 128, pan(0, 254, 0)},
        {"127 is fully right", with_initial_pan, 9, 127, pan(255, 0, 254)},
    });
}

// Three ranges of 65 values, each for one level: 0 to 64 the note, 80 to 144 the program less 80,
// 160 to 224 the channel less 160. So 144 sets the program volume to 64, while 65, 79, 145, 225
// and 255 fall outside and change nothing.
TEST(ProgramCommands, Volume) {
    struct Case { uint32_t param; int note, program, channel; };
    // Before each: note 10, program 20, channel 30.
    const Case cases[] = {
        {0, 0, 20, 30},   {64, 64, 20, 30}, {65, 10, 20, 30},  {79, 10, 20, 30},  {80, 10, 0, 30},
        {144, 10, 64, 30}, {145, 10, 20, 30}, {160, 10, 20, 0}, {224, 10, 20, 64}, {225, 10, 20, 30},
        {255, 10, 20, 30},
    };
    for (const Case& c : cases) {
        run_cases({{"volume",
                    [](Voice& v) {
                        // Three different values, none of them 0 or 64, so a write to the wrong
                        // level shows up as clearly as a missing one.
                        v.note_volume = 10;
                        v.program_volume = 20;
                        v.channel_volume = 30;
                    },
                    12, c.param, [c](const Voice& v) {
                        EXPECT_EQ(v.note_volume, c.note) << c.param;
                        EXPECT_EQ(v.program_volume, c.program) << c.param;
                        EXPECT_EQ(v.channel_volume, c.channel) << c.param;
                    }}});
    }
}

TEST(ProgramCommands, UnnamedCommandsChangeNothing) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    // Both holds are set so that a command wrongly taken for 0 or 3 would use one up. If 16 were
    // cut to four bits, for example, it would run as command 0 and clear the filter hold at
    // parameter 1.
    v.filter_hold = 5;
    v.square_hold = 1;
    for (uint32_t command : {6u, 10u, 11u, 13u, 14u, 16u, 20u, 255u}) {
        for (uint32_t param : {0u, 1u, 64u, 129u, 255u}) {
            unsigned char before[sizeof(Voice)];
            // Taken again before each call, so a failure names the very command and parameter that
            // changed the voice. Comparing all bytes also covers the fields that no other test
            // looks at.
            std::memcpy(before, &v, sizeof v);
            apply_program_command(v, command, param);
            EXPECT_EQ(std::memcmp(before, &v, sizeof v), 0) << command << " " << param;
        }
    }
}

}  // namespace
}  // namespace zemplay
