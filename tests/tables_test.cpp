/*
 * Checks the tables that build_tables fills in against fixed numbers: the waveform memory, the
 * filter seeds and the panning tables, and the clamp_filter function beside them. The tables are
 * global, so they are built once for the suite and the tests then only read them, in whatever
 * order they run. Checksums notice a change to any single byte, while the spot values show which
 * wave or table went wrong.
 */
#include <gtest/gtest.h>

#include <vector>

#include "synth/tables.h"
#include "test_util.h"

namespace zemplay {
namespace {

class Tables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { build_tables(); }
    // Widens the samples to int, so that a failed comparison prints numbers and not characters.
    static std::vector<int> first(const int8_t* p, int n) { return {p, p + n}; }
};

TEST_F(Tables, WaveformMemoryChecksums) {
    EXPECT_EQ(test::crc32(unfiltered_waves(), wave_set_size), 0x412E305Bu);
    EXPECT_EQ(test::crc32(waveform_memory, sizeof waveform_memory), 0x40EEB1B9u);
}

TEST_F(Tables, GeneratedWaves) {
    const int8_t* set = unfiltered_waves();
    // The triangles of 4, 8 and 16 samples lie one after another, hence the offsets 0, 4 and 4 + 8
    // = 12 here and below.
    EXPECT_EQ(first(set + triangle_offset, 4), (std::vector<int>{0, 127, 0, -128}));
    EXPECT_EQ(first(set + triangle_offset + 4, 8), (std::vector<int>{0, 64, 127, 64, 0, -64, -128, -64}));
    EXPECT_EQ(first(set + triangle_offset + 12, 16),
              (std::vector<int>{0, 32, 64, 96, 127, 96, 64, 32, 0, -32, -64, -96, -128, -96, -64, -32}));
    // Four samples rise by 85 from -128 and end exactly on 127; eight rise by 36 and end at -128 +
    // 7 * 36 = 124.
    EXPECT_EQ(first(set + sawtooth_offset, 4), (std::vector<int>{-128, -43, 42, 127}));
    EXPECT_EQ(first(set + sawtooth_offset + 4, 8), (std::vector<int>{-128, -92, -56, -20, 16, 52, 88, 124}));
    // The shorter sawtooths take 4 + 8 + 16 + 32 + 64 = 124 samples before this one. It rises by
    // 2, so its last sample is -128 + 127 * 2 = 126.
    EXPECT_EQ(set[sawtooth_offset + 124 + 127], 126);  // last sample of the 128-sample sawtooth
    EXPECT_EQ(first(set + noise_offset, 16),
              (std::vector<int>{127, 127, -88, -30, 120, 62, 44, -110, 82, -43, -128, -128, -85, -128, 127, 55}));
}

TEST_F(Tables, SquaresSplitLowThenHigh) {
    const int8_t* squares = unfiltered_waves() + square_offset;
    struct Case { int k, first_high; };
    // Square k starts at (k - 1) * 128 and is high for its last 2 * k samples, so the first high
    // one is at 128 - 2 * k: 126, 96 and 64 for these three.
    for (const Case c : {Case{1, 126}, Case{16, 96}, Case{32, 64}}) {
        const int8_t* square = squares + (c.k - 1) * 128;
        EXPECT_EQ(square[c.first_high - 1], -128) << "square " << c.k;
        EXPECT_EQ(square[c.first_high], 127) << "square " << c.k;
        EXPECT_EQ(square[127], 127) << "square " << c.k;
    }
}

TEST_F(Tables, ClampFilter) {
    struct Case { int32_t in, out; };
    // The upper limit is uneven: 0x7FFFFF passes unchanged, but one more gives 0x7F0000, which is
    // less. The lower limit is plain: -0x800000 passes and anything below becomes it.
    for (const Case c : {Case{0x7F8000, 0x7F8000}, Case{0x800000, 0x7F0000}, Case{0x7FFFFF, 0x7FFFFF},
                         Case{-0x800000, -0x800000}, Case{-0x800001, -0x800000}, Case{0, 0}})
        EXPECT_EQ(clamp_filter(c.in), c.out) << std::hex << c.in;
}

TEST_F(Tables, FilterSeedsAndFilteredSets) {
    EXPECT_EQ(filter_seed_band[0][0], -1161);
    EXPECT_EQ(filter_seed_low[0][0], 1188);
    EXPECT_EQ(filter_seed_band[30][44], -12713);
    EXPECT_EQ(filter_seed_low[30][44], 4835);
    const int8_t* low0 = waveform_memory;
    const int8_t* high0 = waveform_memory + 32 * wave_set_size;
    // The high sets start at set 32, so number 30 of them is set 32 + 30 = 62.
    const int8_t* high30 = waveform_memory + 62 * wave_set_size;
    EXPECT_EQ(first(low0, 4), (std::vector<int>{4, 4, 5, 5}));
    EXPECT_EQ(first(high0, 4), (std::vector<int>{-1, 127, -13, -128}));
    EXPECT_EQ(first(high30, 4), (std::vector<int>{127, 127, -128, -128}));
}

TEST_F(Tables, PanTables) {
    EXPECT_EQ((std::vector<int>(panning_left_table, panning_left_table + 3)), (std::vector<int>{254, 254, 254}));
    EXPECT_EQ((std::vector<int>(panning_left_table + 253, panning_left_table + 256)), (std::vector<int>{4, 3, 0}));
    EXPECT_EQ((std::vector<int>(panning_right_table, panning_right_table + 5)), (std::vector<int>{0, 1, 3, 4, 6}));
    EXPECT_EQ(panning_right_table[255], 254);
    // At the middle both sides have the same gain, 180, which is about 254 divided by the square
    // root of 2.
    EXPECT_EQ(panning_left_table[128], 180);
    EXPECT_EQ(panning_right_table[128], 180);
}

}  // namespace
}  // namespace zemplay
