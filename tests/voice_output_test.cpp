// Voice output preparation: mix volume, the sample step, and the cyclic
// fills of the wave and ring buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "synth/tables.h"
#include "tune_fixture.h"

namespace zemplay {
namespace {

using test::open_recipe;
using test::OpenTune;
using test::TuneRecipe;

// Runs each period through a voice with the change flag raised, then through period_to_step
// directly. Both routes must give the same step, so a change to the arithmetic in one has to be
// matched in the other.
TEST(VoiceOutput, StepFromPeriod) {
    // q = 232,449,310,720 / period rounded to single precision, then divided by
    // the rate in double precision and truncated. For 797 the single quotient
    // is 291,655,360 (exact 291,655,345.9), and 291,655,360 / 22,050 = 13,227.0.
    // Period 113 at 40 Hz: 2,057,073,536 / 40 = 51,426,838, past a whole
    // buffer, less 0x2800000 (41,943,040) once: 9,483,798.
    struct Case { int16_t period; double frequency; uint32_t step; };
    // The last case pins the lower bound: 232,449,310,720 / 3424 is about 67.9 million, and
    // divided by 1e12 that truncates to 0, yet the expected step is 1, so the sample position
    // still advances.
    const Case cases[] = {
        {113, 44100, 46645}, {428, 44100, 12315}, {856, 44100, 6157}, {3424, 44100, 1539},
        {797, 22050, 13227}, {113, 40, 9483798}, {3424, 1e12, 1},
    };
    for (const Case& c : cases) {
        OpenTune tune = open_recipe(TuneRecipe{});
        ASSERT_TRUE(tune);
        Voice& v = tune->voices[0];
        v.output_period = c.period;
        v.period_changed = 1;
        prepare_voice_output(v, c.frequency);
        EXPECT_EQ(v.sample_step, c.step) << c.period << " at " << c.frequency;
        EXPECT_EQ(v.period_changed, 0);
        EXPECT_EQ(period_to_step(c.period, c.frequency), c.step);
    }
}

// Period 856 at 44,100 would give 6157, as in the table above. Keeping 777 shows that
// period_changed alone decides whether the step is recomputed, and that a new output_period
// without the flag has no effect.
TEST(VoiceOutput, StepFollowsThePeriodOnlyWhenMarked) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    v.output_period = 856;
    v.period_changed = 0;
    v.sample_step = 777;
    prepare_voice_output(v, 44100);
    EXPECT_EQ(v.sample_step, 777u);
}

TEST(VoiceOutput, MixVolumeIsTheLowByteOfTheOutputVolume) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    // 300 is 0x12C, whose low byte 0x2C is 44: the volume wraps and is not clamped to 64.
    for (const auto& [volume, mix] : {std::pair{64, 64}, std::pair{0, 0}, std::pair{300, 44}}) {
        v.output_volume = static_cast<int16_t>(volume);
        prepare_voice_output(v, 44100);
        EXPECT_EQ(v.mix_volume, mix) << volume;
    }
}

// Every kind of pending work is marked before the voice is disabled, so any of it being done would
// show in the byte comparison. The change flags must also survive, since clearing one counts as a
// difference.
TEST(VoiceOutput, DisabledVoiceOnlyFallsSilent) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    v.mix_volume = 50;
    v.output_volume = 64;
    v.output_period = 856;
    v.period_changed = 1;
    v.waveform_changed = 1;
    v.wave_source = unfiltered_waves();
    v.ring_period_changed = 1;
    v.enabled = 0;
    Voice expected;
    std::memcpy(&expected, &v, sizeof v);  // padding included
    expected.mix_volume = 0;
    prepare_voice_output(v, 44100);
    EXPECT_EQ(std::memcmp(&expected, &v, sizeof v), 0);
}

// The wave of length 4 << L repeated 640 / (4 << L) times.
std::vector<int8_t> repeated(const int8_t* cycle, int wave_length) {
    // Lengths run from 4 to 128 samples and each divides 640, giving 160 copies down to 5. The
    // buffer therefore ends on a cycle boundary and can loop without a jump.
    const int length = 4 << wave_length;
    std::vector<int8_t> out;
    for (int copy = 0; copy < 640 / length; ++copy) out.insert(out.end(), cycle, cycle + length);
    return out;
}

