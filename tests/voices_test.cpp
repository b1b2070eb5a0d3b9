// The voices through the API: muting (held to a straightforward mixer of the
// test's own with the muted voices' terms dropped), each voice's state
// against the engine's own records, the scopes (the mix recomputed from them
// is the rendering), and the song's steps against the images' bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "test_util.h"
#include "zemplay/zemplay.h"

namespace zemplay {
namespace {

// Sample positions are 16.16 fixed point: the high half indexes a sample buffer and the low half
// is the fraction, so a position wraps after 640 samples.
constexpr uint32_t wrap = 640u << 16;
// One bit per voice, bit 0 for voice 0. For a tune of 8 voices the upper eight bits have no
// effect, since the loops stop at the tune's channel count.
constexpr uint32_t all_voices = 0xFFFF;

// The clamp has to come before the cast: 40,000 becomes 32,767 here, while the cast alone would
// turn it into -25,536.
int16_t clip16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// The mix as the reader of a manual would write it: frame by frame, voice by
// voice, every term formed and shifted on its own, the muted voices' terms
// left out. The engine computes the ticks (there is no second way to run the
// rows, effects and voice updates); the samples are this code's.
struct ReferenceMix {
    // Must stay the first member: the constructor sizes `own` from the channel count of this tune,
    // and members are initialised in the order they are declared.
    test::OpenTune tune;
    std::vector<int16_t> stereo;               // the frames mixed so far
    // Filled for muted voices too, so the scope and level checks can compare them as well.
    std::vector<std::vector<int16_t>> own;     // per voice: sample x volume of every frame
    // Indexed [tick][voice]. With ticks of 882 frames, frame 1000 takes its weights from pans[1].
    std::vector<std::vector<std::pair<int32_t, int32_t>>> pans;  // per tick, per voice: left and right weights

    explicit ReferenceMix(const std::vector<uint8_t>& image, uint32_t rate = 44100)
        : tune(test::play(test::open_image(image), rate)), own(tune.song->channel_count) {}

    int channels() const { return tune.song->channel_count; }
    uint32_t tick_frames() const { return frames_per_tick(*tune.song, *tune); }

    // Runs one tick: the engine updates the voices once, the pan weights of that update are kept,
    // and then the tick's frames are mixed from it. The weights must be copied after
    // advance_frame, because they are the ones frame() multiplies by. `muted` holds for the whole
    // tick, so a test can change the mask at tick boundaries but not inside a tick.
    void tick(uint32_t muted) {
        advance_frame(*tune.song, *tune);
        pans.emplace_back();
        for (int v = 0; v < channels(); ++v)
            pans.back().push_back(
                {static_cast<int32_t>(tune->voices[v].pan_left), static_cast<int32_t>(tune->voices[v].pan_right)});
        for (uint32_t f = 0; f < tick_frames(); ++f) frame(muted);
    }

