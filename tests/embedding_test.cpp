// What a host that embeds the library relies on: seeks through the kept
// snapshots give the straight stream, a clone plays on as its original,
// the master gain scales by its formula, and the loop count and row frames
// agree with the length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"
#include "tune_fixture.h"
#include "zemplay/zemplay.h"

namespace zemplay {
namespace {

struct Settings {
    unsigned repeats = 0;      // 0: none
    uint64_t end = UINT64_MAX; // used when repeats is 0
    uint64_t fade = 0;
    int gain = 0;
};

void apply(zemplay_player* player, const Settings& s) {
    if (s.repeats) zemplay_player_set_repeats(player, s.repeats);
    else zemplay_player_set_end(player, s.end);
    zemplay_player_set_fade(player, s.fade);
    ASSERT_EQ(zemplay_player_set_gain(player, s.gain), ZEMPLAY_OK);
}

// The stream rendered straight, up to its end or `limit` frames.
std::vector<int16_t> straight(const std::vector<uint8_t>& image, unsigned rate, const Settings& s, size_t limit) {
    test::ApiTune h(image, rate);
    apply(h.player, s);
    std::vector<int16_t> out(2 * limit);
    out.resize(2 * zemplay_player_render(h.player, out.data(), limit));
    return out;
}

// Renders `frames` frames in chunks of odd sizes.
std::vector<int16_t> render_in_chunks(zemplay_player* player, size_t frames, std::mt19937& random) {
    std::vector<int16_t> got(2 * frames);
    size_t done = 0;
    while (done < frames) {
        const size_t want = std::min<size_t>(std::uniform_int_distribution<size_t>(1, 3001)(random), frames - done);
        const size_t n = zemplay_player_render(player, got.data() + 2 * done, want);
        if (n == 0) break;
        done += n;
    }
    got.resize(2 * done);
    return got;
}

struct SeekCase {
    const char* tune;
    unsigned rate;
    Settings settings;
    bool measured;  // the length measured before the seeks, or only by set_repeats / never
};

// Back and forth at random across the snapshots of the song and of its
// second play (taken while rendering and seeking), with ends and fades.
TEST(SnapshotSeeks, BackAndForthGiveTheStraightStream) {
    const SeekCase cases[] = {
        {"builtin", 8000, {2, UINT64_MAX, 8000 * 7, 0}, true},
        {"builtin", 11025, {0, 11025 * 200, 11025 * 3, -600}, true},
        {"speed4.ext", 22050, {3, UINT64_MAX, 0, 0}, true},
        {"ring16.ext", 8000, {0, UINT64_MAX, 0, 0}, true},
        {"classic.kro", 8000, {2, UINT64_MAX, 8000 * 2, 300}, false},
        {"ring16.ext", 9000, {0, 9000 * 90, 0, 0}, false},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(std::string(c.tune) + " at " + std::to_string(c.rate));
        const std::vector<uint8_t> image = test::tune_image(c.tune);
        test::ApiTune h(image, c.rate);
        ASSERT_TRUE(h.player);
        if (c.measured) {
            ASSERT_EQ(zemplay_player_length(h.player, nullptr, nullptr), 1);
        }
        apply(h.player, c.settings);
        uint64_t length = 0;
        {
            test::ApiTune other(image, c.rate);  // h's own length is measured only as the case says
            ASSERT_EQ(zemplay_player_length(other.player, &length, nullptr), 1);
        }
        const uint64_t last = zemplay_player_end(h.player) != UINT64_MAX ? zemplay_player_end(h.player) : 2 * length + c.rate * 20;
        const std::vector<int16_t> expected = straight(image, c.rate, c.settings, static_cast<size_t>(last));
        std::mt19937 random(c.rate);
        for (int k = 0; k < 40; ++k) {
            const uint64_t target = std::uniform_int_distribution<uint64_t>(0, last)(random);
            ASSERT_EQ(zemplay_player_seek(h.player, target), ZEMPLAY_OK);
            const size_t frames = std::min<uint64_t>(c.rate * 3 / 2, last - target);
            const std::vector<int16_t> got = render_in_chunks(h.player, frames, random);
            ASSERT_EQ(got.size(), 2 * frames) << "after a seek to " << target;
            ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<long>(2 * target)))
                << "after a seek to " << target;
        }
    }
}

