#include <gtest/gtest.h>

#include "synth/tables.h"

namespace zemplay {
namespace {

TEST(Tables, Smoke) {
    build_tables();
    EXPECT_EQ(panning_left_table[0], 254);
}

}  // namespace
}  // namespace zemplay
