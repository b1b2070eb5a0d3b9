// A song's length and loop start, exact seeks, repeats and fade, through the
// API, on tunes whose answers are worked out by hand. Rows start every
// `tempo` engine frames (6 unless a tune sets another), and an engine frame
// is rate / 50 / speed multiplier output frames: 882 at 44,100 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_util.h"
#include "tune_fixture.h"
#include "zemplay/zemplay.h"

namespace zemplay {
namespace {

using test::fx;
using test::fx2;
using test::PositionRecipe;
using test::StepRecipe;
using test::TuneRecipe;
using test::uniform_position;

// `count` positions of empty tracks, 4 rows each.
TuneRecipe empty_positions(int count, uint16_t restart = 0) {
    TuneRecipe r;
    r.positions.assign(static_cast<size_t>(count), uniform_position(0));
    r.restart_position = restart;
    return r;
}

// Channel 0 plays track 1 at `position`; track 1 holds `rows`.
TuneRecipe with_track_at(TuneRecipe r, int position, std::vector<StepRecipe> rows) {
    r.tracks = {{}, std::move(rows)};
    r.positions[static_cast<size_t>(position)].tracks = {1};
    return r;
}

struct LengthCase {
    const char* what;
    TuneRecipe recipe;
    unsigned rate;
    int subsong;
    uint64_t length_ticks, loop_ticks;  // in engine frames
    uint64_t tick_frames;
};

std::vector<LengthCase> length_cases() {
    TuneRecipe speed4 = empty_positions(2);
    speed4.speed_multiplier = 4;
    TuneRecipe largest = empty_positions(1000);
    largest.track_length = 64;
    TuneRecipe subsong = empty_positions(3, 1);
    subsong.subsongs = {2};
    return {
        {"two positions, back to the start", empty_positions(2), 44100, 0, 48, 0, 882},
        {"restart at position 1", empty_positions(3, 1), 44100, 0, 72, 24, 882},
        {"a jump back from the last row", with_track_at(empty_positions(3), 2, {{}, {}, {}, fx(0xB, 0x01)}), 44100, 0,
         72, 24, 882},
        {"a break to row 99 of a 4-row track is a break to row 0",
         with_track_at(empty_positions(2), 0, {{}, fx(0xD, 0x99)}), 44100, 0, 36, 0, 882},
        {"a break to row 2", with_track_at(empty_positions(2), 0, {{}, fx(0xD, 0x02)}), 44100, 0, 24, 0, 882},
        {"a jump chain to 501 goes to the restart position",
         with_track_at(empty_positions(3, 1), 0, {fx2(0x0, 0x05, 0xB, 0x01)}), 44100, 0, 54, 6, 882},
        {"tempo 3 from the first row", with_track_at(empty_positions(2), 0, {fx(0xF, 0x03)}), 44100, 0, 24, 0, 882},
        {"tempo 3 from a note delayed in the first row (which still lasts 6)",
         with_track_at(empty_positions(2), 0, {fx2(0xE, 0xD2, 0xF, 0x03)}), 44100, 0, 27, 0, 882},
        {"a delayed break to row 2", with_track_at(empty_positions(2), 0, {{}, fx2(0xE, 0xD1, 0xD, 0x02)}), 44100, 0,
         24, 0, 882},
        {"a delayed jump back from the last row",
         with_track_at(empty_positions(3), 2, {{}, {}, {}, fx2(0xE, 0xD2, 0xB, 0x01)}), 44100, 0, 72, 24, 882},
        {"speed multiplier 4 at 44,100 Hz", speed4, 44100, 0, 48, 0, 220},
        {"speed multiplier 4 at 22,050 Hz", speed4, 22050, 0, 48, 0, 110},
        {"tempo 0 read at a step boundary repeats its row",
         with_track_at(empty_positions(2), 1, {{}, {}, fx(0xF, 0x00)}), 44100, 0, 37, 36, 882},
        {"a subsong that runs into the main song's loop", subsong, 44100, 1, 48, 0, 882},
        {"the largest song: 1,000 positions of 64 rows", largest, 44100, 0, 384000, 0, 882},
        {"48,000 Hz", empty_positions(2), 48000, 0, 48, 0, 960},
    };
}

TEST(SongLength, HandWorkedTunes) {
    for (const LengthCase& c : length_cases()) {
        SCOPED_TRACE(c.what);
        test::ApiTune h(test::build_image(c.recipe), c.rate, 2, c.subsong);
        ASSERT_TRUE(h.player);
        uint64_t length = 1, loop = 1;
        ASSERT_EQ(zemplay_player_length(h.player, &length, &loop), 1);
        EXPECT_EQ(length, c.length_ticks * c.tick_frames);
        EXPECT_EQ(loop, c.loop_ticks * c.tick_frames);
        EXPECT_EQ(zemplay_player_tell(h.player), 0u) << "measuring leaves the player where it was";
    }
}

// Every row's first frame, from the length run, is where the player's state
// shows that row after a seek, and never earlier; the loop start is one of
// them; and the loop count goes up at the length and after every loop.
TEST(SongLength, RowFramesAndLoopCountAgreeWithTheLength) {
    for (const LengthCase& c : length_cases()) {
        SCOPED_TRACE(c.what);
        test::ApiTune h(test::build_image(c.recipe), c.rate, 2, c.subsong);
        zemplay_state state{};
        zemplay_player_state(h.player, &state);
        EXPECT_EQ(state.loops, -1) << "the length is not known yet";
        uint64_t length = 0, loop = 0;
        ASSERT_EQ(zemplay_player_length(h.player, &length, &loop), 1);
        const int positions = zemplay_song_positions(h.song);
        const int rows = static_cast<int>(c.recipe.track_length);
        bool loop_start_is_a_row_start = false;
        int rows_played = 0;
        for (int p = 0; p < positions; ++p) {
            for (int r = 0; r < rows; ++r) {
                uint64_t frame = 0;
                if (zemplay_player_row_frame(h.player, p, r, &frame) != ZEMPLAY_OK) {
                    EXPECT_EQ(frame, UINT64_MAX);
                    continue;
                }
                ++rows_played;
                EXPECT_LT(frame, length);
                EXPECT_EQ(frame % c.tick_frames, 0u);
                loop_start_is_a_row_start |= frame == loop;
                if (positions * rows > 256 && (p * rows + r) % 199 != 0) continue;  // the largest song: a sample
                ASSERT_EQ(zemplay_player_seek(h.player, frame), ZEMPLAY_OK);
                zemplay_player_state(h.player, &state);
                EXPECT_EQ(state.position, p) << "row " << r;
                EXPECT_EQ(state.row, r) << "position " << p;
                if (frame == 0) continue;
                ASSERT_EQ(zemplay_player_seek(h.player, frame - c.tick_frames), ZEMPLAY_OK);
                zemplay_player_state(h.player, &state);
                EXPECT_FALSE(state.position == p && state.row == r) << "the row shows before it starts";
            }
        }
        EXPECT_GT(rows_played, 0);
        EXPECT_TRUE(loop_start_is_a_row_start);
        const struct {
            uint64_t frame;
            int loops;
        } marks[] = {{0, 0}, {length - 1, 0}, {length, 1}, {2 * length - loop - 1, 1}, {2 * length - loop, 2},
                     {5 * length - 4 * loop, 5}};
        for (const auto& m : marks) {
            ASSERT_EQ(zemplay_player_seek(h.player, m.frame), ZEMPLAY_OK);
            zemplay_player_state(h.player, &state);
            EXPECT_EQ(state.loops, m.loops) << "at frame " << m.frame;
        }
    }
}

TEST(SongLength, RowFramesOfHandWorkedRows) {
    struct Case {
        const char* what;
        TuneRecipe recipe;
        int position, row;
        zemplay_status status;
        uint64_t ticks;  // when found
    };
    const Case cases[] = {
        {"rows of 6 engine frames", empty_positions(3, 1), 2, 3, ZEMPLAY_OK, (2 * 4 + 3) * 6},
        {"tempo 3 from the first row", with_track_at(empty_positions(2), 0, {fx(0xF, 0x03)}), 1, 2, ZEMPLAY_OK, 6 * 3},
        {"a break to row 2 skips rows 0 and 1 of position 1",
         with_track_at(empty_positions(2), 0, {{}, fx(0xD, 0x02)}), 1, 1, ZEMPLAY_ERROR_ARGUMENT, 0},
        {"after the break", with_track_at(empty_positions(2), 0, {{}, fx(0xD, 0x02)}), 1, 2, ZEMPLAY_OK, 2 * 6},
        {"a position past the list", empty_positions(2), 2, 0, ZEMPLAY_ERROR_ARGUMENT, 0},
        {"a row past the track", empty_positions(2), 0, 4, ZEMPLAY_ERROR_ARGUMENT, 0},
        {"a negative row", empty_positions(2), 0, -1, ZEMPLAY_ERROR_ARGUMENT, 0},
        {"a stuck song", with_track_at(empty_positions(2), 0, {{}, fx2(0xE, 0xD3, 0xF, 0x00)}), 0, 0,
         ZEMPLAY_ERROR_STUCK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ApiTune h(test::build_image(c.recipe), 44100);
        uint64_t frame = 0;
        EXPECT_EQ(zemplay_player_row_frame(h.player, c.position, c.row, &frame), c.status);
        EXPECT_EQ(frame, c.status == ZEMPLAY_OK ? c.ticks * 882 : UINT64_MAX);
    }
}

TEST(SongLength, TempoZeroSetBetweenRowsIsStuck) {
    // A note delay of 3 re-reads the row in its fourth engine frame, and the
    // tempo 0 it then sets stops the row from ever ending.
    const TuneRecipe stuck = with_track_at(empty_positions(2), 0, {{}, fx2(0xE, 0xD3, 0xF, 0x00)});
    test::ApiTune h(test::build_image(stuck), 44100);
    uint64_t length = 1, loop = 1;
    EXPECT_EQ(zemplay_player_length(h.player, &length, &loop), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(loop, 0u);
    zemplay_player_set_repeats(h.player, 2);
    EXPECT_EQ(zemplay_player_end(h.player), UINT64_MAX) << "a stuck song has no end";
}

TEST(SongLength, BuiltinTune) {
    test::ApiTune h(test::builtin_image(), 44100);
    uint64_t length = 0, loop = 0;
    ASSERT_EQ(zemplay_player_length(h.player, &length, &loop), 1);
    EXPECT_EQ(length, 7451136u);  // 168.96 s
    EXPECT_EQ(loop, 1354752u);    // 30.72 s
}

// The first `frames` frames of a player's stream, rendered straight.
std::vector<int16_t> straight(const std::vector<uint8_t>& image, unsigned rate, size_t frames) {
    test::ApiTune h(image, rate);
    std::vector<int16_t> out(2 * frames);
    EXPECT_EQ(zemplay_player_render(h.player, out.data(), frames), frames);
    return out;
}

TEST(Seeking, RenderingAfterASeekIsTheStreamFromThere) {
    struct Case {
        const char* tune;
        unsigned rate;
    };
    for (const Case c : {Case{"builtin", 44100}, Case{"speed4.ext", 22050}, Case{"ring16.ext", 48000},
                         Case{"classic.kro", 8000}}) {
        SCOPED_TRACE(std::string(c.tune) + " at " + std::to_string(c.rate));
        const std::vector<uint8_t> image = test::tune_image(c.tune);
        const size_t total = c.rate * 40;
        const std::vector<int16_t> expected = straight(image, c.rate, total);
        test::ApiTune h(image, c.rate);
        // Forward, back, within one engine frame, to frame 0, to a frame boundary.
        const uint64_t targets[] = {c.rate * 30 + 17, c.rate * 3 + 1, c.rate * 3 + 5, 0, 882 * 7, c.rate * 39 + 123};
        const size_t sizes[] = {1, 7, 882, 3001};
        for (uint64_t target : targets) {
            ASSERT_EQ(zemplay_player_seek(h.player, target), ZEMPLAY_OK);
            EXPECT_EQ(zemplay_player_tell(h.player), target);
            const size_t frames = std::min<size_t>(c.rate / 2, total - target);
            std::vector<int16_t> got(2 * frames);
            for (size_t done = 0, k = 0; done < frames; ++k) {
                const size_t want = std::min(sizes[k % 4], frames - done);
                ASSERT_EQ(zemplay_player_render(h.player, got.data() + 2 * done, want), want);
                done += want;
            }
            EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<long>(2 * target)))
                << "after a seek to " << target;
        }
    }
}

// A seek goes only where rendering can go: up to the end set, and never to
// UINT64_MAX, which stands for no end. Any other target is refused at once
// and leaves the player where it was (skipping to such a frame ran for ever).
TEST(Seeking, PastTheEndIsRefusedAndLeavesThePlayerWhereItWas) {
    const std::vector<uint8_t> image = test::builtin_image();
    constexpr uint64_t played = 1000, end = 44100 * 3 + 7;
    const std::vector<int16_t> expected = straight(image, 44100, played + 2000);
    struct Case {
        const char* what;
        uint64_t end;  // UINT64_MAX: none set
        uint64_t target;
        zemplay_status status;
    };
    const Case cases[] = {
        {"to the end set", end, end, ZEMPLAY_OK},
        {"back to frame 0 with an end set", end, 0, ZEMPLAY_OK},
        {"one frame past the end set", end, end + 1, ZEMPLAY_ERROR_ARGUMENT},
        {"past an end set before the player's frame", 500, 600, ZEMPLAY_ERROR_ARGUMENT},
        {"far past the end set", end, UINT64_MAX - 1, ZEMPLAY_ERROR_ARGUMENT},
        {"UINT64_MAX with an end set", end, UINT64_MAX, ZEMPLAY_ERROR_ARGUMENT},
        {"UINT64_MAX without an end", UINT64_MAX, UINT64_MAX, ZEMPLAY_ERROR_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ApiTune h(image, 44100);
        std::vector<int16_t> got(2 * 2000);
        ASSERT_EQ(zemplay_player_render(h.player, got.data(), played), played);
        zemplay_player_set_end(h.player, c.end);
        ASSERT_EQ(zemplay_player_seek(h.player, c.target), c.status);
        if (c.status == ZEMPLAY_OK) {
            EXPECT_EQ(zemplay_player_tell(h.player), c.target);
            const size_t left = static_cast<size_t>(std::min<uint64_t>(2000, c.end - c.target));
            ASSERT_EQ(zemplay_player_render(h.player, got.data(), 2000), left);
            if (left > 0) {
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2 * left, expected.begin() + 2 * c.target));
            }
            continue;
        }
        EXPECT_EQ(zemplay_player_tell(h.player), played);
        // The player renders on from where it was, as far as its end allows.
        zemplay_player_set_end(h.player, UINT64_MAX);
        ASSERT_EQ(zemplay_player_render(h.player, got.data(), 2000), 2000u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + 2 * played));
    }
}

