// The frame clock: slices per render, row timing, row and position advance,
// jumps and breaks, the wrap to the restart position, and tempo 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "test_util.h"
#include "tune_fixture.h"

namespace zemplay {
namespace {

using test::fx;
using test::fx2;
using test::note;
using test::open_recipe;
using test::OpenTune;
using test::PositionRecipe;
using test::StepRecipe;
using test::TuneRecipe;

// Track 1 numbers its rows: row r carries note r + 1, so voice 0's
// track_note tells which row was read last.
std::vector<StepRecipe> counting_track(int rows) {
    std::vector<StepRecipe> track;
    for (int r = 0; r < rows; ++r) track.push_back(note(static_cast<uint8_t>(r + 1)));
    return track;
}

void advance(const OpenTune& tune, int frames) {
    for (int i = 0; i < frames; ++i) advance_frame(*tune.song, *tune);
}

TEST(Scheduler, RenderFrameSlicesOneFiftiethBySpeedMultiplier) {
    // 44,100 / 50 = 882 frames, split into equal slices that truncate: 882,
    // 441, 294 and 220 (x 4 = 880, two short of 882).
    struct Case { uint8_t multiplier; uint32_t written; };
    for (const Case c : {Case{1, 882}, Case{2, 882}, Case{3, 882}, Case{4, 880}}) {
        TuneRecipe recipe;
        recipe.speed_multiplier = c.multiplier;
        OpenTune tune = open_recipe(recipe);
        ASSERT_TRUE(tune);
        constexpr int16_t untouched = 0x5A5A;
        std::vector<int16_t> out(2 * 882 + 2, untouched);
        EXPECT_EQ(render_frame(*tune.song, *tune, &out[0], &out[1], 4), c.written) << int(c.multiplier);
        EXPECT_EQ(frames_per_render(*tune.song, *tune), c.written);
        // Silence (all voices reset) lands in exactly the frames written.
        for (uint32_t i = 0; i < 2 * c.written; ++i) ASSERT_EQ(out[i], 0) << "cell " << i;
        for (size_t i = 2 * c.written; i < out.size(); ++i) EXPECT_EQ(out[i], untouched) << "cell " << i;
        // One tune frame per slice: the first step of tempo 6 has 6 - m frames left.
        EXPECT_EQ(tune->tempo_wait, 6 - c.multiplier) << int(c.multiplier);
    }
}

TEST(Scheduler, RowsAtTempoSixAreReadOnFramesOneSevenThirteen) {
    TuneRecipe recipe;
    recipe.tracks = {{}, counting_track(4)};
    recipe.positions = {test::uniform_position(1)};
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    const Voice& v = tune->voices[0];
    // After frame f: the row read last (as its note), step_index, tempo_wait.
    struct Case { int frame; int note, step_index, tempo_wait; };
    const Case cases[] = {{1, 1, 0, 5},  {2, 1, 0, 4},  {5, 1, 0, 1},  {6, 1, 1, 0},
                          {7, 2, 1, 5},  {12, 2, 2, 0}, {13, 3, 2, 5}, {19, 4, 3, 5}};
    int frame = 0;
    for (const Case& c : cases) {
        advance(tune, c.frame - frame);
        frame = c.frame;
        EXPECT_EQ(v.track_note, c.note) << "frame " << c.frame;
        EXPECT_EQ(tune->step_index, c.step_index) << "frame " << c.frame;
        EXPECT_EQ(tune->tempo_wait, c.tempo_wait) << "frame " << c.frame;
    }
}

TEST(Scheduler, TempoOneReadsARowEveryFrame) {
    TuneRecipe recipe;
    std::vector<StepRecipe> track = counting_track(4);
    track[0].effect2 = 0xF;  // F01 next to row 0's note
    track[0].param2 = 0x01;
    recipe.tracks = {{}, track};
    recipe.positions = {test::uniform_position(1)};
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    for (int frame = 1; frame <= 4; ++frame) {
        advance_frame(*tune.song, *tune);
        EXPECT_EQ(tune->voices[0].track_note, frame) << "frame " << frame;
    }
}

TEST(Scheduler, TempoSetByTheHighestVoiceSetsTheLengthOfItsOwnRow) {
    TuneRecipe recipe;
    recipe.tracks = {{}, counting_track(4), {fx(0xF, 0x03)}};
    recipe.positions = {PositionRecipe{{1, 0, 0, 2}, {}}};
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    advance(tune, 3);
    EXPECT_EQ(tune->voices[0].track_note, 1);
    advance_frame(*tune.song, *tune);  // row 0 lasted 3 frames, not 6
    EXPECT_EQ(tune->voices[0].track_note, 2);
}

TEST(Scheduler, PlaysEveryRowThenWrapsToTheRestartPosition) {
    // Positions 0, 1, 2 play tracks 1, 2, 3 on voice 0, whose rows carry
    // notes 1..6; the restart position is 1. At tempo 1 frame f reads one row.
    TuneRecipe recipe;
    recipe.track_length = 2;
    recipe.restart_position = 1;
    recipe.tracks = {{}, {note(1), note(2)}, {note(3), note(4)}, {note(5), note(6)}};
    recipe.positions = {PositionRecipe{{1, 0, 0, 0}, {}}, PositionRecipe{{2, 0, 0, 0}, {}}, PositionRecipe{{3, 0, 0, 0}, {}}};
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    tune->tempo = 1;
    const Voice& v = tune->voices[0];
    struct Case { int note, position, track, next_track; };
    const Case frames[] = {{1, 0, 1, 2}, {2, 1, 1, 2}, {3, 1, 2, 3}, {4, 2, 2, 3},
                           // while the last position plays, next_track comes from position 0
                           {5, 2, 3, 1}, {6, 1, 3, 1},
                           // after the last row of the last position: row 0 of position 1
                           {3, 1, 2, 3}, {4, 2, 2, 3}};
    int frame = 0;
    for (const Case& c : frames) {
        advance_frame(*tune.song, *tune);
        ++frame;
        EXPECT_EQ(v.track_note, c.note) << "frame " << frame;
        // position as left by the step's end, and the tracks loaded for this frame's row
        EXPECT_EQ(tune->position, c.position) << "frame " << frame;
        EXPECT_EQ(v.track, c.track) << "frame " << frame;
        EXPECT_EQ(v.next_track, c.next_track) << "frame " << frame;
    }
}

// Jumps and breaks: voice 0 plays track 1 and voice 1 track 2 at every
// position; the case places effects in their rows, starts at a position, runs
// `frames` rows at tempo 1 and checks where the song stands afterwards.
struct JumpCase {
    const char* name;
    uint8_t track_length;
    int position_count;
    uint16_t restart;
    int16_t start;
    std::vector<StepRecipe> voice0, voice1;
    int frames;
    int position, step_index;
};

TEST(Scheduler, JumpsAndBreaks) {
    const JumpCase cases[] = {
        {"B15 alone", 4, 20, 0, 0, {fx(0xB, 0x15)}, {}, 1, 15, 0},
        {"B1F counts nibbles at face value", 4, 30, 0, 0, {fx(0xB, 0x1F)}, {}, 1, 25, 0},
        {"003 then B15 in the same step", 4, 320, 0, 0, {fx2(0x0, 0x03, 0xB, 0x15)}, {}, 1, 315, 0},
        {"hundreds digit waits for a later row", 4, 210, 0, 0, {fx(0x0, 0x02), fx(0xB, 0x03)}, {}, 2, 203, 0},
        {"hundreds digit from a lower voice", 4, 110, 0, 0, {fx(0x0, 0x01)}, {fx(0xB, 0x07)}, 1, 107, 0},
        {"a digit above 9 does nothing", 4, 20, 0, 0, {fx2(0x0, 0x0A, 0xB, 0x01)}, {}, 1, 1, 0},
        {"the high nibble of the digit is ignored", 4, 320, 0, 0, {fx2(0x0, 0x73, 0xB, 0x15)}, {}, 1, 315, 0},
        // The break leaves next_position = position + 1 = 1 for the jump to build on.
        {"break then jump in a higher voice", 4, 110, 0, 0, {fx(0xD, 0x02)}, {fx(0xB, 0x05)}, 1, 105, 2},
        {"jump then break in a higher voice", 4, 110, 0, 0, {fx(0xB, 0x05)}, {fx(0xD, 0x02)}, 1, 1, 2},
        {"jump in the last row of a track", 4, 5, 0, 0, {{}, {}, {}, fx(0xB, 0x02)}, {}, 4, 2, 0},
        {"break in the last row of a track", 4, 5, 0, 0, {{}, {}, {}, fx(0xD, 0x03)}, {}, 4, 1, 3},
        {"break on the last position", 4, 3, 1, 2, {fx(0xD, 0x02)}, {}, 1, 1, 2},
        {"jump beyond the list", 4, 5, 3, 0, {fx(0xB, 0x99)}, {}, 1, 3, 0},
        // 9, then 999, then 100 x 999 + 99 = 99,999 kept to 16 bits: 34,463,
        // which is negative as a signed position but far past the list.
        {"jump chain past 16 bits", 4, 5, 2, 0, {fx2(0x0, 0x09, 0xB, 0x99)}, {fx(0xB, 0x99)}, 1, 2, 0},
        {"D1F when the track is longer than 25", 32, 3, 0, 0, {fx(0xD, 0x1F)}, {}, 1, 1, 25},
        {"D1F when the track is 25 rows or shorter", 25, 3, 0, 0, {fx(0xD, 0x1F)}, {}, 1, 1, 0},
        {"D64 with track length 64", 64, 3, 0, 0, {fx(0xD, 0x64)}, {}, 1, 1, 0},
        {"D63 with track length 64", 64, 3, 0, 0, {fx(0xD, 0x63)}, {}, 1, 1, 63},
    };
    for (const JumpCase& c : cases) {
        TuneRecipe recipe;
        recipe.track_length = c.track_length;
        recipe.restart_position = c.restart;
        recipe.tracks = {{}, c.voice0, c.voice1};
        recipe.positions.assign(static_cast<size_t>(c.position_count), PositionRecipe{{1, 2, 0, 0}, {}});
        OpenTune tune = open_recipe(recipe);
        ASSERT_TRUE(tune) << c.name;
        tune->position = c.start;
        tune->tempo = 1;
        advance(tune, c.frames);
        EXPECT_EQ(tune->position, c.position) << c.name;
        EXPECT_EQ(tune->step_index, c.step_index) << c.name;
        EXPECT_EQ(tune->jump_pending, 0) << c.name;
        EXPECT_EQ(tune->position_pending, 1) << c.name;
    }
}

TEST(Scheduler, ChangeOfPositionStartsNextPositionAfresh) {
    // Position 0 leaves digit 3 in its last row; the move to position 1
    // resets next_position, so position 1's B05 jumps to 5.
    TuneRecipe recipe;
    recipe.track_length = 2;
    recipe.tracks = {{}, {{}, fx(0x0, 0x03)}, {fx(0xB, 0x05)}};
    recipe.positions = {PositionRecipe{{1, 0, 0, 0}, {}}, PositionRecipe{{2, 0, 0, 0}, {}}};
    recipe.positions.resize(10, test::uniform_position(0));
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    tune->tempo = 1;
    advance(tune, 2);
    EXPECT_EQ(tune->position, 1);
    advance_frame(*tune.song, *tune);
    EXPECT_EQ(tune->position, 5);
}

TEST(Scheduler, TempoZeroAtAStepBoundaryReReadsTheRowEveryFrame) {
    // Row 0 sets tempo 0 and slides the period by one (E11, which adds up
    // over readings); row 1's note never comes.
    TuneRecipe recipe;
    recipe.tracks = {{}, {fx2(0xF, 0x00, 0xE, 0x11), note(5)}};
    recipe.positions = {PositionRecipe{{1, 0, 0, 0}, {}}};
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    for (int frame = 1; frame <= 20; ++frame) {
        advance_frame(*tune.song, *tune);
        ASSERT_EQ(tune->voices[0].slide_offset, -frame) << "frame " << frame;
    }
    EXPECT_EQ(tune->tempo, 0);
    EXPECT_EQ(tune->tempo_wait, 0);
    EXPECT_EQ(tune->step_index, 0);
    EXPECT_EQ(tune->voices[0].track_note, 0);
}

TEST(Scheduler, TempoZeroFromADelayedNoteFreezesTheCountdown) {
    // ED3 holds back note 7 and F00 for three frames at tempo 6: the delayed
    // reading on frame 4 stops the countdown at the 3 frames it had left.
    TuneRecipe recipe;
    StepRecipe delayed = fx2(0xE, 0xD3, 0xF, 0x00);
    delayed.note = 7;
    recipe.tracks = {{}, {delayed, note(9)}};
    recipe.positions = {PositionRecipe{{1, 0, 0, 0}, {}}};
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    advance(tune, 3);
    EXPECT_EQ(tune->voices[0].track_note, 0);
    EXPECT_EQ(tune->tempo, 6);
    advance_frame(*tune.song, *tune);
    EXPECT_EQ(tune->voices[0].track_note, 7);
    EXPECT_EQ(tune->tempo, 0);
    EXPECT_EQ(tune->tempo_wait, 3);
    advance(tune, 30);
    EXPECT_EQ(tune->tempo_wait, 3);
    EXPECT_EQ(tune->step_index, 0);
    EXPECT_EQ(tune->voices[0].track_note, 7);  // row 1 is never read
}

// Delayed steps carry a tempo, a break and a jump: they act when they fall
// due, frames into their row.
TuneRecipe delayed_timing_effects() {
    TuneRecipe recipe;
    StepRecipe delayed_tempo = fx2(0xE, 0xD2, 0xF, 0x03);
    delayed_tempo.note = 7;
    recipe.tracks = {{},
                     {delayed_tempo, note(9)},
                     {note(3), fx2(0xE, 0xD1, 0xD, 0x02)},
                     {{}, {}, {}, fx2(0xE, 0xD2, 0xB, 0x01)}};
    recipe.positions = {PositionRecipe{{1, 0, 0, 0}, {}}, PositionRecipe{{2, 0, 0, 0}, {}},
                        PositionRecipe{{0, 0, 3, 0}, {}}};
    return recipe;
}

TEST(Scheduler, RowsAloneKeepTheFullClocksTiming) {
    // Measuring a length runs advance_rows only; its rows, tempo and jumps
    // must be advance_clock's on every engine frame.
    struct Case { std::string what; TuneRecipe recipe; std::string file; uint32_t subsong; };
    std::vector<Case> cases = {{"delayed tempo, break and jump", delayed_timing_effects(), "", 0}};
    for (const char* file : {"ring16.ext", "speed4.ext", "classic.kro"}) cases.push_back({file, {}, file, 0});
    const test::SongPtr builtin = test::open_builtin();
    ASSERT_TRUE(builtin);
    for (uint32_t s = 0; s <= builtin->subsong_count; ++s) cases.push_back({"built-in tune", {}, "builtin", s});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + ", subsong " + std::to_string(c.subsong));
        auto open = [&c] {
            if (!c.file.empty()) return test::play_tune(c.file, 44100, c.subsong);
            return open_recipe(c.recipe);
        };
        const OpenTune full = open(), rows = open();
        ASSERT_TRUE(full && rows);
        for (int frame = 1; frame <= 12000; ++frame) {
            advance_clock(*full.song, *full, false);
            advance_rows(*rows.song, *rows);
            ASSERT_TRUE(full->position == rows->position && full->step_index == rows->step_index &&
                        full->tempo == rows->tempo && full->tempo_wait == rows->tempo_wait &&
                        full->jump_pending == rows->jump_pending && full->next_position == rows->next_position &&
                        full->next_step_index == rows->next_step_index)
                << "frame " << frame << ": position " << full->position << "/" << rows->position << ", row "
                << full->step_index << "/" << rows->step_index << ", tempo " << full->tempo << "/" << rows->tempo;
        }
    }
}

}  // namespace
}  // namespace zemplay
