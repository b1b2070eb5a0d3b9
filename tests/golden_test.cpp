// The rendering must not change by a single bit when the engine is made
// faster: fixed CRC-32s of whole renderings of our own test tunes, and the
// engine compared render for render with the straightforward reference path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "mix/mixer.h"
#include "reference_render.h"
#include "synth/tables.h"
#include "test_util.h"
#include "tune/tune_open.h"

namespace zemplay {
namespace {

constexpr uint32_t rate = 44100;

using test::OpenTune;

class Golden : public ::testing::Test {
protected:
    static void SetUpTestSuite() { build_tables(); }
};

// CRC-32 of the interleaved 16-bit samples of `blocks` render_frame calls.
uint32_t render_crc(const OpenTune& tune, int blocks) {
    std::vector<int16_t> block(2 * 882);
    uint32_t crc = 0;
    for (int b = 0; b < blocks; ++b) {
        const uint32_t frames = render_frame(*tune.song, *tune, block.data(), block.data() + 1, 4);
        crc = test::crc32(block.data(), frames * 4, crc);
    }
    return crc;
}

struct GoldenCase {
    const char* tune;
    int seconds;
    uint32_t crc;
};

// Checksums taken from the straightforward engine (before any optimisation),
// the same as zlib's CRC-32 of the data of `zemplay -t TUNE -l 60 out.wav`;
// the tunes are compiled from their sources, tests/data/*.zem.
const GoldenCase golden_cases[] = {
    {"ring16.ext", 60, 0x3C5FEC87},   // 16 voices, ring modulation, stereo mode 4
    {"speed4.ext", 60, 0xE0EEEBC2},   // speed multiplier 4: four 220-frame slices a block
    {"classic.kro", 60, 0xA22B5BBA},  // classic image, 4 voices
};

TEST_F(Golden, RenderingsKeepTheirChecksums) {
    for (const GoldenCase& c : golden_cases) {
        SCOPED_TRACE(c.tune);
        OpenTune tune = test::play_tune(c.tune, rate);
        ASSERT_TRUE(tune);
        EXPECT_EQ(render_crc(tune, c.seconds * 50), c.crc) << std::hex;
    }
}

// The test tunes exercise what their names promise.
TEST_F(Golden, TestTunesCoverRingModulationSpeedAndClassic) {
    OpenTune ring = test::play_tune("ring16.ext", rate);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring.song->channel_count, 16);
    int most_ringing = 0;
    std::vector<int16_t> block(2 * 882);
    for (int b = 0; b < 500; ++b) {
        render_frame(*ring.song, *ring, block.data(), block.data() + 1, 4);
        int ringing = 0;
        for (int i = 0; i < 16; ++i) ringing += ring->voices[i].ring_source && ring->voices[i].mix_volume > 0;
        most_ringing = std::max(most_ringing, ringing);
    }
    EXPECT_GE(most_ringing, 8);

    OpenTune fast = test::play_tune("speed4.ext", rate);
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast.song->speed_multiplier, 4);
    EXPECT_EQ(frames_per_render(*fast.song, *fast), 880u);

    OpenTune classic = test::play_tune("classic.kro", rate);
    ASSERT_TRUE(classic);
    EXPECT_EQ(classic.song->channel_count, 4);
}

// The engine against the reference path, block by block, with the voices'
// positions compared after every block. The built-in tune is checked this way
// rather than by a fixed checksum, since the tune itself may change.
TEST_F(Golden, EngineMatchesReferenceRenderForRender) {
    for (const char* name : {"builtin", "ring16.ext", "speed4.ext", "classic.kro"}) {
        SCOPED_TRACE(name);
        OpenTune fast = test::play_tune(name, rate), plain = test::play_tune(name, rate);
        ASSERT_TRUE(fast);
        ASSERT_TRUE(plain);
        std::vector<int16_t> a(2 * 882), b(2 * 882);
        for (int block = 0; block < 222 * 50; ++block) {
            const uint32_t na = render_frame(*fast.song, *fast, a.data(), a.data() + 1, 4);
            const uint32_t nb = reference::render_frame(*plain.song, *plain, b.data(), b.data() + 1, 4);
            ASSERT_EQ(na, nb);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), na * 4), 0) << "block " << block;
            for (int i = 0; i < fast.song->channel_count; ++i) {
                ASSERT_EQ(fast->voices[i].sample_pos, plain->voices[i].sample_pos) << "block " << block;
                ASSERT_EQ(fast->voices[i].ring_pos, plain->voices[i].ring_pos) << "block " << block;
                ASSERT_EQ(std::memcmp(fast->voices[i].wave_buffer, plain->voices[i].wave_buffer, wave_buffer_size), 0);
                ASSERT_EQ(std::memcmp(fast->voices[i].ring_buffer, plain->voices[i].ring_buffer, wave_buffer_size), 0);
            }
        }
    }
}

