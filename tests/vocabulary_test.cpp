// The vocabulary against the engine. For every track effect (the E effects
// too) and every program command, over a spread of parameters: the compiler's
// warnings call it idle exactly when playing it leaves the player's state as
// it would be without it, and the song-flow check sends play where the
// scheduler does.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "tune/vocabulary.h"
#include "tune_fixture.h"
#include "tunelang/joined.h"
#include "tunelang/song_flow.h"
#include "tunelang/warnings.h"

namespace zemplay {
namespace {

using test::fx2;
using test::InstrumentRecipe;
using test::OpenTune;
using test::PositionRecipe;
using test::StepRecipe;
using test::TuneRecipe;

// The context is chosen so that no parameter below coincides with a value it
// already set: tempo 0x13, instrument volume 0x21, pan 0x33 (179), channel
// volume 50 (CD2), filter position 32, square position 0x55, ring note 0x0C,
// program volume 40 (0x78), program speed 2, program index 3, vibrato depth 3.
constexpr uint8_t params[] = {0x00, 0x01, 0x05, 0x09, 0x0A, 0x0F, 0x10, 0x11, 0x1F, 0x3F, 0x40, 0x41, 0x4F,
                              0x50, 0x7F, 0x80, 0x81, 0x90, 0x91, 0x9F, 0xA0, 0xC5, 0xE0, 0xE1, 0xFF};
constexpr uint8_t counts[] = {0x0, 0x1, 0x7, 0xF};  // x of the E effects

constexpr int test_track = 1;   // channel 0
constexpr int test_row = 1;
constexpr int test_entry = 2;   // of instrument 1's program
constexpr int ticks_played = 4 * 0x13 + 8;  // the position's four rows, and into the next

// One case: the step effect put into the test row's slot, or the command
// into the test entry's slot.
struct Case {
    uint8_t number, param;
    int slot;  // 0 or 1
};

std::vector<Case> effect_cases() {
    std::vector<Case> cases;
    for (int slot = 0; slot < 2; ++slot)
        for (int effect = 0; effect < 16; ++effect) {
            if (effect == static_cast<int>(TrackEffect::extended)) {
                for (int y = 0; y < 16; ++y)
                    for (uint8_t x : counts) cases.push_back({0xE, static_cast<uint8_t>(y << 4 | x), slot});
                continue;
            }
            for (uint8_t p : params) cases.push_back({static_cast<uint8_t>(effect), p, slot});
        }
    return cases;
}

TuneRecipe context_recipe(uint8_t version) {
    TuneRecipe r;
    r.version = version;
    r.track_length = 4;
    r.restart_position = 2;  // a jump past the end lands apart from running on
    StepRecipe start = fx2(0x7, 0x33, 0xC, 0xD2);  // pan 179, this channel's volume 50
    start.note = 25;
    start.instrument = 1;
    r.tracks = {{}, {start, {}, {}, {}}, {fx2(0xF, 0x13, 0x0, 0x00)}};
    r.positions = {PositionRecipe{{1, 2, 0, 0}, {}}, test::uniform_position(0), test::uniform_position(0),
                   test::uniform_position(0)};
    InstrumentRecipe ins;
    ins.volume = 0x21;
    ins.wave_length = 5;
    ins.vibrato_speed = 4;
    ins.vibrato_depth = 3;
    ins.attack_frames = 1;
    ins.attack_volume = 64;
    ins.sustain_frames = 255;
    ins.program_speed = 2;
    ins.program = {{.note = 1, .waveform = 2, .command = 3, .param = 0x55, .command2 = 7, .param2 = 0x0C},
                   {.command = 12, .param = 0x78},
                   {}};
    r.instruments = {ins};
    return r;
}

Step& test_step(Song& song) { return song.tracks[test_track][test_row]; }

ProgramEntry& test_entry_of(Song& song) {
    return const_cast<ProgramEntry&>(song.instruments[1].program[test_entry]);
}

using States = std::vector<std::vector<uint8_t>>;

// Plays the song from a cleared player and calls `each` with the player after
// every engine frame, until it gives false.
template <typename Each>
void play_ticks(const Song& song, Player& player, Each each) {
    std::memset(&player, 0, sizeof player);
    start_player(song, player, lowest_rate);
    std::vector<int16_t> left(lowest_rate / 50), right(lowest_rate / 50);
    for (int tick = 0; tick < ticks_played; ++tick) {
        render_tick(song, player, left.data(), right.data(), sizeof(int16_t));
        if (!each(tick, player)) return;
    }
}

// The player's whole state after each engine frame.
States play_states(const Song& song, Player& player) {
    States states;
    play_ticks(song, player, [&](int, const Player& p) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&p);
        states.emplace_back(bytes, bytes + sizeof p);
        return true;
    });
    return states;
}

// Whether any engine frame leaves the player other than in `baseline`.
bool changes_anything(const Song& song, Player& player, const States& baseline) {
    bool changed = false;
    play_ticks(song, player, [&](int tick, const Player& p) {
        changed = std::memcmp(&p, baseline[tick].data(), sizeof p) != 0;
        return !changed;
    });
    return changed;
}

void set_effect(Step& step, const Case& c) {
    (c.slot == 0 ? step.effect : step.effect2) = c.number;
    (c.slot == 0 ? step.effect_param : step.effect2_param) = c.param;
}

std::string effect_label(const Case& c, int version) {
    char text[48];
    std::snprintf(text, sizeof text, "effect %X%02X in slot %d, version %d", c.number, c.param, c.slot + 1, version);
    return text;
}