// After the clone is made, the original renders on and seeks (its buffers
// change, its snapshots are used), then is freed: the clone must still give
// the stream from where it was made, with the same settings.
TEST(Clone, PlaysOnAsTheOriginalWouldHave) {
    struct Case {
        const char* what;
        const char* tune;
        unsigned rate;
        Settings settings;
        size_t rendered;  // before cloning; not a whole engine frame, so samples are held
        bool measured;
        uint64_t seek_back;  // the clone then seeks back here (through its own snapshots)
    };
    const Case cases[] = {
        {"built-in, fade and end", "builtin", 44100, {0, 44100 * 40, 44100 * 5, 0}, 44100 * 12 + 101, false, 0},
        {"ring voices, repeats and gain", "ring16.ext", 22050, {2, UINT64_MAX, 9000, 250}, 22050 * 7 + 3, true, 22050 * 2 + 9},
        {"speed 4, measured, seeks back", "speed4.ext", 48000, {0, UINT64_MAX, 0, -1200}, 48000 * 11 + 555, true, 48000 * 6 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> image = test::tune_image(c.tune);
        const std::vector<int16_t> expected = straight(image, c.rate, c.settings, c.rendered + c.rate * 40);
        zemplay_status status = ZEMPLAY_ERROR_ARGUMENT;
        zemplay_player* clone = nullptr;
        {
            test::ApiTune h(image, c.rate);
            if (c.measured) {
            ASSERT_EQ(zemplay_player_length(h.player, nullptr, nullptr), 1);
        }
            apply(h.player, c.settings);
            std::vector<int16_t> scratch(2 * c.rendered);
            ASSERT_EQ(zemplay_player_render(h.player, scratch.data(), c.rendered), c.rendered);
            clone = zemplay_player_clone(h.player, &status);
            ASSERT_EQ(status, ZEMPLAY_OK);
            ASSERT_NE(clone, nullptr);
            std::vector<int16_t> more(2 * 30000);
            zemplay_player_render(h.player, more.data(), 30000);
            zemplay_player_seek(h.player, c.rate * 3);
            zemplay_player_render(h.player, more.data(), 30000);
        }  // the original and the song closed
        EXPECT_EQ(zemplay_player_tell(clone), c.rendered);
        EXPECT_EQ(zemplay_player_repeats(clone), c.settings.repeats);
        EXPECT_EQ(zemplay_player_fade(clone), c.settings.fade);
        EXPECT_EQ(zemplay_player_gain(clone), c.settings.gain);
        std::mt19937 random(7);
        std::vector<int16_t> got = render_in_chunks(clone, expected.size() / 2 - c.rendered, random);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<long>(2 * c.rendered),
                               expected.end()))
            << "the clone's stream";
        if (c.seek_back) {
            ASSERT_EQ(zemplay_player_seek(clone, c.seek_back), ZEMPLAY_OK);
            got = render_in_chunks(clone, c.rate, random);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + static_cast<long>(2 * c.seek_back)))
                << "the clone after a seek back";
        }
        zemplay_player_free(clone);
    }
    EXPECT_EQ(zemplay_player_clone(nullptr, nullptr), nullptr);
}

// A clone takes the muted voices along, but not the scopes: their buffer is
// the original's caller's, and two players writing it would race.
TEST(Clone, TakesTheMutesButNotTheScopes) {
    const std::vector<uint8_t> image = test::tune_image("builtin");
    test::ApiTune h(image, 22050);
    const int voices = zemplay_song_channels(h.song);
    std::vector<int16_t> scopes(static_cast<size_t>(voices) * 512);
    ASSERT_EQ(zemplay_player_set_scopes(h.player, scopes.data(), 512), ZEMPLAY_OK);
    ASSERT_EQ(zemplay_player_set_voice_mute(h.player, 1, 1), ZEMPLAY_OK);
    ASSERT_EQ(zemplay_player_set_voice_mute(h.player, 6, 1), ZEMPLAY_OK);
    std::vector<int16_t> out(2 * 22050 * 3);
    zemplay_player_render(h.player, out.data(), 22050 * 3);

    zemplay_player* clone = zemplay_player_clone(h.player, nullptr);
    ASSERT_NE(clone, nullptr);
    std::fill(scopes.begin(), scopes.end(), int16_t{0x5A5A});
    std::vector<int16_t> from_clone(2 * 4000), from_original(2 * 4000);
    zemplay_player_render(clone, from_clone.data(), 4000);
    EXPECT_TRUE(std::all_of(scopes.begin(), scopes.end(), [](int16_t s) { return s == 0x5A5A; }))
        << "the clone wrote into the original's scopes";
    for (int v = 0; v < voices; ++v) {
        zemplay_voice_state state{};
        ASSERT_EQ(zemplay_player_voice_state(clone, v, &state), ZEMPLAY_OK);
        EXPECT_EQ(state.muted, v == 1 || v == 6) << "voice " << v;
    }
    zemplay_player_render(h.player, from_original.data(), 4000);
    EXPECT_EQ(from_clone, from_original);
    EXPECT_NE(scopes.front(), 0x5A5A) << "the original still fills its scopes";
    zemplay_player_free(clone);
}