// Random voice states pushed at the mixer's corners: positions next to the
// wrap, steps from 1 to a whole buffer, silent and hard-panned voices, every
// ring on or off, counts from 1 frame to several thousand, and strides other
// than interleaved stereo.
// Each of the mixer's compilations is checked on its own.
void check_mixer_on_random_voices(MixPath path) {
    OpenTune fast = test::play_tune("ring16.ext", rate), plain = test::play_tune("ring16.ext", rate);
    ASSERT_TRUE(fast);
    std::mt19937 rng(12345);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    std::vector<int16_t> a(2 * 5000 + 8), b(2 * 5000 + 8);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        Player& t = *fast;
        const uint32_t voices = pick(1, 16);
        const auto gain = static_cast<int32_t>(pick(0, 652));
        for (int i = 0; i < max_voices; ++i) {
            Voice& v = t.voices[i];
            for (int k = 0; k < wave_buffer_size; ++k) {
                v.wave_buffer[k] = static_cast<int8_t>(pick(0, 255));
                v.ring_buffer[k] = static_cast<int8_t>(pick(0, 255));
            }
            v.mix_source = v.wave_buffer;
            const uint32_t kind = pick(0, 3);
            v.sample_step = kind == 0 ? pick(1, 64) : kind == 1 ? pick(1, 0x30000) : pick(1, buffer_wrap - 1);
            v.sample_pos = pick(0, 3) == 0 ? buffer_wrap - pick(1, 0x20000) : pick(0, buffer_wrap - 1 + v.sample_step);
            v.ring_step = pick(1, 0x30000);
            v.ring_pos = pick(0, buffer_wrap - 1 + v.ring_step);
            v.ring_source = pick(0, 1) ? v.ring_buffer : nullptr;
            v.mix_volume = static_cast<uint8_t>(pick(0, 4) == 0 ? 0 : pick(0, 255));
            const uint32_t pan = pick(0, 255);
            v.pan_left = static_cast<uint32_t>(panning_left_table[pan]);
            v.pan_right = static_cast<uint32_t>(panning_right_table[pan]);
        }
        std::memcpy(plain->voices, fast->voices, sizeof fast->voices);
        for (int i = 0; i < max_voices; ++i) {
            plain->voices[i].mix_source = plain->voices[i].wave_buffer;
            if (fast->voices[i].ring_source) plain->voices[i].ring_source = plain->voices[i].ring_buffer;
        }
        MixVoice* fast_voices[max_voices];
        MixVoice* plain_voices[max_voices];
        for (uint32_t i = 0; i < voices; ++i) {
            fast_voices[i] = &t.voices[i];
            plain_voices[i] = &plain->voices[i];
        }
        const uint32_t count = pick(0, 2) == 0 ? pick(1, 5000) : pick(1, 882);
        const bool planar = pick(0, 1);  // left and right in separate runs, stride 2
        std::fill(a.begin(), a.end(), 0x5A5A);
        std::fill(b.begin(), b.end(), 0x5A5A);
        if (planar) {
            mix_samples_on(path, {fast_voices, voices}, gain, count, a.data(), a.data() + count, 2);
            reference::mix_samples({plain_voices, voices}, gain, count, b.data(), b.data() + count, 2);
        } else {
            mix_samples_on(path, {fast_voices, voices}, gain, count, a.data(), a.data() + 1, 4);
            reference::mix_samples({plain_voices, voices}, gain, count, b.data(), b.data() + 1, 4);
        }
        ASSERT_EQ(a, b) << "count " << count << (planar ? " planar" : " interleaved");
        for (uint32_t i = 0; i < voices; ++i) {
            ASSERT_EQ(t.voices[i].sample_pos, plain->voices[i].sample_pos) << "voice " << i;
            ASSERT_EQ(t.voices[i].ring_pos, plain->voices[i].ring_pos) << "voice " << i;
        }
    }
}

