// The sample mixer: wrap at sample 639, ring products, arithmetic shifts of
// negative products, clipping, and that a rendering may be split anywhere.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

#include "engine/engine.h"
#include "mix/mixer.h"
#include "tune_fixture.h"

namespace zemplay {
namespace {

using test::open_recipe;
using test::OpenTune;
using test::TuneRecipe;

// Positions and steps are 16.16 fixed point: the upper bits pick the sample and the low 16 hold
// the fraction. Sample 639 starts at 0x27F0000, and the wrap lies at 640 << 16 = 0x2800000.
constexpr uint32_t sample(uint32_t index) { return index << 16; }
// Gain multiplies the sum of the voices, which is then shifted right by 8, so 256 leaves the sum
// as it is.
constexpr int32_t unity_gain = 256;

// A voice that adds its samples unchanged to the left sum (x 128 >> 7) and
// nothing to the right.
MixVoice play_left(const int8_t* source, uint32_t pos, uint32_t step, uint8_t volume = 1) {
    // Tests without a ring rely on the braces to leave ring_source null, as it is not set here.
    MixVoice v{};
    v.mix_source = source;
    v.sample_pos = pos;
    v.sample_step = step;
    v.mix_volume = volume;
    v.pan_left = 128;
    v.pan_right = 0;
    return v;
}

struct Stereo {
    std::vector<int16_t> left, right;
};

// The mixer's list of the voices it is given.
std::vector<MixVoice*> listed(std::span<MixVoice> voices) {
    // The list points into the caller's voices instead of copying them, so the positions the mixer
    // writes back appear in the voices a test goes on to check. The voices must outlive the list.
    std::vector<MixVoice*> list;
    for (MixVoice& v : voices) list.push_back(&v);
    return list;
}

Stereo mix(std::span<MixVoice> voices, uint32_t count, int32_t gain = unity_gain) {
    // Two guard cells follow the last frame. The same pattern fills the frames, so a cell the
    // mixer skips, or adds to instead of overwriting, also comes out wrong.
    std::vector<int16_t> cells(2 * count + 2, 0x7777);
    // The stride is in bytes: 4 steps over one left and one right 16-bit cell, so left fills the
    // even cells and right the odd ones.
    mix_samples(listed(voices), gain, count, &cells[0], &cells[1], 4);
    Stereo out;
    for (uint32_t i = 0; i < count; ++i) {
        out.left.push_back(cells[2 * i]);
        out.right.push_back(cells[2 * i + 1]);
    }
    EXPECT_EQ(cells[2 * count], 0x7777) << "written past the last frame";
    EXPECT_EQ(cells[2 * count + 1], 0x7777) << "written past the last frame";
    return out;
}

TEST(Mixer, WrapsAfterSample639) {
    std::array<int8_t, 640> source{};
    source[639] = 100;
    source[0] = -50;
    source[1] = 7;
    source[2] = 9;
    // The length of `left` also sets how many frames are rendered, and `end` is the position after
    // the last step. In the second case 0x27F8000 goes to 0x10000, 0x28000 and 0x40000, so the
    // fraction survives the wrap.
    struct Case { const char* name; uint32_t pos, step; std::vector<int> left; uint32_t end; };
    const Case cases[] = {
        // 639, then the position reaches 0x2800000 and wraps to sample 0.
        {"whole steps", sample(639), sample(1), {100, -50, 7}, sample(2)},
        // 0x27F8000 + 0x18000 = 0x2810000 wraps to 0x10000: sample 1, then 2.5 (2).
        {"a step with a fraction keeps it", sample(639) + 0x8000, 0x18000, {100, 7, 9}, 0x40000},
        // The last fraction of sample 639 still reads sample 639.
        {"one below the wrap", 0x27FFFFF, 1, {100, -50}, 1},
    };
    for (const Case& c : cases) {
        MixVoice v = play_left(source.data(), c.pos, c.step);
        const Stereo out = mix({&v, 1}, static_cast<uint32_t>(c.left.size()));
        EXPECT_EQ(std::vector<int>(out.left.begin(), out.left.end()), c.left) << c.name;
        EXPECT_EQ(v.sample_pos, c.end) << c.name;
    }
}

// The wrap is done before a read, not after a step. Code that looks at sample_pos between calls
// must therefore allow for a value at or past the end of the buffer.
TEST(Mixer, WrittenBackPositionMayLieOneStepPastTheBuffer) {
    std::array<int8_t, 640> source{};
    source[639] = 100;
    source[0] = -50;
    MixVoice v = play_left(source.data(), sample(639), sample(1));
    EXPECT_EQ(mix({&v, 1}, 1).left[0], 100);
    EXPECT_EQ(v.sample_pos, 0x2800000u);
    EXPECT_EQ(mix({&v, 1}, 1).left[0], -50);  // wrapped before it is read
    EXPECT_EQ(v.sample_pos, sample(1));
}

TEST(Mixer, RingProducts) {
    std::array<int8_t, 640> source{}, ring{};
    // The product is shifted right by 7 before the volume is applied. The third case fixes that
    // order: volume first would give -10 >> 7 = -1 instead of -10. The first case yields 128, one
    // more than int8_t holds, so the shifted product needs a wider type.
    struct Case { int8_t s, r; uint8_t volume; int left; };
    const Case cases[] = {
        {-128, -128, 1, 128},   // 16,384 >> 7
        {127, -128, 1, -127},   // -16,256 >> 7
        {1, -1, 10, -10},       // -1 >> 7 is -1, not 0: then x 10
        {100, 100, 2, 156},     // 10,000 >> 7 = 78, x 2
        {0, 127, 64, 0},
    };
    for (const Case& c : cases) {
        // Source and ring are set at different indices with zeros elsewhere, so reading either one
        // at the other's position would make the product 0.
        source[5] = c.s;
        ring[3] = c.r;
        MixVoice v = play_left(source.data(), sample(5), sample(1), c.volume);
        v.ring_source = ring.data();
        v.ring_pos = sample(3);
        v.ring_step = sample(2);
        EXPECT_EQ(mix({&v, 1}, 1).left[0], c.left) << int(c.s) << " x " << int(c.r);
        EXPECT_EQ(v.ring_pos, sample(5));
    }
}

TEST(Mixer, RingPositionWrapsAndStaysStillWithoutARing) {
    std::array<int8_t, 640> source{}, ring{};
    source.fill(1);
    ring[639] = 64;
    ring[0] = -64;
    MixVoice v = play_left(source.data(), 0, sample(1), 2);
    v.ring_source = ring.data();
    v.ring_pos = sample(639);
    v.ring_step = sample(1);
    // (1 x 64) >> 7 = 0; (1 x -64) >> 7 = -1, x 2 = -2.
    const Stereo out = mix({&v, 1}, 2);
    // The first frame reads ring[639]; the step takes ring_pos to 0x2800000, and the second frame
    // wraps it and reads ring[0].
    EXPECT_EQ(out.left, (std::vector<int16_t>{0, -2}));
    EXPECT_EQ(v.ring_pos, sample(1));

    v.ring_source = nullptr;
    // ring_step is still one sample, so a position that advanced without a ring would be 0x30000
    // further on after three frames.
    v.ring_pos = 12345;
    mix({&v, 1}, 3);
    EXPECT_EQ(v.ring_pos, 12345u);
}

TEST(Mixer, ShiftsOfNegativeProductsRoundDown) {
    std::array<int8_t, 640> source{};
    source.fill(-1);
    // With an unsigned product, -1 would be 0xFFFFFFFF and shift to 33,554,431. A division would
    // round toward zero and give 0 where the shift gives -1.
    struct Case { uint32_t pan_left; int32_t gain; int left; };
    const Case cases[] = {
        {1, 256, -1},    // (1 x -1) >> 7 = -1: the multiplier is unsigned, the product signed
        {127, 256, -1},  // -127 >> 7 = -1
        {128, 256, -1},
        {254, 256, -2},  // -254 >> 7 = -1.98, down to -2
        {128, 100, -1},  // gain: -100 >> 8 = -1, not 0
        {0, 256, 0},
    };
    for (const Case& c : cases) {
        MixVoice v = play_left(source.data(), 0, sample(1));
        v.pan_left = c.pan_left;
        EXPECT_EQ(mix({&v, 1}, 1, c.gain).left[0], c.left) << c.pan_left << " gain " << c.gain;
    }
}

TEST(Mixer, EachVoiceProductIsShiftedBeforeItIsAdded) {
    // Four voices of -1 with multiplier 1: each adds -1, together -4 (one
    // shift of the sum, -4 >> 7, would give -1).
    std::array<int8_t, 640> source{};
    source.fill(-1);
    std::array<MixVoice, 4> voices;
    for (MixVoice& v : voices) {
        v = play_left(source.data(), 0, sample(1));
        v.pan_left = 1;
    }
    EXPECT_EQ(mix(voices, 1).left[0], -4);
}

TEST(Mixer, ClipsInsteadOfWrapping) {
    std::array<int8_t, 640> high{}, low{};
    high.fill(127);
    low.fill(-128);
    // Clipping comes after the gain: in the last case the voice fits at 16,129 and only the gain
    // takes it out of range. Four voices sum to 64,516, which would wrap to -1,020 in 16 bits.
    struct Case { const char* name; const int8_t* source; size_t voices; int32_t gain; int left; };
    const Case cases[] = {
        // 127 x 64 = 8,128; 254 x 8,128 >> 7 = 16,129 per voice.
        {"two voices fit", high.data(), 2, 256, 32258},
        {"four voices clip high", high.data(), 4, 256, 32767},
        // -128 x 64 = -8,192; 254 x -8,192 >> 7 = -16,256 per voice.
        {"two voices fit low", low.data(), 2, 256, -32512},
        {"four voices clip low", low.data(), 4, 256, -32768},
        // 16,129 x 652 >> 8 = 41,078.
        {"gain pushes one voice over", high.data(), 1, 652, 32767},
    };
    for (const Case& c : cases) {
        std::vector<MixVoice> voices(c.voices);
        for (MixVoice& v : voices) {
            v = play_left(c.source, 0, sample(1), 64);
            v.pan_left = 254;
            v.pan_right = 254;
        }
        const Stereo out = mix(voices, 3, c.gain);
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(out.left[f], c.left) << c.name;
            EXPECT_EQ(out.right[f], c.left) << c.name;
        }
    }
}

TEST(Mixer, SilentVoiceStillAdvances) {
    std::array<int8_t, 640> source{};
    source.fill(100);
    MixVoice v = play_left(source.data(), 0, 0x18000, 0);
    const Stereo out = mix({&v, 1}, 10);
    EXPECT_EQ(out.left, std::vector<int16_t>(10, 0));
    // 10 x 0x18000 = 0xF0000 is sample 15, short of the wrap, so the expected position needs no
    // reduction.
    EXPECT_EQ(v.sample_pos, 10u * 0x18000);
}

// The engine hands the mixer the song's channels only: a voice past them is
// neither heard nor moved, whatever it holds.
TEST(Mixer, OnlyTheTunesChannelsAreMixed) {
    std::array<int8_t, 640> source{};
    source.fill(100);
    TuneRecipe recipe;  // 4 channels, no notes
    recipe.gain = 100;
    OpenTune tune = open_recipe(recipe);
    ASSERT_TRUE(tune);
    // Voices are indexed from 0, so with 4 channels index 4 is the first one past them.
    Voice& beyond = tune->voices[4];
    // Assigning through the MixVoice base replaces only the mixing part of the engine's voice; its
    // other fields keep their values.
    static_cast<MixVoice&>(beyond) = play_left(source.data(), 0, sample(1), 64);
    std::vector<int16_t> cells(2 * frames_per_tick(*tune.song, *tune));
    const uint32_t frames = render_tick(*tune.song, *tune, &cells[0], &cells[1], 4);
    ASSERT_EQ(cells.size(), 2u * frames);
    EXPECT_EQ(cells, std::vector<int16_t>(cells.size(), 0));
    EXPECT_EQ(beyond.sample_pos, 0u);
}

// Four voices with steps that do not divide the buffer, one of them ring
// modulated, panned apart; mixed at gain 300.
constexpr int32_t busy_gain = 300;

std::array<MixVoice, 4> busy_voices(const int8_t* a, const int8_t* b) {
    const uint32_t steps[] = {46645, 6157, 0x18000 + 3, 1539};
    std::array<MixVoice, 4> voices{};
    for (int i = 0; i < 4; ++i) {
        MixVoice& v = voices[i];
        v.mix_source = i % 2 ? a : b;
        // The product is reduced to keep each start inside the buffer: voice 3 gets 0x369D035,
        // which becomes 0xE9D035.
        v.sample_pos = static_cast<uint32_t>(i) * 0x1234567u % buffer_wrap;
        v.sample_step = steps[i];
        v.mix_volume = static_cast<uint8_t>(20 + 10 * i);
        v.pan_left = static_cast<uint32_t>(40 * i);
        v.pan_right = static_cast<uint32_t>(254 - 40 * i);
    }
    voices[2].ring_source = a;
    // This is sample 624, 16 samples before the end. At 12,315 a frame the ring wraps after 86
    // frames, within even the 220 frames of the shortest run.
    voices[2].ring_pos = 0x2700000;
    voices[2].ring_step = 12315;
    return voices;
}

TEST(Mixer, TwoCallsEqualOne) {
    std::array<int8_t, 640> a{}, b{};
    for (int i = 0; i < 640; ++i) {
        a[i] = static_cast<int8_t>(i * 37);
        b[i] = static_cast<int8_t>(127 - i % 255);
    }
    std::array<MixVoice, 4> whole = busy_voices(a.data(), b.data());
    std::array<MixVoice, 4> split = busy_voices(a.data(), b.data());
    const Stereo one = mix(whole, 882, busy_gain);
    // The second call carries on from the positions this one writes back, so `split` must not be
    // rebuilt in between. 301 + 581 gives the 882 frames of the single call.
    const Stereo first = mix(split, 301, busy_gain);
    const Stereo second = mix(split, 581, busy_gain);
    std::vector<int16_t> left = first.left, right = first.right;
    left.insert(left.end(), second.left.begin(), second.left.end());
    right.insert(right.end(), second.right.begin(), second.right.end());
    EXPECT_EQ(one.left, left);
    EXPECT_EQ(one.right, right);
    for (int i = 0; i < 4; ++i) {
        // Positions are compared too, because a difference in the fraction alone need not show in
        // the samples yet.
        EXPECT_EQ(whole[i].sample_pos, split[i].sample_pos) << "voice " << i;
        EXPECT_EQ(whole[i].ring_pos, split[i].ring_pos) << "voice " << i;
    }
}

TEST(Mixer, StrideSeparatesTheChannels) {
    // Interleaved (stride 4) and two separate arrays (stride 2) carry the same samples.
    std::array<int8_t, 640> a{}, b{};
    for (int i = 0; i < 640; ++i) {
        a[i] = static_cast<int8_t>(i * 37);
        b[i] = static_cast<int8_t>(-i);
    }
    std::array<MixVoice, 4> interleaved = busy_voices(a.data(), b.data());
    std::array<MixVoice, 4> separate = busy_voices(a.data(), b.data());
    const Stereo expected = mix(interleaved, 220, busy_gain);
    std::vector<int16_t> left(221, 0x7777), right(221, 0x7777);
    mix_samples(listed(separate), busy_gain, 220, left.data(), right.data(), 2);
    EXPECT_EQ(left[220], 0x7777);
    EXPECT_EQ(right[220], 0x7777);
    // The guard cells are removed before the comparison, since vectors of different lengths are
    // never equal and `expected` holds 220 samples.
    left.pop_back();
    right.pop_back();
    EXPECT_EQ(left, expected.left);
    EXPECT_EQ(right, expected.right);
}

}  // namespace
}  // namespace zemplay