TEST(Repeats, PlayingTwiceEndsAtLengthPlusTheLoop) {
    // Restart at position 1: length 72 engine frames, loop start 24.
    const std::vector<uint8_t> image =
        test::build_image(with_track_at(empty_positions(3, 1), 0, {test::note(13, 1)}));
    const uint64_t end = (72 + 48) * 882;
    test::ApiTune h(image, 44100);
    zemplay_player_set_repeats(h.player, 2);
    EXPECT_EQ(zemplay_player_end(h.player), end);
    const std::vector<int16_t> expected = straight(image, 44100, end);
    std::vector<int16_t> got(2 * (end + 1000));
    size_t done = 0;
    for (size_t n; (n = zemplay_player_render(h.player, got.data() + 2 * done, 997)) > 0;) done += n;
    EXPECT_EQ(done, end);
    got.resize(2 * done);
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(zemplay_player_render(h.player, got.data(), 10), 0u) << "nothing after the end";
    zemplay_player_set_repeats(h.player, 0);
    EXPECT_EQ(zemplay_player_end(h.player), UINT64_MAX);
    EXPECT_EQ(zemplay_player_render(h.player, got.data(), 10), 10u) << "no end: the song plays on";
}

// Playing a long song 2^32 - 1 times: the end would lie past frame
// UINT64_MAX, where a count wraps, so the stream has no end.
TEST(Repeats, AnEndPastTheLastCountableFrameIsNoEnd) {
    // 70 positions of 64 rows at tempo 255: 1,142,400 engine frames of 3,840 frames at 192,000 Hz.
    TuneRecipe recipe = with_track_at(empty_positions(70), 0, {fx(0xF, 0xFF)});
    recipe.track_length = 64;
    test::ApiTune h(test::build_image(recipe), 192000);
    uint64_t length = 0, loop = 1;
    ASSERT_EQ(zemplay_player_length(h.player, &length, &loop), 1);
    ASSERT_EQ(length, uint64_t{1142400} * 3840);
    ASSERT_EQ(loop, 0u);
    zemplay_player_set_repeats(h.player, 4000000000u);
    EXPECT_EQ(zemplay_player_end(h.player), length * 4000000000u) << "still countable";
    zemplay_player_set_repeats(h.player, 4294967295u);
    EXPECT_EQ(zemplay_player_end(h.player), UINT64_MAX);
    int16_t frames[2 * 10];
    EXPECT_EQ(zemplay_player_render(h.player, frames, 10), 10u);
}

