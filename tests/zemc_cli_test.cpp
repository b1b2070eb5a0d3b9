// The zemc command: exit statuses, error lines, and the decompile/compile
// round trip through files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace zemplay {
namespace {

namespace fs = std::filesystem;

class ZemcCommand : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_.file(name); }
    void write(const std::string& name, const std::string& text) const {
        test::write_file(path(name), std::vector<uint8_t>(text.begin(), text.end()));
    }

    // Runs zemc with `arguments`; keeps its standard output in `output` and
    // its standard error in `errors`.
    int zemc(const std::string& arguments) {
        const int status = test::run_command(std::string("\"") + ZEMC_PROGRAM + "\" " + arguments + " >'" +
                                             path("stdout") + "' 2>'" + path("stderr") + "'");
        errors = test::read_text(path("stderr"));
        output = test::read_text(path("stdout"));
        return status;
    }

    test::TempDir dir_;
    std::string errors, output;
};

TEST_F(ZemcCommand, CompilesAndReportsBadSourcesByLine) {
    write("good.zem", "channels 4\nrows 1\ntrack 1\n C-3\nend\npositions\n 1 0 0 0\nend\n");
    EXPECT_EQ(zemc(path("good.zem") + " -o " + path("good.img")), 0) << errors;
    EXPECT_EQ(test::read_file(path("good.img")).size(), 16u + 8 + 5 + 1) << "header, one position, one step, the empty name";

    write("bad.zem", "channels 4\nrows 1\ntrack 1\n C-3 bas\nend\npositions\n 1 0 0 0\nend\n");
    EXPECT_EQ(zemc(path("bad.zem") + " -o " + path("bad.img")), 2);
    EXPECT_NE(errors.find("bad.zem:4: unknown instrument 'bas'"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(path("bad.img")));

    write("big.zem", "size 20\nchannels 4\npositions\n 0 0 0 0\nend\n");
    EXPECT_EQ(zemc(path("big.zem") + " -o " + path("big.img")), 2);
    EXPECT_NE(errors.find("big.zem:1: the image takes 25 bytes, more than the size 20"), std::string::npos)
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
    EXPECT_EQ(test::read_file(path("builtin.img")), test::read_file(image));
    ASSERT_EQ(zemc("--decompile " + image), 0);
    EXPECT_EQ(output, test::read_text(path("builtin.zem")));
}

}  // namespace
}  // namespace zemplay
