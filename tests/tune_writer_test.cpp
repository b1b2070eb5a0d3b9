// The tune writer: images it writes come back byte for byte, tunes come back
// field for field, and what an extended image cannot hold is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tune/tune_block.h"
#include "tune/tune_open.h"
#include "tune/tune_writer.h"
#include "prerequisites.h"
#include "test_util.h"
#include "zemc_song_compare.h"

namespace zemplay {
namespace {

using test::Bytes;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Two positions of four channels, track 0 empty (not stored), one instrument
// with a two-entry program; every byte in the form the writer uses.
Bytes small_image() {
    const Bytes header = {'Z', 'E', 'M', 0, 0, 74, 0x80, 2, 0x00, 1, 4, 1, 1, 1, 100, 2};
    const Bytes subsongs = {0, 1};
    const Bytes positions = {1, 0, 0, 0, 1, 0xF4, 0, 0, 1, 5, 1, 0, 0, 0, 0, 0};
    const Bytes track1 = {0x3F, 0x3F, 0x18, 0x05, 0xC3, 0x20, 0x0F, 0x3F};
    const Bytes instrument = {0x40, 0xFB, 1, 64, 2, 48, 3, 4, 0, 0, 0, 0, 0x85, 2, 0x93, 4, 8, 28, 3, 40, 1, 2};
    const Bytes program = {0x03, 0x4A, 0x58, 0x10, 0x20, 0x04, 0x01, 0x01, 0x0F, 0x00};
    const Bytes names = {'t', 'e', 's', 't', 0, 'l', 'e', 'a', 'd', 0};
    return concat({header, subsongs, positions, track1, instrument, program, names});
}

// Track 0 stored, speed multiplier 3, version 1, gain 42, two instruments
// (the second without a program or name), no subsongs.
Bytes track0_image() {
    const Bytes header = {'Z', 'E', 'M', 1, 0, 81, 0x40, 1, 0x04, 0, 2, 0, 2, 0, 42, 4};
    const Bytes positions = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes track0 = {0x0D, 0x02, 0x00, 0x00, 0x00, 0x3F};
    const Bytes instrument1 = {0x30, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 1};
    const Bytes program = {0x0C, 0x7A, 0x01, 0x05, 0x40};
    const Bytes instrument2 = Bytes(22, 0);
    const Bytes names = {'x', 0, 'b', 0, 0};
    return concat({header, positions, track0, instrument1, program, instrument2, names});
}

Bytes padded(Bytes image, size_t size) {
    image.resize(size, 0);
    return image;
}

test::SongPtr open_bytes(const Bytes& image) { return test::open_image(image); }

TEST(TuneWriter, ImagesItWroteComeBackByteForByte) {
    const struct {
        const char* name;
        Bytes image;
        uint32_t size;
    } cases[] = {
        {"track 0 left out, empty-step shortcut", small_image(), 0},
        {"track 0 stored, version 1, gain 42", track0_image(), 0},
        {"padded with zero bytes", padded(small_image(), 200), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SongPtr tune = open_bytes(c.image);
        ASSERT_NE(tune, nullptr);
        Bytes written;
        std::string error;
        ASSERT_TRUE(write_extended_image(*tune, c.size, written, error)) << error;
        EXPECT_EQ(written, c.image);
    }
}

TEST(TuneWriter, SmallImageHoldsWhatItSays) {
    test::SongPtr tune = open_bytes(small_image());
    ASSERT_NE(tune, nullptr);
    const Step& step = tune->tracks[1][2];
    EXPECT_EQ(step.note, 24);
    EXPECT_EQ(step.effect, 12);
    EXPECT_EQ(step.effect2_param, 15);
    EXPECT_EQ(tune->positions[0].transpose[2], -12);
    EXPECT_EQ(tune->instruments[1].filter_speed, 63);
    EXPECT_EQ(tune->instruments[1].hard_cut_release, 1);
    EXPECT_EQ(tune->instruments[1].program[0].command[1], 9);
    EXPECT_STREQ(tune->instruments[1].name, "lead");
}

TEST(TuneWriter, GainPercentInvertsTheReadersGain) {
    for (int g = 0; g < 256; ++g) EXPECT_EQ(gain_percent_for(g * 256 / 100), g);
    EXPECT_EQ(gain_percent_for(108), -1);  // between 42 (107) and 43 (110)
}

TEST(TuneWriter, RefusesWhatAnExtendedImageCannotHold) {
    test::SongPtr tune = open_bytes(small_image());
    ASSERT_NE(tune, nullptr);
    Bytes written;
    std::string error;

    tune->tracks[1][0].note = 63;
    EXPECT_FALSE(write_extended_image(*tune, 0, written, error));
    EXPECT_NE(error.find("note 63"), std::string::npos) << error;
    EXPECT_NE(error.find("track 1 row 0"), std::string::npos) << error;
    tune->tracks[1][0].note = 0;

    EXPECT_FALSE(write_extended_image(*tune, 60, written, error));
    EXPECT_NE(error.find("more than the size 60"), std::string::npos) << error;

    tune->channel_count = 17;
    EXPECT_FALSE(write_extended_image(*tune, 0, written, error));
    tune->channel_count = 4;
    EXPECT_TRUE(write_extended_image(*tune, 0, written, error)) << error;
}

TEST(TuneWriter, RefusesSongDataBeyondTheNameOffset) {
    // 1,000 positions of 16 channels and 256 full tracks: far past 65,535 bytes.
    TuneShape shape{1000, 0, 0, 0};
    test::SongPtr tune(allocate_song_block(shape));
    ASSERT_NE(tune, nullptr);
    tune->channel_count = 16;
    tune->position_count = 1000;
    tune->speed_multiplier = 1;
    tune->track_length = 64;
    tune->track_count = 255;
    tune->mix_gain = 256;
    for (auto& track : tune->tracks)
        for (Step& s : track) s.note = 1;
    Bytes written;
    std::string error;
    EXPECT_FALSE(write_extended_image(*tune, 0, written, error));
    EXPECT_NE(error.find("65,535"), std::string::npos) << error;
}

// Every tune of the reference set that an extended image can hold comes back
// the same through the writer, and writing it again gives the same bytes.
TEST(TuneWriter, ReferenceTunesSurviveTheWriter) {
    const std::filesystem::path dir = ZEMC_REFERENCE_TUNES;
    ZEMPLAY_REQUIRE_DIRECTORY(dir.string(), "the conformance suite's tunes");
    int written_count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().string());
        const Bytes image = test::read_file(entry.path().string());
        test::SongPtr tune = open_bytes(image);
        ASSERT_NE(tune, nullptr);
        Bytes first, second;
        std::string error;
        if (!write_extended_image(*tune, 0, first, error)) {
            // Only a classic step with note 63 is out of the extended format's reach.
            EXPECT_EQ(image[0], 'K');
            EXPECT_NE(error.find("note 63"), std::string::npos) << error;
            continue;
        }
        test::SongPtr again = open_bytes(first);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(test::song_difference(*tune, *again), "");
        ASSERT_TRUE(write_extended_image(*again, 0, second, error)) << error;
        EXPECT_EQ(first, second);
        ++written_count;
    }
    EXPECT_GT(written_count, 30);
}

}  // namespace
}  // namespace zemplay