// Every sample s of the stream becomes clip(floor((s x g + 32768) / 65536)),
// g the 16.16 factor of the gain, worked out by hand for each row.
TEST(Gain, SamplesFollowTheFormulaAndClip) {
    struct Case {
        int millibels;
        int64_t factor;
        bool clips;  // the loudest samples (13,237 in these 20 s) pass 16 bits
    };
    const Case cases[] = {{-9600, 1, false},   {-2000, 6554, false}, {-600, 32846, false}, {-1, 65461, false},
                          {0, 65536, false},   {1, 65611, false},    {600, 130762, false}, {1200, 260904, true},
                          {2400, 1038676, true}};
    const std::vector<uint8_t> image = test::builtin_image();
    const size_t frames = 44100 * 20;
    const std::vector<int16_t> plain = straight(image, 44100, {}, frames);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millibels);
        Settings s;
        s.gain = c.millibels;
        const std::vector<int16_t> gained = straight(image, 44100, s, frames);
        ASSERT_EQ(gained.size(), plain.size());
        size_t clipped = 0, differing = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            const int64_t scaled = (plain[i] * c.factor + 32768) >> 16;
            const int64_t want = std::clamp<int64_t>(scaled, -32768, 32767);
            clipped += scaled != want;
            if (gained[i] != want) ++differing;
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(clipped > 0, c.clips);
    }
}

TEST(Gain, OutOfRangeIsRefusedAndTheFactorRoundsAlikeEverywhere) {
    test::ApiTune h(test::builtin_image(), 44100);
    ASSERT_EQ(zemplay_player_set_gain(h.player, -700), ZEMPLAY_OK);
    for (const int bad : {ZEMPLAY_MIN_GAIN - 1, ZEMPLAY_MAX_GAIN + 1, -100000}) {
        EXPECT_EQ(zemplay_player_set_gain(h.player, bad), ZEMPLAY_ERROR_ARGUMENT);
        EXPECT_EQ(zemplay_player_gain(h.player), -700);
    }
    EXPECT_EQ(zemplay_player_set_gain(nullptr, 0), ZEMPLAY_ERROR_ARGUMENT);
    // The factor is rounded from a power of ten; no gain of the range may lie
    // so near a half that another mathematics library could round it the
    // other way (the web module's and the native one's streams must agree).
    for (int mb = ZEMPLAY_MIN_GAIN; mb <= ZEMPLAY_MAX_GAIN; ++mb) {
        const long double exact = 65536.0L * std::pow(10.0L, mb / 2000.0L);
        const long double fraction = exact - std::floor(exact);
        ASSERT_GT(std::fabs(fraction - 0.5L), 1e-7L) << mb;
    }
}

TEST(Settings, GettersGiveWhatWasSet) {
    test::ApiTune h(test::builtin_image(), 44100);
    EXPECT_EQ(zemplay_player_repeats(h.player), 0u);
    EXPECT_EQ(zemplay_player_fade(h.player), 0u);
    EXPECT_EQ(zemplay_player_gain(h.player), 0);
    zemplay_player_set_repeats(h.player, 3);
    zemplay_player_set_fade(h.player, 123456789012ull);
    EXPECT_EQ(zemplay_player_repeats(h.player), 3u);
    EXPECT_EQ(zemplay_player_fade(h.player), 123456789012ull);
    zemplay_player_set_end(h.player, 5000);
    EXPECT_EQ(zemplay_player_repeats(h.player), 0u) << "an end set replaces the repeats";
    EXPECT_EQ(zemplay_player_ring_out(h.player), 0);
    zemplay_player_set_ring_out(h.player, 7);
    EXPECT_EQ(zemplay_player_ring_out(h.player), 1);
    zemplay_player* clone = zemplay_player_clone(h.player, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(zemplay_player_ring_out(clone), 1) << "a clone takes ring-out along";
    zemplay_player_free(clone);
    zemplay_player_set_ring_out(h.player, 0);
    EXPECT_EQ(zemplay_player_ring_out(h.player), 0);
}

}  // namespace
}  // namespace zemplay