TEST(Repeats, FadeScalesTheLastFramesDownToSilence) {
    const std::vector<uint8_t> image = test::builtin_image();
    const uint64_t end = 44100 * 10 + 123, fade = 44100 * 2;
    const std::vector<int16_t> plain = straight(image, 44100, end);
    test::ApiTune h(image, 44100);
    zemplay_player_set_end(h.player, end);
    zemplay_player_set_fade(h.player, fade);
    std::vector<int16_t> got(2 * end);
    size_t done = 0;
    for (size_t n; (n = zemplay_player_render(h.player, got.data() + 2 * done, 1000)) > 0;) done += n;
    ASSERT_EQ(done, end);
    int changed = 0;
    for (uint64_t f = 0; f < end; ++f) {
        for (int side = 0; side < 2; ++side) {
            const int64_t s = plain[2 * f + side];
            const int64_t expected = f < end - fade ? s : s * static_cast<int64_t>(end - f) / static_cast<int64_t>(fade);
            ASSERT_EQ(got[2 * f + side], expected) << "frame " << f;
            changed += got[2 * f + side] != s;
        }
    }
    EXPECT_GT(changed, 44100) << "the fade must be heard";
}

// The fade's gain (end - f) / fade is exact for ends and fades of any size:
// a 64-bit product of sample and frame count overflows past about 2^48.
// Fades that reach back to frame 0, so that their first frames can be heard
// without a seek to the far end.
TEST(Repeats, FadeIsExactForEndsAndFadesOfAnySize) {
    const std::vector<uint8_t> image = test::builtin_image();
    constexpr size_t frames = 3000;
    const std::vector<int16_t> plain = straight(image, 44100, 44100 + frames);
    struct Case {
        const char* what;
        uint64_t end, fade;
    };
    const Case cases[] = {
        {"past 2^52, fading from frame 0", (uint64_t{1} << 52) + 12345, (uint64_t{1} << 52) + 12345},
        {"past 2^53, fading from frame 1000", (uint64_t{1} << 53) + 1, (uint64_t{1} << 53) - 999},
        {"a fade of 2^63, past the largest signed count", (uint64_t{1} << 63) + 5, uint64_t{1} << 63},
        {"a fade three times the end: a third of the level", uint64_t{1} << 60, uint64_t{3} << 60},
        {"the largest fade, a quarter of it heard", (uint64_t{1} << 62) + 1, UINT64_MAX},
        {"the last end and fade before UINT64_MAX", UINT64_MAX - 1, UINT64_MAX - 1},
        {"an ordinary fade, for comparison", 44100 + 2500, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ApiTune h(image, 44100);
        ASSERT_EQ(zemplay_player_seek(h.player, 44100), ZEMPLAY_OK);
        zemplay_player_set_end(h.player, c.end);
        zemplay_player_set_fade(h.player, c.fade);
        std::vector<int16_t> got(2 * frames);
        const size_t expected_frames = static_cast<size_t>(std::min<uint64_t>(frames, c.end - 44100));
        ASSERT_EQ(zemplay_player_render(h.player, got.data(), frames), expected_frames);
        const uint64_t fade_start = c.end > c.fade ? c.end - c.fade : 0;
        int faded = 0;
        for (uint64_t i = 0; i < expected_frames; ++i) {
            const uint64_t f = 44100 + i;
            for (int side = 0; side < 2; ++side) {
                const int16_t s = plain[2 * f + side];
                // In 128 bits the product cannot overflow; division truncates toward zero.
                const auto expected = f < fade_start ? s
                                                     : static_cast<int16_t>(static_cast<__int128>(s) *
                                                                            static_cast<__int128>(c.end - f) /
                                                                            static_cast<__int128>(c.fade));
                ASSERT_EQ(got[2 * i + side], expected) << "frame " << f;
                faded += expected != s;
            }
        }
        EXPECT_GT(faded, 100) << "the fade must change samples";
    }
}

// A song of one sawtooth note on channel 1 at row 0 and, on row 1 (engine
// frame 6), `row_1` (F00: the song stops there; its length is 7 engine
// frames, its loop start 6). `envelope` gives how the note fades.
std::vector<uint8_t> ending_song(const std::string& envelope, const std::string& row_1, int speed = 1) {
    const std::string source = "channels 4\nrows 4\nspeed " + std::to_string(speed) +
                               "\ninstrument 1 tone \"tone\"\n  volume 64\n  wave 32\n  envelope " + envelope +
                               "\n  00: +0 saw\nend\ntrack 1\n  00: C-3 tone\n  01: --- .. " + row_1 +
                               "\nend\npositions\n  0 1 0 0\nend\n";
    unsigned char* image = nullptr;
    size_t length = 0;
    EXPECT_EQ(zemplay_compile(source.data(), source.size(), nullptr, &image, &length, nullptr), ZEMPLAY_OK) << source;
    std::vector<uint8_t> bytes(image, image + length);
    zemplay_free(image);
    return bytes;
}

bool silent(const int16_t* stereo, size_t frames) {
    return std::all_of(stereo, stereo + 2 * frames, [](int16_t s) { return s == 0; });
}

// A song that stops on a held row rings out with ring-out on: the stream
// goes on to the first engine frame at which every voice is at volume 0 (the
// stream without an end is silent from there on, and was not just before),
// within the cap; it is the stream without an end up to there. A song that
// loops, or whose voices are silent when it stops, keeps the repeats' end.
TEST(RingOut, ASongThatStopsOnAHeldRowPlaysOnUntilEveryVoiceIsSilent) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        unsigned repeats;
        uint64_t tick_frames;      // at 44,100 Hz
        uint64_t repeats_ticks;    // the end the repeats give, in engine frames
        uint64_t earliest_ticks;   // the ring-out's end lies within these, worked out from the envelope
        uint64_t latest_ticks;
    };
    // Attack and decay one frame each, sustain S, release R to 0: silent
    // from about frame 2 + S + R; a release volume above 0 never is.
    const uint64_t cap_ticks = ZEMPLAY_RING_OUT_SECONDS * 50;
    const std::vector<Case> cases = {
        {"a release that ends 3 s past the stop", ending_song("1 64  1 64  100  50 0", "F00"), 1, 882, 7, 150, 155},
        {"played 3 times: 2 frames more of the held row", ending_song("1 64  1 64  100  50 0", "F00"), 3, 882, 9, 150,
         155},
        {"a note that never ends: the cap", ending_song("1 64  1 64  10  10 32", "F00"), 1, 882, 7, 7 + cap_ticks,
         7 + cap_ticks},
        {"the cap at speed 2 is as many seconds", ending_song("1 64  1 64  10  10 32", "F00", 2), 1, 441, 7,
         7 + 2 * cap_ticks, 7 + 2 * cap_ticks},
        {"every channel cut on the held row (C50)", ending_song("1 64  1 64  100  50 0", "F00 C50"), 1, 882, 7, 7, 7},
        {"a note over before the stop", ending_song("1 64  1 64  1  1 0", "F00"), 1, 882, 7, 7, 7},
        {"more repeats than the ring-out lasts", ending_song("1 64  1 64  1  20 0", "F00"), 40, 882, 46, 46, 46},
        {"a song that loops: not changed", ending_song("1 64  1 64  255  1 32", "..."), 2, 882, 48, 48, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ApiTune h(c.image, 44100);
        zemplay_player_set_repeats(h.player, c.repeats);
        ASSERT_EQ(zemplay_player_end(h.player), c.repeats_ticks * c.tick_frames) << "ring-out is off by default";
        zemplay_player_set_ring_out(h.player, 1);
        const uint64_t end = zemplay_player_end(h.player);
        EXPECT_EQ(end % c.tick_frames, 0u);
        EXPECT_GE(end, c.earliest_ticks * c.tick_frames);
        EXPECT_LE(end, c.latest_ticks * c.tick_frames);

        const size_t after = 44100;  // a second of the stream past the end
        const std::vector<int16_t> endless = straight(c.image, 44100, end + after);
        std::vector<int16_t> got(2 * (end + 100));
        size_t done = 0;
        for (size_t n; (n = zemplay_player_render(h.player, got.data() + 2 * done, 1000)) > 0;) done += n;
        ASSERT_EQ(done, end);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2 * end, endless.begin()));
        if (c.earliest_ticks < c.latest_ticks) {  // rings out by its envelope
            EXPECT_TRUE(silent(endless.data() + 2 * end, after)) << "silent from the end on";
            EXPECT_FALSE(silent(endless.data() + 2 * (end - c.tick_frames), c.tick_frames)) << "not before it";
        }

        zemplay_player_set_ring_out(h.player, 0);
        EXPECT_EQ(zemplay_player_end(h.player), c.repeats_ticks * c.tick_frames) << "off again: the repeats' end";
    }
}

// Ring-out moves only an end the repeats set, in whichever order the calls come.
TEST(RingOut, AppliesToTheRepeatsEndOnly) {
    const std::vector<uint8_t> image = ending_song("1 64  1 64  100  50 0", "F00");
    test::ApiTune h(image, 44100);
    zemplay_player_set_ring_out(h.player, 1);
    EXPECT_EQ(zemplay_player_end(h.player), UINT64_MAX) << "no repeats: no end";
    zemplay_player_set_repeats(h.player, 1);
    const uint64_t rung_out = zemplay_player_end(h.player);
    EXPECT_GT(rung_out, 7u * 882);
    zemplay_player_set_end(h.player, 5000);
    zemplay_player_set_ring_out(h.player, 1);
    EXPECT_EQ(zemplay_player_end(h.player), 5000u) << "an end set by frame stays";
    zemplay_player_set_repeats(h.player, 1);
    EXPECT_EQ(zemplay_player_end(h.player), rung_out);
    zemplay_player_set_ring_out(nullptr, 1);  // harmless
}

}  // namespace
}  // namespace zemplay
