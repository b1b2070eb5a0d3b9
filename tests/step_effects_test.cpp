// Step reading: note delay, instrument start, the track effects in their
// stages, and the order in which slots and voices act.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "engine/engine.h"
#include "synth/tables.h"
#include "tune_fixture.h"

namespace zemplay {
namespace {

using test::fx;
using test::fx2;
using test::InstrumentRecipe;
using test::note;
using test::open_recipe;
using test::OpenTune;
using test::PositionRecipe;
using test::StepRecipe;
using test::TuneRecipe;

// A tune whose voice 0 plays `step` as row 0 of track 1, voice 1 plays track 2.
TuneRecipe one_step(const StepRecipe& step, const std::vector<InstrumentRecipe>& instruments = {}) {
    // Track 0 stays empty, so voices 2 and 3, which the position points at it, have no step of
    // their own to read. Whatever changes on them after a reading of voice 0 was therefore done by
    // the step under test, which the effects that reach every voice rely on.
    TuneRecipe recipe;
    recipe.tracks = {{}, {step}, {}};
    recipe.positions = {PositionRecipe{{1, 2, 0, 0}, {}}};
    recipe.instruments = instruments;
    return recipe;
}

// One effect read once and one number checked afterwards. An empty before leaves the freshly
// opened tune as it is. observe narrows whatever it looks at to int, so that fields of different
// widths, and lambdas that look at the player or another voice, fit the same table.
struct EffectCase {
    const char* name;
    StepRecipe step;
    std::function<void(Player&, Voice&)> before;
    std::function<int(const Player&, const Voice&)> observe;
    int expected;
};

// Each case opens a tune of its own, so no state leaks from one row of the table to the next. The
// step is read by calling read_step on voice 0 alone, without advance_frame, so the checks see
// what the reading left behind before the work of a frame can move it on. The ASSERT leaves only
// this helper: a tune that does not open ends the remaining cases, but the calling test carries
// on.
void run_cases(const std::vector<EffectCase>& cases, uint8_t version = 0) {
    for (const EffectCase& c : cases) {
        TuneRecipe recipe = one_step(c.step);
        recipe.version = version;
        OpenTune tune = open_recipe(recipe);
        ASSERT_TRUE(tune) << c.name;
        Voice& v = tune->voices[0];
        // The changes go in after opening and before the reading, so they replace the starting
        // values of the voice. An effect that should do nothing is shown by planting a value here
        // that differs from the result a mistaken action would give.
        if (c.before) c.before(*tune, v);
        read_step(*tune.song, *tune, v);
        EXPECT_EQ(c.observe(*tune, v), c.expected) << c.name;
    }
}

// The four overloads differ only in the type of the member, so field(&Voice::x) picks the right
// one by itself. The pointer to member is captured by value, which lets the returned lambda
// outlive the call and be stored in an EffectCase. A field of a type not covered here needs
// another overload.
auto field(int16_t Voice::*member) {
    return [member](const Player&, const Voice& v) { return static_cast<int>(v.*member); };
}
auto field(uint16_t Voice::*member) {
    return [member](const Player&, const Voice& v) { return static_cast<int>(v.*member); };
}
auto field(uint8_t Voice::*member) {
    return [member](const Player&, const Voice& v) { return static_cast<int>(v.*member); };
}
// The cast to int keeps the value only up to the largest int, which is ample for the pan and
// multiplier values compared through this overload.
auto field(uint32_t Voice::*member) {
    return [member](const Player&, const Voice& v) { return static_cast<int>(v.*member); };
}

// The volume effect is split by its parameter. C40 is the note volume 0x40 = 64. C50 to C90 set
// the channel volume of every channel in the tune, less 0x50: 0x90 - 0x50 = 64. CA5 and CE0 set
// the voice's own, less 0xA0: 0xA5 - 0xA0 = 5. C45 and CE1 fall between or beyond these ranges and
// must leave the planted values alone. The filter effect is split likewise: 43F is a hold of 63,
// while 47F is a position, 0x7F - 0x40 = 63.
TEST(StepEffects, PanVolumeFilterAndFineEffects) {
    // Some expected values are limits or orders rather than plain copies. For pan, 0xFF is -1 as a
    // signed byte, so 7FF gives 127, one left of the centre at 128. EAF on volume 60 would reach
    // 75 and stops at 64, and EB5 on 3 would reach -2 and stops at 0. Note cut looks at the tempo
    // when its slot is handled: after F03 in slot 1, EC4 is not below 3 and leaves the wait at 9,
    // while after F08 EC7 is below 8 and is taken.
    const std::vector<EffectCase> cases = {
        // Pan: the parameter as a signed byte plus 128; multipliers from the tables.
        {"700 pan", fx(0x7, 0x00), nullptr, field(&Voice::pan), 128},
        {"700 left multiplier", fx(0x7, 0x00), nullptr, field(&Voice::pan_left), 180},
        {"77F pan", fx(0x7, 0x7F), nullptr, field(&Voice::pan), 255},
        {"77F right multiplier", fx(0x7, 0x7F), nullptr, field(&Voice::pan_right), 254},
        {"780 pan", fx(0x7, 0x80), nullptr, field(&Voice::pan), 0},
        {"780 left multiplier", fx(0x7, 0x80), nullptr, field(&Voice::pan_left), 254},
        {"780 right multiplier", fx(0x7, 0x80), nullptr, field(&Voice::pan_right), 0},
        {"7FF pan", fx(0x7, 0xFF), nullptr, field(&Voice::pan), 127},
        {"7FF also sets the initial pan", fx(0x7, 0xFF), nullptr, field(&Voice::initial_pan), 127},
        // Volume, range-coded.
        {"C40", fx(0xC, 0x40), nullptr, field(&Voice::note_volume), 64},
        {"C45 does nothing", fx(0xC, 0x45), [](Player&, Voice& v) { v.note_volume = 30; },
         field(&Voice::note_volume), 30},
        {"CE0 own channel volume", fx(0xC, 0xE0), [](Player&, Voice& v) { v.channel_volume = 10; },
         field(&Voice::channel_volume), 64},
        {"CA5 own channel volume", fx(0xC, 0xA5), nullptr, field(&Voice::channel_volume), 5},
        {"CE1 does nothing", fx(0xC, 0xE1), [](Player&, Voice& v) { v.channel_volume = 10; },
         field(&Voice::channel_volume), 10},
        {"C50 silences every voice", fx(0xC, 0x50), nullptr,
         [](const Player& t, const Voice&) { return int(t.voices[3].channel_volume); }, 0},
        {"C90 sets every voice", fx(0xC, 0x90),
         [](Player& t, Voice&) { for (Voice& v : t.voices) v.channel_volume = 7; },
         [](const Player& t, const Voice&) { return int(t.voices[2].channel_volume); }, 64},
        {"C5A only reaches the tune's channels", fx(0xC, 0x5A), nullptr,
         [](const Player& t, const Voice&) { return int(t.voices[4].channel_volume); }, 64},
        // Filter override.
        {"400 no hold", fx(0x4, 0x00), nullptr, field(&Voice::filter_hold), 0},
        {"440 no position", fx(0x4, 0x40), [](Player&, Voice& v) { v.filter_pos = 20; },
         field(&Voice::filter_pos), 20},
        {"480 nothing", fx(0x4, 0x80), [](Player&, Voice& v) { v.filter_pos = 20; },
         field(&Voice::filter_pos), 20},
        {"480 no hold", fx(0x4, 0x80), nullptr, field(&Voice::filter_hold), 0},
        {"43F holds 63", fx(0x4, 0x3F), nullptr, field(&Voice::filter_hold), 63},
        {"441 sets position 1", fx(0x4, 0x41), nullptr, field(&Voice::filter_pos), 1},
        {"47F sets position 63", fx(0x4, 0x7F), nullptr, field(&Voice::filter_pos), 63},
        // Fine effects (post stage).
        {"EA stops at 64", fx(0xE, 0xAF), [](Player&, Voice& v) { v.note_volume = 60; },
         field(&Voice::note_volume), 64},
        {"EB stops at 0", fx(0xE, 0xB5), [](Player&, Voice& v) { v.note_volume = 3; },
         field(&Voice::note_volume), 0},
        {"E13 fine slide up adds to the offset", fx(0xE, 0x13), [](Player&, Voice& v) { v.slide_offset = 10; },
         field(&Voice::slide_offset), 7},
        {"E22 fine slide down", fx(0xE, 0x22), nullptr, field(&Voice::slide_offset), 2},
        {"E22 marks the period", fx(0xE, 0x22), nullptr, field(&Voice::period_changed), 1},
        {"E47 vibrato depth", fx(0xE, 0x47), nullptr, field(&Voice::vibrato_depth), 7},
        {"EF1 in a version 0 tune", fx(0xE, 0xF1), [](Player&, Voice& v) { v.transpose = -5; },
         field(&Voice::held_transpose), 1000},
        // Note cut (pre stage), compared with the tempo of 6.
        {"EC0 clears the wait only", fx(0xE, 0xC0), [](Player&, Voice& v) { v.note_cut_wait = 9; },
         field(&Voice::note_cut_wait), 0},
        {"EC0 does not arm", fx(0xE, 0xC0), nullptr, field(&Voice::note_cut_active), 0},
        {"EC7 at tempo 6 does nothing", fx(0xE, 0xC7), [](Player&, Voice& v) { v.note_cut_wait = 9; },
         field(&Voice::note_cut_wait), 9},
        {"EC3 waits 3", fx(0xE, 0xC3), nullptr, field(&Voice::note_cut_wait), 3},
        {"EC3 arms", fx(0xE, 0xC3), nullptr, field(&Voice::note_cut_active), 1},
        {"EC3 cuts rather than releases", fx(0xE, 0xC3), [](Player&, Voice& v) { v.hard_cut_release = 1; },
         field(&Voice::hard_cut_release), 0},
        {"EC4 sees the tempo set by its own first slot", fx2(0xF, 0x03, 0xE, 0xC4),
         [](Player&, Voice& v) { v.note_cut_wait = 9; }, field(&Voice::note_cut_wait), 9},
        {"EC7 after F08 in slot 1", fx2(0xF, 0x08, 0xE, 0xC7), nullptr, field(&Voice::note_cut_wait), 7},
        // Tempo, slides and square position.
        {"F00", fx(0xF, 0x00), nullptr, [](const Player& t, const Voice&) { return int(t.tempo); }, 0},
        {"F in both slots keeps slot 2", fx2(0xF, 0x03, 0xF, 0x08), nullptr,
         [](const Player& t, const Voice&) { return int(t.tempo); }, 8},
        {"A52 slides up by y", fx(0xA, 0x52), nullptr, field(&Voice::volume_slide_up), 5},
        {"A52 slides down by x", fx(0xA, 0x52), nullptr, field(&Voice::volume_slide_down), 2},
        {"110 lowers the period", fx(0x1, 0x10), nullptr, field(&Voice::slide_speed), -16},
        {"110 is a plain slide", fx(0x1, 0x10), [](Player&, Voice& v) { v.slide_to_target = 1; },
         field(&Voice::slide_to_target), 0},
        {"210 raises the period", fx(0x2, 0x10), nullptr, field(&Voice::slide_speed), 16},
        {"210 runs", fx(0x2, 0x10), nullptr, field(&Voice::slide_active), 1},
        // 0x80 >> (5 - 2) = 16
        {"980 at wave length 2", fx(0x9, 0x80), [](Player&, Voice& v) { v.wave_length = 2; },
         field(&Voice::square_pos), 16},
        {"980 holds the program's next square command", fx(0x9, 0x80), nullptr, field(&Voice::square_hold), 1},
        {"003 leaves the digit", fx(0x0, 0x03), nullptr,
         [](const Player& t, const Voice&) { return int(t.next_position); }, 3},
        // Effects 6 and 8 do nothing.
        {"6 does nothing", fx(0x6, 0xFF), [](Player&, Voice& v) { v.note_volume = 30; },
         field(&Voice::note_volume), 30},
        {"8 does nothing", fx(0x8, 0x11), [](Player&, Voice& v) { v.note_volume = 30; },
         field(&Voice::note_volume), 30},
    };
    // The version is left at 0, which the EF1 case depends on: it expects held_transpose to stay
    // at 1000, the value that stands for no hold.
    run_cases(cases);
}

// The value 1000 means that no transpose is held, which is why the cases that end or never start a
// hold expect it. The planted transposes -5 and 7 are different from it and from each other, so a
// hold that was taken shows which value it took.
TEST(StepEffects, HoldTransposeActsOnlyInVersionOneTunes) {
    const std::vector<EffectCase> cases = {
        {"EF1 holds the current transpose", fx(0xE, 0xF1), [](Player&, Voice& v) { v.transpose = -5; },
         field(&Voice::held_transpose), -5},
        // The note resets the hold first; EF1 in the post stage sets it again.
        {"EF1 with a note", StepRecipe{13, 0, 0xE, 0xF1, 0, 0}, [](Player&, Voice& v) { v.transpose = 7; },
         field(&Voice::held_transpose), 7},
        {"EF2 does nothing", fx(0xE, 0xF2), [](Player&, Voice& v) { v.transpose = -5; },
         field(&Voice::held_transpose), 1000},
        {"a note ends the hold", note(13), [](Player&, Voice& v) { v.held_transpose = 4; },
         field(&Voice::held_transpose), 1000},
    };
    // Without the 1 these would run as version 0, where the first two cases would find 1000
    // instead of the held transpose.
    run_cases(cases, 1);
}

// The tempo and the all-voices volume belong to no single voice, so the result depends on who is
// read last. In the first case voice 0 sets tempo 3 and voice 1 then sets 5, and 5 stays. In the
// second, C60 gives every voice 0x60 - 0x50 = 16 before voice 1 lowers itself to 5; with the steps
// exchanged, the 16 overwrites the 5.
TEST(StepEffects, EffectsOnSharedStateActInVoiceOrder) {
    struct Case { StepRecipe voice0, voice1; int tempo, volume0, volume1, volume2; };
    const Case cases[] = {
        {fx(0xF, 0x03), fx(0xF, 0x05), 5, 64, 64, 64},
        {fx(0xC, 0x60), fx(0xC, 0xA5), 6, 16, 5, 16},   // all voices 16, then voice 1 alone 5
        {fx(0xC, 0xA5), fx(0xC, 0x60), 6, 16, 16, 16},  // the all-voices volume comes last
    };
    for (const Case& c : cases) {
        TuneRecipe recipe;
        recipe.tracks = {{}, {c.voice0}, {c.voice1}};
        recipe.positions = {PositionRecipe{{1, 2, 0, 0}, {}}};
        OpenTune tune = open_recipe(recipe);
        ASSERT_TRUE(tune);
        // The whole frame is run here, not read_step, because the order in which the player goes
        // through its voices is the thing being tested. One frame is enough, since the first one
        // reads row 0.
        advance_frame(*tune.song, *tune);
        EXPECT_EQ(tune->tempo, c.tempo);
        EXPECT_EQ(tune->voices[0].channel_volume, c.volume0);
        EXPECT_EQ(tune->voices[1].channel_volume, c.volume1);
        EXPECT_EQ(tune->voices[2].channel_volume, c.volume2);
    }
}

// A delay is taken only when it is above 0 and below the tempo; otherwise the step acts on the
// frame that reads it. A delay of n read on frame 1 acts on frame 1 + n, so ED3 gives 4. The check
// comes before the voice's own effects, so F02 in slot 1 does not stop ED3 in slot 2 from waiting.
// A lower voice has already acted by then: its F02 makes the tempo 2, and 3 is no longer below it.
TEST(StepEffects, NoteDelay) {
    // Voice 1 carries note 7 with the effects given; the frame is the one in
    // which track_note becomes 7 (1 = at once).
    struct Case { const char* name; StepRecipe voice0; uint8_t effect, param, effect2, param2; int frame; };
    // With ED7 in slot 1, the 7 is not below the tempo of 6, so that slot counts as no delay and
    // ED2 in slot 2 gives frame 1 + 2 = 3. With ED2 and ED4 both valid, slot 1 wins and the frame
    // is again 3.
    const Case cases[] = {
        {"ED3 at tempo 6", {}, 0xE, 0xD3, 0, 0, 4},
        {"ED6 at tempo 6 acts at once", {}, 0xE, 0xD6, 0, 0, 1},
        {"ED0 acts at once", {}, 0xE, 0xD0, 0, 0, 1},
        {"ED3 in slot 2", {}, 0, 0, 0xE, 0xD3, 4},
        {"slot 1 decides when both delay", {}, 0xE, 0xD2, 0xE, 0xD4, 3},
        {"an invalid slot 1 leaves it to slot 2", {}, 0xE, 0xD7, 0xE, 0xD2, 3},
        {"the voice's own tempo comes too late", {}, 0xF, 0x02, 0xE, 0xD3, 4},
        {"a lower voice's tempo counts", fx(0xF, 0x02), 0xE, 0xD3, 0, 0, 1},
    };
    for (const Case& c : cases) {
        OpenTune tune = open_recipe([&] {
            TuneRecipe recipe;
            recipe.tracks = {{}, {c.voice0}, {StepRecipe{7, 0, c.effect, c.param, c.effect2, c.param2}}};
            recipe.positions = {PositionRecipe{{1, 2, 0, 0}, {}}};
            return recipe;
        }());
        ASSERT_TRUE(tune) << c.name;
        // Six frames are one row at the tempo of 6, so the longest delay tested, 3, runs out well
        // inside the loop. Checking each frame catches a note that comes too early as well as one
        // that comes late.
        for (int frame = 1; frame <= 6; ++frame) {
            advance_frame(*tune.song, *tune);
            EXPECT_EQ(tune->voices[1].track_note, frame >= c.frame ? 7 : 0) << c.name << ", frame " << frame;
        }
        // The flag has to be down once the step has acted. If it stayed up, the voice would go on
        // reading its row outside the normal steps, as the test of a pending delay below shows.
        EXPECT_EQ(tune->voices[1].note_delay_active, 0) << c.name;
    }
}

TEST(StepEffects, DelayedReadingAppliesTheWholeStepAndClearsSlides) {
    // ED2 with A30 and instrument 1: the first reading clears the slides and
    // stops; two frames later the whole step acts.
    InstrumentRecipe ins;
    // The 40 differs from the 3 that A30 adds per frame, so the 43 expected at the end can only
    // come from the instrument's volume and one slide together.
    ins.volume = 40;
    TuneRecipe recipe = one_step(StepRecipe{7, 1, 0xE, 0xD2, 0xA, 0x30}, {ins});
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    // A leftover slide from an earlier step. The first reading must clear it even though the rest
    // of that step is put off, or the volume would keep sliding throughout the delay.
    v.volume_slide_up = 9;
    advance_frame(*tune.song, *tune);
    EXPECT_EQ(v.volume_slide_up, 0);
    EXPECT_EQ(v.note_delay_active, 1);
    // The instrument waits along with the note: the start must not happen on the frame that merely
    // begins the delay.
    EXPECT_EQ(v.instrument, nullptr);
    // The second frame only counts the delay from 2 to 1. The third brings it to 0, and the step
    // is then read again in full.
    advance_frame(*tune.song, *tune);
    EXPECT_EQ(v.instrument, nullptr);
    advance_frame(*tune.song, *tune);
    EXPECT_EQ(v.instrument, &tune.song->instruments[1]);
    EXPECT_EQ(v.volume_slide_up, 3);
    EXPECT_EQ(v.note_volume, 43);  // instrument volume 40, then the slide of this frame
    EXPECT_EQ(v.track_note, 7);
}

// A pending delay is not dropped when the next row arrives. The flag stays up, and as long as no
// row with a delay is read, nothing takes it down, so the voice reads its current row on every
// later frame once the count is at 0.
TEST(StepEffects, PendingDelayAtTheNextStepStaysAndReReadsEveryFrame) {
    // Voice 0 delays row 0 by 5 frames, but voice 1 sets tempo 2, so the next
    // step comes first. Rows 1 to 4 carry no delay and only E11, whose
    // readings add up in slide_offset; row 5 carries ED1 with note 20.
    TuneRecipe recipe;
    // Rows 0 to 5 are used, and the track must be long enough for all of them to be reached in one
    // pass.
    recipe.track_length = 8;
    // D5 is a valid delay because voice 0 is read before voice 1 sets the tempo to 2: at that
    // moment 5 is still compared with 6.
    StepRecipe delayed = fx(0xE, 0xD5);
    delayed.note = 10;
    StepRecipe last = fx(0xE, 0xD1);
    last.note = 20;
    recipe.tracks = {{}, {delayed, fx(0xE, 0x11), fx(0xE, 0x11), fx(0xE, 0x11), fx(0xE, 0x11), last},
                   {fx(0xF, 0x02)}};
    recipe.positions = {PositionRecipe{{1, 2, 0, 0}, {}}};
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    // The reference follows the voice inside the player, so it shows the new state after each
    // frame without being fetched again.
    const Voice& v = tune->voices[0];
    // Rows are read on frames 1, 3, 5, 7, 9, 11. The delay counts 5 down to 0
    // on frames 1 to 5; from frame 6 on every update re-reads the current
    // row, so frames 7 and 9 read their row twice.
    const int offsets[] = {0, 0, -1, -1, -2, -3, -5, -6, -8, -9, -9};
    // Each reading of E11 lowers the offset by 1. Frame 6 reads row 2 again, from -2 to -3; frame
    // 7 reads row 3 both as a new step and as a repeat, giving -5; frame 8 adds one more for -6,
    // frame 9 two for -8 and frame 10 one for -9. On frame 11, row 5 has a delay effect while the
    // flag is still up, so it counts as a delay that has run out: note 20 plays at once, and the
    // flag goes down.
    for (int frame = 1; frame <= 11; ++frame) {
        advance_frame(*tune.song, *tune);
        EXPECT_EQ(v.slide_offset, offsets[frame - 1]) << "frame " << frame;
        EXPECT_EQ(v.track_note, frame < 11 ? 0 : 20) << "frame " << frame;  // row 0's note never plays
        EXPECT_EQ(v.note_delay_active, frame < 11 ? 1 : 0) << "frame " << frame;
    }
}

// What an instrument start computes from the instrument: the envelope's
// steps per frame (volume x 256, toward zero; a phase without frames keeps
// its own volume x 256), the pulse-width limits on the voice's width scale
// (the bytes shifted right by 5 - wave length) and the filter limits, both
// put in order.
TEST(StepEffects, InstrumentStartDerivesEnvelopeStepsAndSweepLimits) {
    // The steps are signed because a phase can fall as well as rise. The limits are kept as the
    // voice should hold them, after scaling and sorting, not as the instrument gives them.
    struct Case {
        const char* name;
        InstrumentRecipe ins;
        int attack_step, decay_step, release_step;
        int square_lower, square_upper, filter_lower, filter_upper;
    };
    // The envelope is listed in playing order as frames and volume for attack, then decay, then
    // frames alone for sustain, then frames and volume for release. Sustain has no volume of its
    // own: it holds the decay volume, which is also where the release begins.
    auto instrument = [](uint8_t wave_length, std::array<uint8_t, 7> envelope, uint8_t square_lower,
                         uint8_t square_upper, uint8_t filter_lower, uint8_t filter_upper) {
        InstrumentRecipe ins;
        ins.wave_length = wave_length;
        ins.attack_frames = envelope[0], ins.attack_volume = envelope[1];
        ins.decay_frames = envelope[2], ins.decay_volume = envelope[3];
        ins.sustain_frames = envelope[4];
        ins.release_frames = envelope[5], ins.release_volume = envelope[6];
        ins.square_lower = square_lower, ins.square_upper = square_upper;
        ins.filter_lower = filter_lower, ins.filter_upper = filter_upper;
        return ins;
    };
    // Each phase starts from the volume of the one before. In the first case the decay goes from
    // 64 to 10, (10 - 64) x 256 / 5, and drops its fraction to -2764, where rounding down would
    // give -2765. Its width limits are 200 >> 2 = 50 and 40 >> 2 = 10, then exchanged. The filter
    // limits are exchanged but not shifted. In the last case the widths are 255 >> 5 = 7 and 31 >>
    // 5 = 0.
    const Case cases[] = {
        // 64 x 256 / 3; -54 x 256 / 5 = -2764.8; 7 x 256. Wave length 3: >> 2.
        {"falling decay, release without frames, limits given high to low",
         instrument(3, {3, 64, 5, 10, 4, 0, 7}, 200, 40, 40, 20), 5461, -2764, 1792, 10, 50, 20, 40},
        // 30 x 256; 10 x 256 / 3 = 853.3; -40 x 256 / 4. Wave length 5: unshifted.
        {"attack without frames, rising decay, falling release, limits in order",
         instrument(5, {0, 30, 3, 40, 9, 4, 0}, 7, 250, 10, 50), 7680, 853, -2560, 7, 250, 10, 50},
        // 64 x 256 / 2; 20 x 256; -20 x 256. Wave length 0: >> 5.
        {"decay without frames, wave length 0",
         instrument(0, {2, 64, 0, 20, 1, 1, 0}, 255, 31, 63, 63), 8192, 5120, -5120, 0, 7, 63, 63},
    };
    for (const Case& c : cases) {
        // The step has instrument 1 and no note, which shows that a start does not need a note.
        OpenTune tune = open_recipe(one_step(StepRecipe{0, 1, 0, 0, 0, 0}, {c.ins}));
        ASSERT_TRUE(tune) << c.name;
        Voice& v = tune->voices[0];
        read_step(*tune.song, *tune, v);
        EXPECT_EQ(v.env_attack_step, c.attack_step) << c.name;
        EXPECT_EQ(v.env_decay_step, c.decay_step) << c.name;
        EXPECT_EQ(v.env_release_step, c.release_step) << c.name;
        EXPECT_EQ(v.square_lower, c.square_lower) << c.name;
        EXPECT_EQ(v.square_upper, c.square_upper) << c.name;
        EXPECT_EQ(v.filter_lower, c.filter_lower) << c.name;
        EXPECT_EQ(v.filter_upper, c.filter_upper) << c.name;
    }
}

// An instrument start on a voice in the middle of playing: the instrument's
// settings arrive, the playing state of the last instrument starts afresh,
// and what belongs to the note, the sweeps' directions and the channel stays.
TEST(StepEffects, InstrumentStartReplacesThePlayingStateAndKeepsTheRest) {
    // The settings are mostly nonzero so that a field the start forgets to copy, and which would
    // stay at 0, is noticed.
    InstrumentRecipe recipe;
    recipe.volume = 50;
    recipe.wave_length = 3;
    recipe.attack_frames = 3, recipe.attack_volume = 64;
    recipe.decay_frames = 5, recipe.decay_volume = 10;
    recipe.sustain_frames = 4;
    recipe.release_frames = 6, recipe.release_volume = 7;
    recipe.vibrato_delay = 2, recipe.vibrato_speed = 5, recipe.vibrato_depth = 3;
    recipe.hard_cut_release = true, recipe.hard_cut_frames = 2;
    recipe.filter_speed = 9;
    recipe.program_speed = 4;
    recipe.program = {{}};
    // The step has no note and no effects. A note would end the transpose hold and replace
    // track_note, both of which are expected to survive below.
    OpenTune tune = open_recipe(one_step(StepRecipe{0, 1, 0, 0, 0, 0}, {recipe}));
    ASSERT_TRUE(tune);
    const Instrument& ins = tune.song->instruments[1];
    Voice& v = tune->voices[0];
    // Playing state that the start replaces...
    v.pan = 10;
    // This differs from the current pan of 10, so that the pan found after the start tells whether
    // it was restored from here or left alone.
    v.initial_pan = 200;
    v.slide_speed = 5, v.slide_offset = 6, v.slide_limit = 7;
    v.sample_pos = 1234;
    v.program_volume = 3;
    v.envelope_volume = 999;
    v.vibrato_phase = 9, v.vibrato_offset = 8;
    v.square_active = 1, v.square_wait = 5, v.square_sliding_in = 1, v.square_hold = 1;
    v.filter_pos = 10, v.filter_active = 1, v.filter_wait = 3, v.filter_hold = 20, v.filter_sliding_in = 1;
    v.program_index = 3, v.program_wait = 2;
    // Any pointer that is not null would do. The voice's own buffer is used so that the planted
    // state is a valid one.
    v.ring_source = v.ring_buffer;
    v.ring_pos = 77, v.ring_period_changed = 1, v.ring_waveform_changed = 1;
    // ...and state that it keeps.
    v.track_note = 13;
    v.program_note = 5;
    v.waveform = 3;
    v.square_pos = 11, v.square_dir = -1, v.filter_dir = -1;
    v.held_transpose = 4;
    v.channel_volume = 40;
    v.note_cut_active = 1, v.note_cut_wait = 2;
    v.program_slide_active = 1;
    v.ring_waveform = 1;

    // Reading the step without a whole frame matters here: a frame would move the envelope, the
    // program and the sample position on, and the zeros expected below would no longer hold.
    read_step(*tune.song, *tune, v);

    // The instrument's settings.
    EXPECT_EQ(v.instrument, &ins);
    // The program is taken from the same instrument object, so both pointers refer to the entry in
    // the song, not to a copy. The song must outlive the voice's use of them.
    EXPECT_EQ(v.program, &ins);
    EXPECT_EQ(v.note_volume, ins.volume);
    EXPECT_EQ(v.wave_length, ins.wave_length);
    EXPECT_EQ(v.env_attack_frames, ins.envelope.attack_frames);
    EXPECT_EQ(v.env_decay_frames, ins.envelope.decay_frames);
    EXPECT_EQ(v.env_sustain_frames, ins.envelope.sustain_frames);
    EXPECT_EQ(v.env_release_frames, ins.envelope.release_frames);
    EXPECT_EQ(v.vibrato_delay, ins.vibrato_delay);
    EXPECT_EQ(v.vibrato_speed, ins.vibrato_speed);
    EXPECT_EQ(v.vibrato_depth, ins.vibrato_depth);
    EXPECT_EQ(v.hard_cut_release, ins.hard_cut_release);
    EXPECT_EQ(v.hard_cut_frames, ins.hard_cut_frames);
    EXPECT_EQ(v.filter_speed, ins.filter_speed);
    EXPECT_EQ(v.program_speed, ins.program_speed);
    // A fresh start: the pan goes back to where the channel was placed.
    EXPECT_EQ(v.pan, 200u);
    // The multipliers are not stored separately from the pan: restoring it has to look them up
    // again, or the voice would report one pan and sound at another.
    EXPECT_EQ(v.pan_left, static_cast<uint32_t>(panning_left_table[200]));
    EXPECT_EQ(v.pan_right, static_cast<uint32_t>(panning_right_table[200]));
    EXPECT_EQ(v.slide_speed, 0);
    EXPECT_EQ(v.slide_offset, 0);
    EXPECT_EQ(v.slide_limit, 0);
    EXPECT_EQ(v.sample_pos, 0u);
    // The reset value is the full volume of 64, not 0, which would leave the instrument silent
    // until its program set a volume.
    EXPECT_EQ(v.program_volume, 64);
    EXPECT_EQ(v.envelope_volume, 0);
    EXPECT_EQ(v.vibrato_phase, 0);
    EXPECT_EQ(v.vibrato_offset, 0);
    EXPECT_EQ(v.square_active, 0);
    EXPECT_EQ(v.square_wait, 0);
    EXPECT_EQ(v.square_sliding_in, 0);
    EXPECT_EQ(v.square_hold, 0);
    // The filter starts at 32, and the planted 10 shows that it was put back there and not merely
    // left.
    EXPECT_EQ(v.filter_pos, 32);
    EXPECT_EQ(v.filter_active, 0);
    EXPECT_EQ(v.filter_wait, 0);
    EXPECT_EQ(v.filter_hold, 0);
    EXPECT_EQ(v.filter_sliding_in, 0);
    EXPECT_EQ(v.program_index, 0);
    EXPECT_EQ(v.program_wait, 0);
    EXPECT_EQ(v.ring_source, nullptr);
    EXPECT_EQ(v.ring_pos, 0u);
    EXPECT_EQ(v.ring_period_changed, 0);
    EXPECT_EQ(v.ring_waveform_changed, 0);
    // Kept.
    EXPECT_EQ(v.track_note, 13);
    EXPECT_EQ(v.program_note, 5);
    EXPECT_EQ(v.waveform, 3);
    EXPECT_EQ(v.square_pos, 11);
    EXPECT_EQ(v.square_dir, -1);
    EXPECT_EQ(v.filter_dir, -1);
    EXPECT_EQ(v.held_transpose, 4);
    EXPECT_EQ(v.channel_volume, 40);
    EXPECT_EQ(v.note_cut_active, 1);
    EXPECT_EQ(v.note_cut_wait, 2);
    EXPECT_EQ(v.program_slide_active, 1);
    EXPECT_EQ(v.ring_waveform, 1);
}

// A step acts in three parts: effects of the pre stage, then the instrument start, then the
// remaining effects. Where a field is written by both an effect and the start, the later one wins,
// and each case picks such a field to show on which side its effect falls.
TEST(StepEffects, StageOrderAroundTheInstrumentStart) {
    InstrumentRecipe ins;
    ins.volume = 50;
    ins.hard_cut_release = true;
    const std::vector<InstrumentRecipe> one = {ins};
    struct Case { const char* name; StepRecipe step; std::function<int(const Voice&)> observe; int expected; };
    // Against the instrument's volume of 50, C20 leaves 32 and EB5 leaves 50 - 5 = 45, so both
    // come after the start. Only one instrument is defined, so number 2 is above the count: the
    // voice keeps its null instrument, yet note 25 of the same step is taken.
    const Case cases[] = {
        // Pan (pre) sets initial_pan, which the instrument start then restores.
        {"pan survives its instrument", StepRecipe{0, 1, 0x7, 0x7F, 0, 0}, [](const Voice& v) { return int(v.pan); },
         255},
        {"volume comes after the instrument", StepRecipe{0, 1, 0xC, 0x20, 0, 0},
         [](const Voice& v) { return int(v.note_volume); }, 32},
        {"fine volume comes after the instrument", StepRecipe{0, 1, 0xE, 0xB5, 0, 0},
         [](const Voice& v) { return int(v.note_volume); }, 45},
        {"volume slide survives the instrument", StepRecipe{0, 1, 0xA, 0x40, 0, 0},
         [](const Voice& v) { return int(v.volume_slide_up); }, 4},
        // EC clears hard_cut_release in the pre stage; the start restores it.
        {"note cut with a releasing instrument", StepRecipe{0, 1, 0xE, 0xC2, 0, 0},
         [](const Voice& v) { return int(v.hard_cut_release); }, 1},
        {"note cut still arms", StepRecipe{0, 1, 0xE, 0xC2, 0, 0}, [](const Voice& v) { return int(v.note_cut_active); },
         1},
        {"fine slide after the instrument's slide reset", StepRecipe{0, 1, 0xE, 0x13, 0, 0},
         [](const Voice& v) { return int(v.slide_offset); }, -3},
        {"instrument above the count is ignored", StepRecipe{25, 2, 0, 0, 0, 0},
         [](const Voice& v) { return v.instrument == nullptr ? 1 : 0; }, 1},
        {"its note still plays", StepRecipe{25, 2, 0, 0, 0, 0}, [](const Voice& v) { return int(v.track_note); }, 25},
    };
    for (const Case& c : cases) {
        OpenTune tune = open_recipe(one_step(c.step, one));
        ASSERT_TRUE(tune) << c.name;
        Voice& v = tune->voices[0];
        // The leftover offset separates the possible orders for E13. Reset first and then slide
        // gives -3; sliding before the reset would give 0, and no reset at all would give 96.
        v.slide_offset = 99;
        read_step(*tune.song, *tune, v);
        EXPECT_EQ(c.observe(v), c.expected) << c.name;
    }
}

TEST(StepEffects, NoteWithoutInstrumentLeavesTheInstrumentRunning) {
    // Row 0 starts instrument 1 (attack over 4 frames, a program of notes
    // every frame); row 1 only changes the note, at tempo 1.
    InstrumentRecipe ins;
    // Four frames to volume 64 make a step of 64 x 256 / 4 = 4096 per frame, so the envelope shows
    // exactly how many frames have passed since the instrument started.
    ins.attack_frames = 4;
    ins.attack_volume = 64;
    ins.program_speed = 1;
    ins.program = {{.note = 1}, {.note = 2}, {.note = 3}};
    TuneRecipe recipe;
    recipe.tracks = {{}, {note(13, 1), note(25)}};
    recipe.positions = {PositionRecipe{{1, 0, 0, 0}, {}}};
    recipe.instruments = {ins};
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    // Set before the first frame, so that every frame reads a new row and row 1 comes on the
    // second.
    tune->tempo = 1;
    Voice& v = tune->voices[0];
    advance_frame(*tune.song, *tune);
    // If the note in row 1 started the instrument again, the envelope would be back at its first
    // step, 4096, and the program at its first row.
    advance_frame(*tune.song, *tune);
    EXPECT_EQ(v.track_note, 25);
    EXPECT_EQ(v.envelope_volume, 2 * 4096);  // second attack frame of 64 x 256 / 4
    // The index points at the row to be read next: after rows 0 and 1 it is 2, while the note in
    // force is still the 2 from row 1.
    EXPECT_EQ(v.program_index, 2);
    EXPECT_EQ(v.program_note, 2);
}

TEST(StepEffects, EveryStepEndsTheSlidesItDoesNotRepeat) {
    OpenTune tune = open_recipe(one_step(note(13)));
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    // Values that an earlier step could have left. The new step has only a note, so none of these
    // slides is asked for again.
    v.slide_active = 1;
    v.volume_slide_up = 3;
    v.volume_slide_down = 2;
    v.slide_offset = 12;
    read_step(*tune.song, *tune, v);
    EXPECT_EQ(v.slide_active, 0);
    EXPECT_EQ(v.volume_slide_up, 0);
    EXPECT_EQ(v.volume_slide_down, 0);
    EXPECT_EQ(v.slide_offset, 12);  // only an instrument start clears it
    EXPECT_EQ(v.track_note, 13);
    // The new note needs a new period, and this flag is what announces it.
    EXPECT_EQ(v.period_changed, 1);
}

TEST(StepEffects, DisabledVoiceReadsNothing) {
    // The two effects would change the player itself, the tempo to 0 and every channel volume to
    // 0, so the test also shows that a disabled voice has no influence on the others.
    OpenTune tune = open_recipe(one_step(StepRecipe{13, 0, 0xF, 0x00, 0xC, 0x50}));
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    v.enabled = 0;
    v.volume_slide_up = 3;
    read_step(*tune.song, *tune, v);
    EXPECT_EQ(tune->tempo, 6);
    EXPECT_EQ(v.track_note, 0);
    // Even the clearing of old slides, which happens at the start of a normal reading, is left
    // out.
    EXPECT_EQ(v.volume_slide_up, 3);
    EXPECT_EQ(tune->voices[1].channel_volume, 64);
}

// Periods: note 13 is 1712, note 25 is 856, note 60 is 113.
TEST(StepEffects, TonePortamento) {
    // The instrument is left at its defaults; it is only there for the case that starts one, where
    // its effect on the slide fields is what counts.
    InstrumentRecipe ins;
    struct Case {
        const char* name;
        StepRecipe step;
        int16_t slide_speed, slide_offset, slide_limit;  // before
        int speed, limit, offset, track_note;            // after
    };
    // The limit is the target's period less that of the sounding note, so it is negative when the
    // pitch rises. The note is used up as a target, which is why track_note stays 13. With two
    // portamentos, slot 1 uses up the note and sets speed 4; slot 2 finds no note, keeps the limit
    // and only replaces the speed with 16. With an instrument, the start clears the planted 3, 50
    // and 40 before the portamento sets its own values.
    const Case cases[] = {
        // The note becomes the target: limit = -(1712 - 856).
        {"target from the note", StepRecipe{25, 0, 0x3, 0x08, 0, 0}, 0, 0, 0, 8, -856, 0, 13},
        {"with an instrument the slides restart first", StepRecipe{25, 1, 0x3, 0x08, 0, 0}, 3, 50, 40, 8, -856, 0, 13},
        {"parameter 0 keeps the speed", StepRecipe{25, 0, 0x3, 0x00, 0, 0}, 7, 0, 0, 7, -856, 0, 13},
        {"effect 5 keeps the speed", StepRecipe{25, 0, 0x5, 0x12, 0, 0}, 7, 0, 0, 7, -856, 0, 13},
        {"two portamentos: target from slot 1, speed from slot 2", StepRecipe{25, 0, 0x3, 0x04, 0x3, 0x10}, 0, 0, 0,
         16, -856, 0, 13},
        // Already sounding at the target: d + offset = 856 - 856 = 0.
        {"at the target the limit stays", StepRecipe{25, 0, 0x3, 0x08, 0, 0}, 0, -856, 99, 8, 99, -856, 13},
        {"no note keeps the limit", StepRecipe{0, 0, 0x3, 0x08, 0, 0}, 0, 0, 99, 8, 99, 0, 13},
        // Notes above 60 look up period 113: -(1712 - 113).
        {"note above 60", StepRecipe{62, 0, 0x3, 0x08, 0, 0}, 0, 0, 0, 8, -1599, 0, 13},
    };
    for (const Case& c : cases) {
        OpenTune tune = open_recipe(one_step(c.step, {ins}));
        ASSERT_TRUE(tune) << c.name;
        Voice& v = tune->voices[0];
        // Note 13, with period 1712, is taken to be sounding already; the limits in the table are
        // measured from it.
        v.track_note = 13;
        v.slide_speed = c.slide_speed;
        v.slide_offset = c.slide_offset;
        v.slide_limit = c.slide_limit;
        // Cleared so that a flag found up after the reading could only come from the step.
        v.period_changed = 0;
        read_step(*tune.song, *tune, v);
        EXPECT_EQ(v.slide_speed, c.speed) << c.name;
        EXPECT_EQ(v.slide_limit, c.limit) << c.name;
        EXPECT_EQ(v.slide_offset, c.offset) << c.name;
        EXPECT_EQ(v.track_note, c.track_note) << c.name;
        // The slide is switched on in every case, even where there is no note or the target is
        // already reached; only the limit depends on those.
        EXPECT_EQ(v.slide_active, 1) << c.name;
        EXPECT_EQ(v.slide_to_target, 1) << c.name;
        EXPECT_EQ(v.period_changed, 0) << c.name;  // the note was consumed
    }
}

// EF1 also depends on the kind of tune, not only on the effect, so it is read here together with a
// note that shows the step itself was decoded.
TEST(StepEffects, ClassicTuneReadsItsOneSlot) {
    // A classic tune carries the same effects in slot 1; EF1 never holds there.
    TuneRecipe recipe = one_step(StepRecipe{13, 0, 0xE, 0xF1, 0, 0});
    recipe.classic = true;
    recipe.version = 2;
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    // If EF1 did take hold, held_transpose would become 3 instead of staying at 1000.
    v.transpose = 3;
    read_step(*tune.song, *tune, v);
    EXPECT_EQ(v.track_note, 13);
    EXPECT_EQ(v.held_transpose, 1000);
}

}  // namespace
}  // namespace zemplay