TEST(Vocabulary, AnEffectIsCalledIdleExactlyWhenPlayingItChangesNothing) {
    for (uint8_t version : {0, 1}) {
        OpenTune tune = test::open_recipe(context_recipe(version), lowest_rate);
        ASSERT_TRUE(tune);
        Song& song = *tune.song;
        const States baseline = play_states(song, *tune);
        int changed_cases = 0, idle_cases = 0;
        for (const Case& c : effect_cases()) {
            SCOPED_TRACE(effect_label(c, version));
            test_step(song) = Step{};
            set_effect(test_step(song), c);
            const bool changed = changes_anything(song, *tune, baseline);
            const std::string reason = idle_effect_reason(c.number, c.param, version);
            const bool blank = is_blank_effect(c.number, c.param);
            EXPECT_EQ(changed, reason.empty() && !blank) << "the warnings say: '" << reason << "'";
            EXPECT_EQ(changed, effect_does_something(c.number, c.param, version));
            ++(changed ? changed_cases : idle_cases);
        }
        // Both sides of the rule are exercised.
        EXPECT_GT(changed_cases, 500);
        EXPECT_GT(idle_cases, 100);
        test_step(song) = Step{};
    }
}

TEST(Vocabulary, ACommandIsCalledIdleExactlyWhenPlayingItChangesNothing) {
    OpenTune tune = test::open_recipe(context_recipe(1), lowest_rate);
    ASSERT_TRUE(tune);
    Song& song = *tune.song;
    const States baseline = play_states(song, *tune);
    for (int slot = 0; slot < 2; ++slot)
        for (int command = 0; command < program_command_count; ++command)
            for (uint8_t p : params) {
                SCOPED_TRACE(joined("command ", std::to_string(command), " ", std::to_string(p), " in slot ",
                                    std::to_string(slot + 1)));
                ProgramEntry& entry = test_entry_of(song);
                entry.command[0] = entry.param[0] = entry.command[1] = entry.param[1] = 0;
                entry.command[slot] = static_cast<uint8_t>(command);
                entry.param[slot] = p;
                const bool changed = changes_anything(song, *tune, baseline);
                const std::string reason = idle_command_reason(command, p);
                EXPECT_EQ(changed, reason.empty() && !is_blank_command(command, p))
                    << "the warnings say: '" << reason << "'";
                EXPECT_EQ(changed, command_does_something(command, p));
            }
}

// Where the scheduler takes play from the start, in the song-flow check's
// terms: each (position, row) play enters, other than by running on to the
// next row, until it would enter one again; held when a row repeats itself.
SongPass scheduler_pass(const Song& song, Player& player) {
    std::memset(&player, 0, sizeof player);
    start_player(song, player, lowest_rate);
    SongPass pass;
    std::set<std::pair<int, int>> entered;
    int last_position = -1, last_row = -1;
    for (int tick = 0; tick < 100000; ++tick) {
        if (player.tempo_wait <= 0) {  // a row starts
            const int position = player.position, row = player.step_index;
            if (position == last_position && row == last_row) {
                pass.held = true;
                break;
            }
            if (position != last_position || row != last_row + 1) {
                if (!entered.insert({position, row}).second) break;
                pass.visits.push_back({position, row, Arrival::next});
            }
            last_position = position;
            last_row = row;
        }
        advance_clock(song, player);
    }
    return pass;
}

std::string visits_text(const SongPass& pass) {
    std::string text;
    for (const PositionVisit& v : pass.visits)
        text += joined("(", std::to_string(v.position), ",", std::to_string(v.first_row), ") ");
    return text + (pass.held ? "held" : "");
}

TEST(Vocabulary, TheSongFlowCheckGoesWhereTheSchedulerGoes) {
    OpenTune tune = test::open_recipe(context_recipe(1), lowest_rate);
    ASSERT_TRUE(tune);
    Song& song = *tune.song;
    std::vector<Step> steps;
    for (const Case& c : effect_cases()) {
        Step step{};
        set_effect(step, c);
        steps.push_back(step);
    }
    // A hundreds digit with a jump, in either order and either slot.
    for (uint8_t hundreds : {0x00, 0x01, 0x03, 0x0A, 0x21})
        for (uint8_t jump : {0x00, 0x01, 0x02, 0x99}) {
            steps.push_back(Step{0, 0, 0x0, hundreds, 0xB, jump});
            steps.push_back(Step{0, 0, 0xB, jump, 0x0, hundreds});
        }
    for (uint8_t row : {0x02, 0x03, 0x04}) steps.push_back(Step{0, 0, 0xD, row, 0, 0});  // breaks into rows
    int moved = 0;
    const std::string still = visits_text(first_pass(song, 0));
    for (const Step& step : steps) {
        SCOPED_TRACE(joined(effect_label({step.effect, step.effect_param, 0}, 1), " with ",
                            std::to_string(step.effect2), " ", std::to_string(step.effect2_param), " in slot 2"));
        test_step(song) = step;
        const std::string checked = visits_text(first_pass(song, 0));
        EXPECT_EQ(checked, visits_text(scheduler_pass(song, *tune)));
        const bool moves = effect_word(step.effect, step.effect_param).move != SongMove::none ||
                           effect_word(step.effect2, step.effect2_param).move != SongMove::none;
        if (!moves) {
            EXPECT_EQ(checked, still) << "an effect that does not move the song moved it";
        }
        moved += checked != still;
    }
    EXPECT_GT(moved, 40);  // jumps, breaks and tempos did move it
    test_step(song) = Step{};
}

}  // namespace
}  // namespace zemplay