TEST_F(Golden, MixerMatchesReferenceOnRandomVoices) { check_mixer_on_random_voices(MixPath::plain); }

TEST_F(Golden, AvxMixerMatchesReferenceOnRandomVoices) {
    if (!mix_path_available(MixPath::avx2)) GTEST_SKIP() << "no AVX2 mixer in this build or on this processor";
    check_mixer_on_random_voices(MixPath::avx2);
}

// Every waveform and wave length through the buffer fill, on and off.
TEST_F(Golden, OutputPreparationMatchesReference) {
    OpenTune tune = test::play_tune("ring16.ext", rate);
    ASSERT_TRUE(tune);
    const int8_t* set = unfiltered_waves();
    for (int waveform = 0; waveform < 4; ++waveform) {
        for (uint16_t length = 0; length < 6; ++length) {
            for (int flags = 0; flags < 16; ++flags) {
                SCOPED_TRACE(testing::Message() << "waveform " << waveform << " length " << length << " flags "
                                                << flags);
                Voice a = tune->voices[0];
                a.enabled = flags & 1 ? 0 : 1;
                a.waveform = static_cast<uint8_t>(waveform);
                a.wave_length = length;
                a.wave_source = waveform == 3 ? set + noise_offset + 7 * length
                                              : set + (waveform == 1 ? sawtooth_offset : 0) + wave_offsets[length];
                a.ring_wave_source = set + sawtooth_offset + wave_offsets[length];
                a.waveform_changed = flags & 2 ? 1 : 0;
                a.ring_waveform_changed = flags & 4 ? 1 : 0;
                a.period_changed = a.ring_period_changed = flags & 8 ? 1 : 0;
                a.output_period = static_cast<int16_t>(113 + 97 * length);
                a.ring_period = static_cast<int16_t>(3424 - 301 * length);
                a.output_volume = static_cast<int16_t>(300 + waveform);
                std::memset(a.wave_buffer, 0x11, wave_buffer_size);
                std::memset(a.ring_buffer, 0x22, wave_buffer_size);
                a.ring_source = nullptr;
                Voice b = a;
                prepare_voice_output(a, rate);
                reference::prepare_voice_output(b, rate);
                EXPECT_EQ(std::memcmp(a.wave_buffer, b.wave_buffer, wave_buffer_size), 0);
                EXPECT_EQ(std::memcmp(a.ring_buffer, b.ring_buffer, wave_buffer_size), 0);
                EXPECT_EQ(a.mix_volume, b.mix_volume);
                EXPECT_EQ(a.sample_step, b.sample_step);
                EXPECT_EQ(a.ring_step, b.ring_step);
                EXPECT_EQ(a.period_changed, b.period_changed);
                EXPECT_EQ(a.mix_source == a.wave_buffer, b.mix_source == b.wave_buffer);
                EXPECT_EQ(a.ring_source == a.ring_buffer, b.ring_source == b.ring_buffer);
            }
        }
    }
}

// The stored filter seeds are the ones the seed rule gives.
TEST_F(Golden, StoredFilterSeedsFollowTheRule) {
    int16_t band[filter_bands][filter_waves], low[filter_bands][filter_waves];
    std::memcpy(band, filter_seed_band, sizeof band);
    std::memcpy(low, filter_seed_low, sizeof low);
    build_filter_seeds(unfiltered_waves());  // overwrites both with computed values
    EXPECT_EQ(std::memcmp(band, filter_seed_band, sizeof band), 0);
    EXPECT_EQ(std::memcmp(low, filter_seed_low, sizeof low), 0);
}

}  // namespace
}  // namespace zemplay