TEST(VoiceOutput, WaveBufferHoldsWholeCycles) {
    for (int wave_length = 0; wave_length <= 5; ++wave_length) {
        OpenTune tune = open_recipe(TuneRecipe{});
        ASSERT_TRUE(tune);
        Voice& v = tune->voices[0];
        // The cycles of one waveform lie one after another, shortest first, so wave_offsets skips
        // the shorter ones: length 2 starts at 4 + 8 = 12.
        const int8_t* cycle = unfiltered_waves() + sawtooth_offset + wave_offsets[wave_length];
        v.waveform = 1;
        v.wave_length = static_cast<uint16_t>(wave_length);
        v.wave_source = cycle;
        v.waveform_changed = 1;
        // Cleared first, so that the check below proves the call itself pointed mix_source at the
        // buffer.
        v.mix_source = nullptr;
        v.sample_pos = 0x123456;
        prepare_voice_output(v, 44100);
        EXPECT_EQ(std::vector<int8_t>(v.wave_buffer, v.wave_buffer + 640), repeated(cycle, wave_length))
            << "wave length " << wave_length;
        EXPECT_EQ(v.mix_source, v.wave_buffer);
        EXPECT_EQ(v.waveform_changed, 1);   // left set: refilled every frame
        EXPECT_EQ(v.sample_pos, 0x123456u); // playback continues where it was
    }
}

// Wave length 0 would make a cyclic fill repeat 4 samples 160 times. Matching 640 consecutive
// source samples shows that waveform 3 takes the straight copy instead.
TEST(VoiceOutput, NoiseIsOneStraightStretch) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    const int8_t* source = unfiltered_waves() + noise_offset + 1038;
    v.waveform = 3;
    v.wave_length = 0;  // does not matter for noise
    v.wave_source = source;
    v.waveform_changed = 1;
    prepare_voice_output(v, 44100);
    EXPECT_EQ(std::vector<int8_t>(v.wave_buffer, v.wave_buffer + 640), std::vector<int8_t>(source, source + 640));
}

TEST(VoiceOutput, RingBufferAndStep) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    const int8_t* cycle = unfiltered_waves() + triangle_offset + wave_offsets[1];
    // The ring wave has no length of its own: it shares wave_length with the main wave, here 8
    // samples repeated 80 times.
    v.wave_length = 1;
    v.ring_wave_source = cycle;
    v.ring_waveform_changed = 1;
    v.ring_period = 428;
    v.ring_period_changed = 1;
    v.ring_pos = 99;
    prepare_voice_output(v, 44100);
    EXPECT_EQ(std::vector<int8_t>(v.ring_buffer, v.ring_buffer + 640), repeated(cycle, 1));
    EXPECT_EQ(v.ring_source, v.ring_buffer);
    EXPECT_EQ(v.ring_step, 12315u);
    EXPECT_EQ(v.ring_period_changed, 0);
    EXPECT_EQ(v.ring_waveform_changed, 1);
    EXPECT_EQ(v.ring_pos, 99u);
}

// The 0x55 pattern would be overwritten by a fill, so finding it at both ends shows that none took
// place. Without a ring wave the source is null, while the old step stays.
TEST(VoiceOutput, RingOffLeavesTheRingBufferAlone) {
    OpenTune tune = open_recipe(TuneRecipe{});
    ASSERT_TRUE(tune);
    Voice& v = tune->voices[0];
    std::memset(v.ring_buffer, 0x55, sizeof v.ring_buffer);
    v.ring_wave_source = nullptr;
    v.ring_waveform_changed = 0;
    v.ring_step = 321;
    prepare_voice_output(v, 44100);
    EXPECT_EQ(v.ring_source, nullptr);
    EXPECT_EQ(v.ring_step, 321u);
    EXPECT_EQ(v.ring_buffer[0], 0x55);
    EXPECT_EQ(v.ring_buffer[639], 0x55);
}

}  // namespace
}  // namespace zemplay
