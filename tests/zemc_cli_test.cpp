// The zemc command: exit statuses, error lines, and the decompile/compile
// round trip through files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "zemc_song_compare.h"

namespace {

namespace fs = std::filesystem;

class ZemcCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zemc_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }

    // Runs zemc with `arguments`; keeps its standard error in `errors`.
    int zemc(const std::string& arguments) {
        const std::string command =
            std::string("\"") + ZEMC_PROGRAM + "\" " + arguments + " >" + path("stdout") + " 2>" + path("stderr");
        const int status = std::system(command.c_str());
        errors = zemplay::test::read_text(path("stderr"));
        output = zemplay::test::read_text(path("stdout"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
    std::string errors, output;
};

TEST_F(ZemcCommand, CompilesAndReportsBadSourcesByLine) {
    write("good.zem", "channels 4\nrows 1\ntrack 1\n C-3\nend\npositions\n 1 0 0 0\nend\n");
    EXPECT_EQ(zemc(path("good.zem") + " -o " + path("good.img")), 0) << errors;
    EXPECT_EQ(zemplay::test::read_bytes(path("good.img")).size(), 16u + 8 + 5 + 1) << "header, one position, one step, the empty name";

    write("bad.zem", "channels 4\nrows 1\ntrack 1\n C-3 bas\nend\npositions\n 1 0 0 0\nend\n");
    EXPECT_EQ(zemc(path("bad.zem") + " -o " + path("bad.img")), 2);
    EXPECT_NE(errors.find("bad.zem:4: error: unknown instrument 'bas'"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(path("bad.img")));

    write("big.zem", "size 20\nchannels 4\npositions\n 0 0 0 0\nend\n");
    EXPECT_EQ(zemc(path("big.zem") + " -o " + path("big.img")), 2);
    EXPECT_NE(errors.find("big.zem:1: error: the image takes 25 bytes, more than the size 20"), std::string::npos)
        << errors;
}

TEST_F(ZemcCommand, ExitStatusesForUsageAndFiles) {
    write("good.zem", "channels 4\npositions\n 0 0 0 0\nend\n");
    EXPECT_EQ(zemc(""), 2);
    EXPECT_EQ(zemc(path("good.zem")), 2) << "no output image";
    EXPECT_EQ(zemc("--frobnicate " + path("good.zem")), 2);
    EXPECT_EQ(zemc(path("missing.zem") + " -o " + path("x.img")), 1);
    EXPECT_EQ(zemc(path("good.zem") + " -o " + path("no/such/dir/x.img")), 1);
    EXPECT_EQ(zemc("--decompile " + path("missing.img")), 1);
    write("junk.img", "not a tune at all");
    EXPECT_EQ(zemc("--decompile " + path("junk.img")), 1);
    EXPECT_EQ(zemc("--help"), 0);
}

TEST_F(ZemcCommand, DecompiledBuiltinCompilesBackToTheSameBytes) {
    const std::string image = ZEMC_SOURCE_DIR "/tunes/builtin.img";
    ASSERT_EQ(zemc("--decompile " + image + " -o " + path("builtin.zem")), 0) << errors;
    ASSERT_EQ(zemc(path("builtin.zem") + " -o " + path("builtin.img")), 0) << errors;
    EXPECT_EQ(zemplay::test::read_bytes(path("builtin.img")), zemplay::test::read_bytes(image));
    ASSERT_EQ(zemc("--decompile " + image), 0);
    EXPECT_EQ(output, zemplay::test::read_text(path("builtin.zem")));
}

}  // namespace