    void frame(uint32_t muted) {
        int32_t left = 0, right = 0;
        for (int v = 0; v < channels(); ++v) {
            // A reference, not a copy: the positions moved below are the engine's own and carry
            // over into the next frame and the next tick.
            Voice& x = tune->voices[v];
            // Wrapping before the read keeps the index below 640, and subtracting instead of
            // resetting keeps the fraction: 640.5 becomes 0.5. A single subtraction is enough as
            // long as a step is shorter than 640 samples.
            if (x.sample_pos >= wrap) x.sample_pos -= wrap;
            int32_t sample = x.mix_source[x.sample_pos >> 16];
            x.sample_pos += x.sample_step;
            // Ring modulation scales the sample by the second source over 128: a sample of 64
            // against -128 gives -8192 >> 7 = -64. The ring position moves just while a ring
            // source is set.
            if (x.ring_source) {
                if (x.ring_pos >= wrap) x.ring_pos -= wrap;
                sample = (sample * x.ring_source[x.ring_pos >> 16]) >> 7;
                x.ring_pos += x.ring_step;
            }
            const int32_t s = sample * x.mix_volume;
            // Both the record and the position updates above come before the mute test. A muted
            // voice therefore keeps its place in its waveform and still has samples to compare.
            own[v].push_back(static_cast<int16_t>(s));
            if (muted >> v & 1) continue;
            // The shift belongs to the single term, not to the sum, because it rounds down each
            // time: two terms of 100 give 0 + 0, where 200 >> 7 would give 1. Moving it out of the
            // loop would change the low bits of the mix.
            left += (static_cast<int32_t>(x.pan_left) * s) >> 7;
            right += (static_cast<int32_t>(x.pan_right) * s) >> 7;
        }
        // The gain is in 256ths and is applied to the finished sum, before clipping: with a gain
        // of 100, a sum of 1,000 gives 100,000 >> 8 = 390.
        stereo.push_back(clip16((tune.song->mix_gain * left) >> 8));
        stereo.push_back(clip16((tune.song->mix_gain * right) >> 8));
    }
};

// Renders exactly `frames` stereo frames in calls of at most `chunk`, the last one cut to fit:
// 132,300 frames in calls of 4,096 are 32 full calls and one of 1,228. A test can therefore stop
// on a tick boundary whatever the chunk size.
std::vector<int16_t> render(zemplay_player* player, size_t frames, size_t chunk) {
    std::vector<int16_t> out(2 * frames);
    for (size_t done = 0; done < frames;) {
        const size_t n = zemplay_player_render(player, out.data() + 2 * done, std::min(chunk, frames - done));
        EXPECT_GT(n, 0u);
        // EXPECT_GT lets the test go on, so without this break a player that returns nothing would
        // keep the loop running forever. The rest of `out` stays zero.
        if (n == 0) break;
        done += n;
    }
    return out;
}

// The first frame at which two streams part, or -1.
long first_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Streams of unequal length count as different from the first frame. This also keeps
    // std::mismatch, which is given no end for `b`, from reading past it.
    if (a.size() != b.size()) return 0;
    const auto at = std::mismatch(a.begin(), a.end(), b.begin());
    // Samples are interleaved left and right, so halving the index gives the frame: sample 7 is
    // the right side of frame 3.
    return at.first == a.end() ? -1 : static_cast<long>((at.first - a.begin()) / 2);
}

// Tunes of 4, 8 and 16 voices; ring16 rings on several voices, speed4 runs
// four ticks a block.
struct MuteCase {
    const char* tune;
    // Bit v set mutes voice v.
    uint32_t muted;
    size_t chunk;  // frames per render call
};

TEST(Voices, MutedVoicesAreLeftOutOfTheSameSums) {
    // The masks run from no voice to all of them: 0xFE leaves voice 0 alone, and 0xFFFF ^ 0x8001
    // leaves voices 0 and 15. The chunk sizes include a single frame, sizes that end inside a
    // tick, and sizes that span several ticks.
    const MuteCase cases[] = {
        {"builtin", 0, 882},             {"builtin", 1u << 0, 882},  {"builtin", 0x0F, 100},
        {"builtin", 0xFE, 4096},         {"builtin", all_voices, 882}, {"classic.kro", 1u << 2, 333},
        {"classic.kro", 0x9, 882},       {"ring16.ext", 1u << 15, 882}, {"ring16.ext", 0x5555, 1},
        {"ring16.ext", 0xFFFF ^ 0x8001, 700}, {"speed4.ext", 0xA0, 221},
    };
    for (const MuteCase& c : cases) {
        const std::vector<uint8_t> image = test::tune_image(c.tune);
        ReferenceMix reference(image);
        test::ApiTune api(image, 44100);
        ASSERT_TRUE(api.player) << c.tune;
        for (int v = 0; v < reference.channels(); ++v)
            ASSERT_EQ(zemplay_player_set_voice_mute(api.player, v, c.muted >> v & 1), ZEMPLAY_OK);
        const uint32_t ticks = 150;
        for (uint32_t t = 0; t < ticks; ++t) reference.tick(c.muted);
        const std::vector<int16_t> rendered = render(api.player, ticks * reference.tick_frames(), c.chunk);
        EXPECT_EQ(first_difference(rendered, reference.stereo), -1)
            << c.tune << " muted 0x" << std::hex << c.muted << std::dec << " in calls of " << c.chunk;
        // Checked against plain zeros, so that silence does not rest on the reference mix having
        // dropped its terms correctly.
        if (c.muted == all_voices) {
            EXPECT_EQ(std::count(rendered.begin(), rendered.end(), 0), long(rendered.size()));
        }
    }
}

// Each voice alone is that voice's own terms, and nothing else, under the
// song's gain: built from the reference's samples of every voice in one run.
TEST(Voices, EachVoiceOfTheBuiltinTuneAlone) {
    const std::vector<uint8_t> image = test::builtin_image();
    ReferenceMix reference(image);
    const int channels = reference.channels();
    ASSERT_EQ(channels, 8);
    const uint32_t tick = reference.tick_frames();
    const size_t ticks = 3000;  // a minute: every voice of the tune has come in
    // One unmuted run serves all eight solos, because `own` and `pans` keep the voices apart
    // before they are summed.
    for (size_t t = 0; t < ticks; ++t) reference.tick(0);
    test::ApiTune api(image, 44100);
    for (int solo = 0; solo < channels; ++solo) {
        std::vector<int16_t> alone;
        for (size_t f = 0; f < ticks * tick; ++f) {
            const int32_t s = reference.own[solo][f];
            // The weights change from tick to tick, so they are looked up by the tick that frame f
            // falls in.
            const auto [pan_left, pan_right] = reference.pans[f / tick][solo];
            alone.push_back(clip16((reference.tune.song->mix_gain * ((pan_left * s) >> 7)) >> 8));
            alone.push_back(clip16((reference.tune.song->mix_gain * ((pan_right * s) >> 7)) >> 8));
        }
        // A solo that silenced everything would match a silent voice; every voice of this tune plays.
        EXPECT_TRUE(std::any_of(alone.begin(), alone.end(), [](int16_t s) { return s != 0; })) << "voice " << solo;
        // The same player is used for all the solos, so it must go back to the start for its
        // frames to line up with `alone`. It also means that soloing a voice has to lift the mute
        // left on it by the solo before.
        ASSERT_EQ(zemplay_player_seek(api.player, 0), ZEMPLAY_OK);
        ASSERT_EQ(zemplay_player_solo_voice(api.player, solo), ZEMPLAY_OK);
        EXPECT_EQ(first_difference(render(api.player, ticks * tick, 882), alone), -1) << "voice " << solo << " alone";
    }
}

// Muted for a stretch and back: the stretch is the mix without the voice, and
// afterwards the stream is the unmuted one again, frame for frame.
TEST(Voices, AVoiceUnmutedComesBackInTime) {
    struct Case { const char* tune; int voice; };
    for (const Case c : {Case{"builtin", 3}, Case{"ring16.ext", 6}, Case{"classic.kro", 0}}) {
        const std::vector<uint8_t> image = test::tune_image(c.tune);
        ReferenceMix reference(image);
        const uint32_t tick = reference.tick_frames();
        // The voice is muted in ticks 120 to 319 of 470. Both changes fall on tick boundaries,
        // where the reference can change its mask too.
        const uint32_t before = 120, muted = 200, after = 150;  // ticks
        for (uint32_t t = 0; t < before + muted + after; ++t)
            reference.tick(t >= before && t < before + muted ? 1u << c.voice : 0);
        // `plain` is never muted. It gives the stream that the other player has to return to, and
        // the one that its muted stretch has to differ from.
        test::ApiTune plain(image, 44100), api(image, 44100);
        const std::vector<int16_t> unmuted = render(plain.player, (before + muted + after) * tick, 882);
        std::vector<int16_t> rendered = render(api.player, before * tick, 500);
        ASSERT_EQ(zemplay_player_set_voice_mute(api.player, c.voice, 1), ZEMPLAY_OK);
        const std::vector<int16_t> middle = render(api.player, muted * tick, 777);
        ASSERT_EQ(zemplay_player_set_voice_mute(api.player, c.voice, 0), ZEMPLAY_OK);
        const std::vector<int16_t> last = render(api.player, after * tick, 882);
        rendered.insert(rendered.end(), middle.begin(), middle.end());
        rendered.insert(rendered.end(), last.begin(), last.end());
        EXPECT_EQ(first_difference(rendered, reference.stereo), -1) << c.tune;
        // An index into interleaved samples, hence the factor 2: with ticks of 882 frames, 2 x 320
        // x 882 = 564,480.
        const size_t back = 2 * size_t{before + muted} * tick;
        EXPECT_TRUE(std::equal(rendered.begin() + back, rendered.end(), unmuted.begin() + back)) << c.tune;
        // Guards against a voice that is silent throughout the stretch, for which the comparisons
        // above would hold even if muting did nothing.
        EXPECT_FALSE(std::equal(middle.begin(), middle.end(), unmuted.begin() + 2 * size_t{before} * tick))
            << c.tune << ": muting voice " << c.voice << " changed nothing";
    }
}

// The state the API reports after each call is the engine's own record of
// the tick that produced the last frame handed out.
TEST(Voices, StateIsTheEngineRecordOfTheLastTickHeard) {
    struct Case { const char* tune; size_t chunk; };
    for (const Case c : {Case{"builtin", 882}, Case{"ring16.ext", 882}, Case{"speed4.ext", 882},
                         Case{"builtin", 1}, Case{"speed4.ext", 301}}) {
        const std::vector<uint8_t> image = test::tune_image(c.tune);
        // A second copy of the tune, driven tick by tick with render_tick, whose voice records are
        // the expected values.
        test::OpenTune engine = test::play(test::open_image(image), 44100);
        test::ApiTune api(image, 44100);
        const int channels = engine.song->channel_count;
        const uint32_t tick = frames_per_tick(*engine.song, *engine);
        std::vector<int16_t> scratch(2 * tick), out(2 * c.chunk);
        // The last voice is muted on the API side alone. The other fields must still match the
        // engine's record, so muting may not disturb what is reported for the voice.
        ASSERT_EQ(zemplay_player_set_voice_mute(api.player, channels - 1, 1), ZEMPLAY_OK);
        size_t done = 0, ticks = 0;
        std::vector<bool> seen_instrument(channels), seen_ring(channels);
        const size_t total = 1500 * 882;
        while (done < total) {
            done += zemplay_player_render(api.player, out.data(), c.chunk);
            // Brings the engine up to the tick that holds the last frame handed out. With ticks of
            // 882 frames, done = 882 needs 1 tick and done = 883 needs 2. The audio goes to
            // `scratch` and is not looked at.
            for (; ticks < (done - 1) / tick + 1; ++ticks)
                render_tick(*engine.song, *engine, scratch.data(), scratch.data() + 1, 4);
            // The skip comes after the engine has caught up, so the two stay in step. As 97 shares
            // no factor with 882, the looks fall at shifting places within ticks of that length.
            if (c.chunk == 1 && done % 97 != 0) continue;  // one frame at a time: look now and then
            for (int v = 0; v < channels; ++v) {
                zemplay_voice_state state;
                ASSERT_EQ(zemplay_player_voice_state(api.player, v, &state), ZEMPLAY_OK);
                const Voice& x = engine->voices[v];
                // The instrument's number is its index in the song's table, and a voice that has
                // none yet counts as 0.
                const int instrument = x.instrument ? static_cast<int>(x.instrument - engine.song->instruments) : 0;
                const std::string where =
                    std::string(c.tune) + " voice " + std::to_string(v) + " at frame " + std::to_string(done);
                EXPECT_EQ(state.instrument, instrument) << where;
                EXPECT_EQ(state.note, x.track_note) << where;
                EXPECT_EQ(state.period, x.output_period) << where;
                EXPECT_EQ(state.volume, x.mix_volume) << where;
                EXPECT_EQ(state.waveform, x.waveform) << where;
                EXPECT_EQ(state.muted, v == channels - 1 ? 1 : 0) << where;
                EXPECT_EQ(state.pan, static_cast<int>(x.pan)) << where;
                EXPECT_EQ(state.pan_left, static_cast<int>(x.pan_left)) << where;
                EXPECT_EQ(state.pan_right, static_cast<int>(x.pan_right)) << where;
                // EXPECT_EQ does not stop the test, and one voice out of step would otherwise
                // report again on call after call.
                if (HasFailure()) return;
                if (instrument > 0) seen_instrument[v] = true;
                if (x.ring_source) seen_ring[v] = true;
            }
        }
        // Shows that the comparison saw real instruments: more than half of the voices must have
        // played one, so at least 5 of 8 or 9 of 16.
        EXPECT_GT(std::count(seen_instrument.begin(), seen_instrument.end(), true), channels / 2) << c.tune;
        if (std::string(c.tune) == "ring16.ext") {
            EXPECT_GT(std::count(seen_ring.begin(), seen_ring.end(), true), 0) << "no ring heard in " << c.tune;
        }
    }
}

// The scopes hold each voice's own samples (those of the reference mix), and
// summed with each voice's pan weights of their tick under the song's gain
// they are the rendering, frame for frame; the level is the peak of the last
// tick's.
TEST(Voices, ScopesRebuildTheMixExactly) {
    struct Case { const char* tune; size_t chunk; size_t scope_frames; uint32_t muted; };
    const Case cases[] = {
        {"builtin", 882, 882, 0},       {"ring16.ext", 882, 882, 0x0101}, {"classic.kro", 500, 600, 0},
        {"speed4.ext", 441, 441, 0x3},  {"ring16.ext", 1000, 700, 0},  // calls longer than the scopes
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> image = test::tune_image(c.tune);
        ReferenceMix reference(image);
        test::ApiTune api(image, 44100);
        const int channels = reference.channels();
        const uint32_t tick = reference.tick_frames();
        for (int v = 0; v < channels; ++v) zemplay_player_set_voice_mute(api.player, v, c.muted >> v & 1);
        // The scopes lie one voice after another: frame i of voice v is at v * scope_frames + i.
        // The player keeps writing into this buffer in later render calls, so it must not be
        // resized while it is set.
        std::vector<int16_t> scopes(channels * c.scope_frames), out(2 * c.chunk);
        ASSERT_EQ(zemplay_player_set_scopes(api.player, scopes.data(), c.scope_frames), ZEMPLAY_OK);
        const size_t calls = 1200 * 882 / c.chunk;
        int loudest = 0;
        for (size_t call = 0; call < calls; ++call) {
            // A marker value, set afresh before each call, so that the frames a call did not write
            // can be told from those it did.
            std::fill(scopes.begin(), scopes.end(), int16_t{0x5A5A});
            const size_t first = call * c.chunk;
            ASSERT_EQ(zemplay_player_render(api.player, out.data(), c.chunk), c.chunk);
            while (reference.own[0].size() < first + c.chunk) reference.tick(c.muted);
            // The states are read between this call and the next, since they describe the tick of
            // the last frame handed out.
            std::vector<zemplay_voice_state> states(channels);
            for (int v = 0; v < channels; ++v) zemplay_player_voice_state(api.player, v, &states[v]);
            // A call of 1,000 frames with scopes of 700 records its first 700. A call of 500 with
            // scopes of 600 leaves the last 100 untouched, which is checked below.
            const size_t recorded = std::min(c.chunk, c.scope_frames);
            for (size_t i = 0; i < recorded; ++i) {
                int32_t left = 0, right = 0;
                const auto& pans = reference.pans[(first + i) / tick];
                for (int v = 0; v < channels; ++v) {
                    const int16_t s = scopes[v * c.scope_frames + i];
                    // Compared before the mute test: the scope of a muted voice carries its
                    // samples although the mix leaves them out.
                    ASSERT_EQ(s, reference.own[v][first + i]) << c.tune << " voice " << v << " frame " << first + i;
                    if (c.muted >> v & 1) continue;
                    left += (pans[v].first * s) >> 7;
                    right += (pans[v].second * s) >> 7;
                }
                const int32_t gain = reference.tune.song->mix_gain;
                ASSERT_EQ(out[2 * i], clip16((gain * left) >> 8)) << c.tune << " frame " << first + i;
                ASSERT_EQ(out[2 * i + 1], clip16((gain * right) >> 8)) << c.tune << " frame " << first + i;
            }
            for (int v = 0; v < channels; ++v)
                for (size_t i = recorded; i < c.scope_frames; ++i)
                    ASSERT_EQ(scopes[v * c.scope_frames + i], 0x5A5A)
                        << c.tune << ": frame " << i << " was not rendered in this call";
            // The level: the loudest sample of the tick that produced the last frame.
            const size_t last_tick_start = (first + c.chunk - 1) / tick * tick;
            // The peak is taken over the whole tick, including frames not yet handed out. With
            // ticks of 882 frames, a call ending at frame 999 is judged on frames 882 to 1,763.
            // The reference has them all, because it mixes whole ticks.
            for (int v = 0; v < channels; ++v) {
                const auto& own = reference.own[v];
                int peak = 0;
                for (size_t f = last_tick_start; f < last_tick_start + tick; ++f)
                    peak = std::max(peak, std::abs(int{own[f]}));
                ASSERT_EQ(states[v].level, peak) << c.tune << " voice " << v << " after frame " << first + c.chunk;
                ASSERT_EQ(states[v].pan_left, reference.pans[last_tick_start / tick][v].first) << c.tune << " voice " << v;
                ASSERT_EQ(states[v].pan_right, reference.pans[last_tick_start / tick][v].second) << c.tune << " voice " << v;
                loudest = std::max(loudest, peak);
            }
        }
        // Without this, scopes and levels that were zero throughout would match a silent reference
        // and pass.
        EXPECT_GT(loudest, 1000) << c.tune << ": the scopes never carried a loud voice";
    }
}

TEST(Voices, ScopesOffOrOnLeaveTheRenderingAsItIs) {
    const std::vector<uint8_t> image = test::tune_image("ring16.ext");
    test::ApiTune plain(image, 48000), scoped(image, 48000);
    std::vector<int16_t> scopes(16 * 512);
    ASSERT_EQ(zemplay_player_set_scopes(scoped.player, scopes.data(), 512), ZEMPLAY_OK);
    std::vector<int16_t> a = render(plain.player, 300000, 512), b = render(scoped.player, 250000, 512);
    // Null with 0 frames turns the scopes off in mid-song. The 50,000 frames that follow must join
    // the 250,000 before them as if nothing had changed.
    ASSERT_EQ(zemplay_player_set_scopes(scoped.player, nullptr, 0), ZEMPLAY_OK);
    const std::vector<int16_t> rest = render(scoped.player, 50000, 512);
    b.insert(b.end(), rest.begin(), rest.end());
    EXPECT_EQ(first_difference(a, b), -1);
}

// The level belongs to a tick that was mixed: a seek to the start of a tick
// mixes nothing, and its buffers are not those heard, so the level is 0; a
// seek inside a tick mixes it, and the level is that of a player that
// rendered up to there.
TEST(Voices, LevelAfterASeekIsThatOfTheTickMixed) {
    const std::vector<uint8_t> image = test::builtin_image();
    test::ApiTune seeking(image, 44100);
    const size_t tick = zemplay_player_block_frames(seeking.player);  // one tick a block in this tune
    std::vector<int16_t> out(2 * tick * 20);
    zemplay_voice_state state;
    // `mixed` tells whether the frame lies inside a tick: 200 * tick is the start of one, and 200
    // * tick + 881 is inside it when a tick has 882 frames.
    struct Case { uint64_t frame; bool mixed; };
    for (const Case c : {Case{3000 * tick, false}, Case{3000 * tick + 17, true}, Case{200 * tick, false},
                         Case{200 * tick + 881, true}}) {
        // Leaves a level behind from ordinary playing, so that a seek which failed to replace it
        // would show.
        render(seeking.player, 5 * tick, 1000);  // some level before the seek
        ASSERT_EQ(zemplay_player_seek(seeking.player, c.frame), ZEMPLAY_OK);
        // A fresh player for each case, which reaches the same frame by rendering from the start.
        test::ApiTune straight(image, 44100);
        render(straight.player, c.frame, 4096);
        int loud = 0;
        for (int v = 0; v < 8; ++v) {
            zemplay_voice_state expected;
            ASSERT_EQ(zemplay_player_voice_state(seeking.player, v, &state), ZEMPLAY_OK);
            ASSERT_EQ(zemplay_player_voice_state(straight.player, v, &expected), ZEMPLAY_OK);
            EXPECT_EQ(state.level, c.mixed ? expected.level : 0) << "frame " << c.frame << " voice " << v;
            // Taken from the player that rendered straight through, also in the cases that expect
            // 0. There it shows that the 0 comes from the seek and not from a silent passage.
            loud = std::max(loud, expected.level);
        }
        EXPECT_GT(loud, 0) << "frame " << c.frame << ": a quiet moment tells nothing";
    }
}

TEST(Voices, FloatRenderingFillsTheScopesAcrossItsInnerChunks) {
    const std::vector<uint8_t> image = test::tune_image("builtin");
    test::ApiTune ints(image, 44100), floats(image, 44100);
    const size_t frames = 1500;  // several of the float call's inner chunks
    std::vector<int16_t> int_scopes(8 * frames), float_scopes(8 * frames), out(2 * frames);
    std::vector<float> float_out(2 * frames);
    zemplay_player_set_scopes(ints.player, int_scopes.data(), frames);
    zemplay_player_set_scopes(floats.player, float_scopes.data(), frames);
    for (int call = 0; call < 40; ++call) {
        ASSERT_EQ(zemplay_player_render(ints.player, out.data(), frames), frames);
        ASSERT_EQ(zemplay_player_render_float(floats.player, float_out.data(), frames), frames);
        // Whole buffers are compared, all 8 voices at full length. If an inner chunk of the float
        // call were written over the start of the scopes instead of after the chunk before it, the
        // two would differ.
        ASSERT_EQ(int_scopes, float_scopes) << "call " << call;
    }
}

TEST(Voices, ArgumentsOutOfRangeAreRefused) {
    test::ApiTune api(test::tune_image("classic.kro"), 44100);  // 4 voices
    zemplay_voice_state state{};
    int16_t scope[4];
    struct Case { const char* call; zemplay_status status; };
    // The calls are made while this table is being built, in the order listed, so all of them have
    // run before the mute states are checked below.
    const Case cases[] = {
        {"mute voice 4", zemplay_player_set_voice_mute(api.player, 4, 1)},
        {"mute voice -1", zemplay_player_set_voice_mute(api.player, -1, 1)},
        {"mute on no player", zemplay_player_set_voice_mute(nullptr, 0, 1)},
        {"solo voice 4", zemplay_player_solo_voice(api.player, 4)},
        {"solo voice -2", zemplay_player_solo_voice(api.player, -2)},
        {"state of voice 4", zemplay_player_voice_state(api.player, 4, &state)},
        {"state into nothing", zemplay_player_voice_state(api.player, 0, nullptr)},
        {"state of no player", zemplay_player_voice_state(nullptr, 0, &state)},
        {"scopes of no frames", zemplay_player_set_scopes(api.player, scope, 0)},
        {"scopes of no player", zemplay_player_set_scopes(nullptr, scope, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, ZEMPLAY_ERROR_ARGUMENT) << c.call;
    // None of the refusals muted anything.
    for (int v = 0; v < 4; ++v) {
        ASSERT_EQ(zemplay_player_voice_state(api.player, v, &state), ZEMPLAY_OK);
        EXPECT_EQ(state.muted, 0) << v;
    }
    // A solo unmutes the chosen voice and mutes the others.
    EXPECT_EQ(zemplay_player_solo_voice(api.player, 2), ZEMPLAY_OK);
    for (int v = 0; v < 4; ++v) {
        zemplay_player_voice_state(api.player, v, &state);
        EXPECT_EQ(state.muted, v == 2 ? 0 : 1) << v;
    }
    // -1 is a valid argument that ends the solo and leaves no voice muted, which is why the
    // refused case above uses -2.
    EXPECT_EQ(zemplay_player_solo_voice(api.player, -1), ZEMPLAY_OK);
    for (int v = 0; v < 4; ++v) {
        zemplay_player_voice_state(api.player, v, &state);
        EXPECT_EQ(state.muted, 0) << v;
    }
}

// ---- Steps, read from the image bytes by this test's own walk ----------

struct ImageCells {
    int channels = 0, rows = 0, positions = 0;
    std::vector<std::vector<std::pair<int, int>>> entries;  // [position][voice]: track, transpose
    std::vector<std::vector<std::vector<int>>> tracks;      // [track][row]: the six step fields
};

// Decodes the header, then the position list, then the tracks, with `at` carried from one part to
// the next. A step of the wrong length would shift everything after it. It expects a complete
// image, since the offsets follow from the counts in the header.
ImageCells walk_image(const std::vector<uint8_t>& b) {
    ImageCells cells;
    const bool extended = b[0] == 'Z';
    // The top bit of byte 6 says that track 0 is not stored. The low four bits of the same byte
    // are the high part of the position count: bytes 0x81 0x02 mean 0x102 = 258 positions and no
    // track 0.
    const bool track0_left_out = b[6] & 0x80;
    cells.positions = (b[6] & 0x0F) << 8 | b[7];
    // An extended image keeps its channel count in the upper six bits of byte 8, less 4: a byte of
    // 16 gives 4 + 4 = 8 channels.
    cells.channels = extended ? (b[8] >> 2) + 4 : 4;
    cells.rows = b[10];
    const int track_count = b[11], subsongs = b[13];
    // The header takes 16 or 14 bytes and each subsong adds 2, so an extended image with one
    // subsong has its position list at byte 18.
    size_t at = (extended ? 16 : 14) + 2 * subsongs;
    cells.entries.resize(cells.positions);
    // Two bytes per voice: the track, then the transpose as a signed byte, so that 0xFB reads as
    // -5.
    for (auto& entry : cells.entries)
        for (int v = 0; v < cells.channels; ++v, at += 2) entry.push_back({b[at], static_cast<int8_t>(b[at + 1])});
    // Track numbers are single bytes, so 256 tracks cover any that a position can name. Those the
    // image does not store stay all zero, track 0 among them when it is left out.
    cells.tracks.assign(256, std::vector<std::vector<int>>(cells.rows, std::vector<int>(6, 0)));
    // The bound is inclusive: the count in the header is the number of the last track stored.
    for (int t = track0_left_out ? 1 : 0; t <= track_count; ++t) {
        for (int r = 0; r < cells.rows; ++r) {
            std::vector<int>& step = cells.tracks[t][r];
            if (!extended) {
                // Three bytes pack four fields: 0x61 0x2C 0x20 gives note 0x61 >> 2 = 24,
                // instrument 1 << 4 | 2 = 18, effect 0xC and parameter 0x20. This form has no
                // second effect.
                step = {b[at] >> 2, (b[at] & 3) << 4 | b[at + 1] >> 4, b[at + 1] & 0xF, b[at + 2], 0, 0};
                at += 3;
            } else if (b[at] == 0x3F) {
                // In an extended image a lone 0x3F stands for an empty step, which keeps the zeros
                // set above and takes one byte instead of five.
                at += 1;
            } else {
                // The third byte holds both effect numbers, the first in its high half: 0xC3 is
                // effect 12 with its parameter in the fourth byte, and second effect 3 with its
                // parameter in the fifth.
                step = {b[at], b[at + 1], b[at + 2] >> 4, b[at + 3], b[at + 2] & 0xF, b[at + 4]};
                at += 5;
            }
        }
    }
    return cells;
}

TEST(Voices, EveryStepOfTheTestTunesIsTheImagesCell) {
    for (const char* name : {"builtin", "classic.kro", "ring16.ext", "speed4.ext"}) {
        const std::vector<uint8_t> image = test::tune_image(name);
        const ImageCells cells = walk_image(image);
        test::ApiTune api(image, 44100);
        // The sizes are asserted first, because the loops below run over the walk's own counts.
        ASSERT_EQ(zemplay_song_channels(api.song), cells.channels) << name;
        ASSERT_EQ(zemplay_song_positions(api.song), cells.positions) << name;
        ASSERT_EQ(zemplay_song_rows(api.song), cells.rows) << name;
        int notes = 0;
        for (int p = 0; p < cells.positions; ++p) {
            for (int v = 0; v < cells.channels; ++v) {
                const auto [track, transpose] = cells.entries[p][v];
                for (int r = 0; r < cells.rows; ++r) {
                    zemplay_step step;
                    ASSERT_EQ(zemplay_song_step(api.song, p, v, r, &step), ZEMPLAY_OK);
                    const std::vector<int> got = {step.note,         step.instrument, step.effect,
                                                  step.effect_param, step.effect2,    step.effect2_param};
                    ASSERT_EQ(step.track, track) << name << " position " << p << " voice " << v;
                    ASSERT_EQ(step.transpose, transpose) << name << " position " << p << " voice " << v;
                    ASSERT_EQ(got, cells.tracks[track][r]) << name << " position " << p << " voice " << v << " row " << r;
                    notes += step.note != 0;
                }
            }
        }
        // A tune whose steps were all empty would match without testing the decoding.
        EXPECT_GT(notes, 0) << name;
    }
}

TEST(Voices, StepsOutsideTheSongAreRefused) {
    test::ApiTune api(test::tune_image("classic.kro"), 44100);
    const int positions = zemplay_song_positions(api.song), rows = zemplay_song_rows(api.song);
    zemplay_step step{};
    // A mark that shows whether a refused call wrote to the step.
    step.note = -7;
    struct Case { int position, voice, row; };
    // Each case breaks a single bound, with the nearest value outside it: -1 below, and the count
    // itself above.
    for (const Case c : {Case{-1, 0, 0}, Case{positions, 0, 0}, Case{0, -1, 0}, Case{0, 4, 0}, Case{0, 0, -1},
                         Case{0, 0, rows}}) {
        EXPECT_EQ(zemplay_song_step(api.song, c.position, c.voice, c.row, &step), ZEMPLAY_ERROR_ARGUMENT)
            << c.position << " " << c.voice << " " << c.row;
    }
    EXPECT_EQ(step.note, -7) << "a refused call wrote the step";
    EXPECT_EQ(zemplay_song_step(nullptr, 0, 0, 0, &step), ZEMPLAY_ERROR_ARGUMENT);
    EXPECT_EQ(zemplay_song_step(api.song, 0, 0, 0, nullptr), ZEMPLAY_ERROR_ARGUMENT);
    // The last cell of the song is accepted, so the upper bounds are not one too tight. It comes
    // after the check on the mark because it may overwrite it.
    EXPECT_EQ(zemplay_song_step(api.song, positions - 1, 3, rows - 1, &step), ZEMPLAY_OK);
}

}  // namespace
}  // namespace zemplay
