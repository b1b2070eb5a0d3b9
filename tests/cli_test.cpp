// The player's command line, run as a user runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <string>

#include "test_util.h"
#include "tune/tune_open.h"
#include "tune_fixture.h"

namespace zemplay {
namespace {

using test::Bytes;
using test::Outcome;

// Starts the built player in a shell for each check and judges it by its exit status, its two
// output streams and the files it leaves. GoogleTest builds a new fixture for each test, so a test
// starts in its own temporary folder, while successive runs inside one test share that folder and
// see each other's files. The usual path is save() to put an input there, run() to start the
// player and collect an Outcome, then exists() or a byte comparison on the result. Tests that need
// a pipeline build their own shell command instead.
class CommandLine : public ::testing::Test {
protected:
    // Runs zemplay with `args` (a shell fragment) in the temporary folder.
    Outcome run(const std::string& args, const std::string& prefix = "") {
        // The redirections bind to the player alone, not to commands in `prefix`, and they
        // truncate, so no output of an earlier run is read back. `args` stays unquoted so that the
        // shell splits it into words; a path put into it must therefore hold no spaces or shell
        // characters.
        const std::string cmd = "cd '" + dir.path() + "' && " + prefix + "'" ZEMPLAY_BINARY "' " + args +
                                " >'" + dir.file(".out") + "' 2>'" + dir.file(".err") + "'";
        Outcome o;
        o.status = test::run_command(cmd);
        o.out = test::read_text(dir.file(".out"));
        o.err = test::read_text(dir.file(".err"));
        return o;
    }
    std::string save(const std::string& name, const Bytes& bytes) {
        test::write_file(dir.file(name), bytes);
        return dir.file(name);
    }
    static size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }
    bool exists(const std::string& name) {
        // lstat() looks at the link itself, so a symbolic link counts as present whatever it
        // points to.
        struct stat st {};
        return lstat(dir.file(name).c_str(), &st) == 0;
    }

    test::TempDir dir;
};

TEST_F(CommandLine, RendersTheBuiltInTuneToWav) {
    Outcome o = run("out.wav");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Saving to: out.wav\n");
    const Bytes wav = test::read_file(dir.file("out.wav"));
    // 44 header bytes plus 39,160,800 of data: 11,100 blocks of 882 frames at 4 bytes each, which
    // is 222 s at 44,100 Hz. The header holds the data size in its last four bytes and the file
    // size less 8 (39,160,836) after the first four, both little-endian.
    ASSERT_EQ(wav.size(), 39160844u);
    const Bytes header = {0x52, 0x49, 0x46, 0x46, 0x04, 0x8C, 0x55, 0x02, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
                          0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1,
                          0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0xE0, 0x8B, 0x55, 0x02};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), wav.begin()));
    // Further arguments are ignored, and a second run gives the same bytes.
    o = run("again.wav ignored.wav");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(exists("ignored.wav"));
    EXPECT_EQ(test::read_file(dir.file("again.wav")), wav);
}

TEST_F(CommandLine, WritesOnlyTheWavIntoAPipe) {
    const std::string cmd = "cd '" + dir.path() + "' && '" ZEMPLAY_BINARY "' --seconds 2 - 2>err.txt | cat >piped.wav";
    // A pipeline ends with the status of its last command, here cat; the player is judged by its
    // message and its bytes below.
    ASSERT_EQ(test::run_command(cmd), 0);
    EXPECT_EQ(test::read_text(dir.file("err.txt")), "Saving to: -\n");
    EXPECT_EQ(test::read_file(dir.file("piped.wav")).size(), 44u + 100 * 882 * 4);
    ASSERT_EQ(run("--seconds 2 file.wav").status, 0);
    // Equal bytes include the header, so the sizes in it must be final when first written: a pipe
    // cannot be rewound to fill them in.
    EXPECT_EQ(test::read_file(dir.file("piped.wav")), test::read_file(dir.file("file.wav")));
}

TEST_F(CommandLine, StopsWhenThePipesReaderGoesAway) {
    // The shell waits for both ends, so a player that kept going would hold the pipeline up.
    const std::string cmd =
        "timeout 60 sh -c \"'" ZEMPLAY_BINARY "' --seconds 100000 - 2>/dev/null | head -c 1000 >/dev/null\"";
    // The 0 is head's status; if the pipeline were still running after 60 s, timeout would return
    // 124 instead.
    EXPECT_EQ(test::run_command(cmd), 0);
}

TEST_F(CommandLine, WriteFailuresReportAndLeaveNoPartialFile) {
    // A full disk: the symbolic link and the device stay.
    ASSERT_EQ(symlink("/dev/full", dir.file("full.wav").c_str()), 0);
    Outcome o = run("full.wav");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(lines(o.err), 1u) << o.err;
    EXPECT_NE(o.err.find("full.wav"), std::string::npos) << o.err;
    EXPECT_TRUE(exists("full.wav"));

    o = run("missing/dir/out.wav");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(lines(o.err), 1u) << o.err;
    EXPECT_NE(o.err.find("missing/dir/out.wav"), std::string::npos) << o.err;

    // A regular file that stops growing (a file size limit): the file that was there stays as it was.
    test::write_file(dir.file("limited.wav"), Bytes(10, 1));
    // An ignored signal stays ignored in the program the shell starts, so a write past the limit
    // fails with an error instead of killing the player. 64 blocks are 32 or 64 KiB, depending on
    // the shell, far below the 39 MB the tune needs.
    o = run("limited.wav", "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(lines(o.err), 1u) << o.err;
    EXPECT_EQ(test::read_file(dir.file("limited.wav")), Bytes(10, 1));
}

TEST_F(CommandLine, UsageErrors) {
    const char* cases[] = {
        "--bogus out.wav", "-x", "--tune", "--rate 7999 out.wav", "--rate 192001 out.wav", "--rate 44k out.wav",
        "--stereo 5 out.wav", "--seconds -1 out.wav", "--seconds abc out.wav", "--subsong 255 out.wav",
        "--json", "--info=yes", "--seconds 100000 out.wav",
    };
    for (const char* args : cases) {
        const Outcome o = run(args);
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_TRUE(o.out.empty()) << args;
        // Two lines: the problem, and where to read more.
        EXPECT_EQ(o.err.rfind("zemplay: ", 0), 0u) << args << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << args << ": " << o.err;
        // Without a newline, find() gives npos, and adding 1 wraps to 0: the whole text is then
        // compared, and the check fails as it should.
        EXPECT_EQ(o.err.substr(o.err.find('\n') + 1), "Try 'zemplay --help'.\n") << args;
        EXPECT_FALSE(exists("out.wav")) << args;
    }
    const Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--subsong"), std::string::npos);
    EXPECT_EQ(run("-V").status, 0);
}

TEST_F(CommandLine, TunesThatDoNotOpen) {
    struct Case { std::string args, out; };
    // These end with 1, not the 2 of a usage error, and their message goes to standard output. The
    // last case names a folder, which can be opened for reading but not read, hence its different
    // message.
    const Case cases[] = {
        {"--tune nothing-here.img out.wav", "Can't open file\n"},
        {"--tune " + save("bad.img", Bytes{'Z', 'E', 'M', 2}) + " out.wav", "Invalid file.\n"},
        {"--tune " + save("short.img", Bytes{'Z', 'E', 'M', 0, 1}) + " --info", "Invalid file.\n"},
        {"--tune . --info", "Unable to read from file!\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, 1) << c.args;
        EXPECT_EQ(o.out, c.out) << c.args;
        EXPECT_FALSE(exists("out.wav")) << c.args;
    }
}

TEST_F(CommandLine, InfoListsInstrumentNames) {
    struct Case {
        std::vector<std::string> names;  // tune, then instruments
        size_t instruments;
        std::string listing;
    };
    const std::string bar = "===========\n";
    // A run of empty names shows as one blank line, wherever it stands: "a", "", "", "b" lists as
    // a, one blank line, b, and two empty names at the end also leave just one.
    const Case cases[] = {
        {{"song", "a", "", "", "b"}, 4, bar + "song\na\n\nb\n" + bar},
        {{"song", "", ""}, 2, bar + "song\n\n" + bar},
        {{"song"}, 0, bar + "song\n" + bar},
        {{"song", "", "c"}, 2, bar + "song\n\nc\n" + bar},
    };
    for (const Case& c : cases) {
        test::TuneRecipe recipe;
        recipe.name = c.names[0];
        recipe.instruments.resize(c.instruments);
        // names[0] is the tune's, so instrument i - 1 takes names[i]; each case needs one name
        // more than it has instruments.
        for (size_t i = 1; i <= c.instruments; ++i) recipe.instruments[i - 1].name = c.names[i];
        const Outcome o = run("-i -t " + save("t.img", test::build_image(recipe)));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out.substr(0, c.listing.size()), c.listing);
        EXPECT_EQ(o.out.substr(c.listing.size()).rfind("Length: ", 0), 0u) << "the length follows the listing";
    }
}

TEST_F(CommandLine, JsonDescribesTheTune) {
    test::TuneRecipe recipe;
    // The quotes in the name make the parser below prove that the output is escaped.
    recipe.name = "say \"hi\"";
    recipe.positions = {test::PositionRecipe{}, test::PositionRecipe{}};
    // The list in the image leaves out the song's own start: {1} here is reported as [0, 1].
    recipe.subsongs = {1};
    recipe.gain = 42;
    recipe.instruments.resize(2);
    recipe.instruments[0].name = "lead";
    recipe.instruments[1].name = "bass";
    const std::string tune = save("t.img", test::build_image(recipe));
    const Outcome o = run("--info --json -t " + tune);
    ASSERT_EQ(o.status, 0) << o.err;
    // The whole output is parsed, so any text printed before or after the JSON value would fail
    // the check too.
    save("t.json", Bytes(o.out.begin(), o.out.end()));
    const std::string script =
        "import json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "assert d['format'] == 'extended' and d['name'] == 'say \"hi\"' and d['channels'] == 4, d\n"
        "assert d['position_count'] == 2 and d['subsongs'] == [0, 1] and d['mix_gain'] == 107, d\n"
        "assert d['instruments'] == ['lead', 'bass'], d\n";
    save("check.py", Bytes(script.begin(), script.end()));
    const std::string check = "python3 '" + dir.file("check.py") + "' '" + dir.file("t.json") + "'";
    EXPECT_EQ(test::run_command(check), 0) << o.out;
}

TEST_F(CommandLine, ExportsTheImageThatWouldPlay) {
    ASSERT_EQ(run("--export-tune builtin.img").status, 0);
    const Bytes builtin = test::read_file(dir.file("builtin.img"));
    // The size must match first, because std::equal reads as many bytes of the embedded image as
    // the exported file has.
    ASSERT_EQ(builtin.size(), embedded_tune_length);
    EXPECT_TRUE(std::equal(builtin.begin(), builtin.end(), embedded_tune_image()));

    test::TuneRecipe classic;
    classic.classic = true;
    classic.version = 1;
    const Bytes image = test::build_image(classic);
    ASSERT_EQ(run("--export-tune copy.img --tune " + save("k.img", image)).status, 0);
    EXPECT_EQ(test::read_file(dir.file("copy.img")), image);
    EXPECT_EQ(run("--export-tune missing/x.img").status, 1);
}

TEST_F(CommandLine, DataSizeFollowsTheFramesEachBlockHolds) {
    struct Case { uint8_t speed_multiplier; const char* rate; uint32_t frames_per_block; };
    // The frames are divided among the block's speed steps and rounded down before they are
    // multiplied back: 44100 / (50 * 4) = 220.5, so 220 * 4 = 880, not 882. Likewise 8000 / 150
    // gives 53, and 53 * 3 = 159.
    for (const Case c : {Case{4, "44100", 880}, Case{1, "44100", 882}, Case{3, "8000", 159}, Case{2, "22050", 440}}) {
        test::TuneRecipe recipe;
        recipe.speed_multiplier = c.speed_multiplier;
        const std::string tune = save("t.img", test::build_image(recipe));
        const Outcome o = run("-t " + tune + " -l 1 -r " + c.rate + " out.wav");
        ASSERT_EQ(o.status, 0) << o.err;
        const Bytes wav = test::read_file(dir.file("out.wav"));
        // One second is 50 blocks whatever they hold, so at 880 frames it comes to 44,000 frames,
        // or 176,000 bytes.
        const uint32_t data = 50 * c.frames_per_block * 4;
        ASSERT_EQ(wav.size(), 44 + data) << "speed " << int(c.speed_multiplier) << " at " << c.rate;
        uint32_t header_data = 0, header_rate = 0;
        // Copied in the host's byte order, which matches the file's on a little-endian machine;
        // the size assertion above ensures that these offsets exist.
        std::memcpy(&header_data, &wav[40], 4);
        std::memcpy(&header_rate, &wav[24], 4);
        EXPECT_EQ(header_data, data);
        EXPECT_EQ(header_rate, static_cast<uint32_t>(std::stoul(c.rate)));
    }
}

TEST_F(CommandLine, SubsongsAndZeroLength) {
    test::TuneRecipe recipe;
    recipe.positions = std::vector<test::PositionRecipe>(3);
    recipe.subsongs = {2};
    const std::string tune = save("t.img", test::build_image(recipe));
    EXPECT_EQ(run("-t " + tune + " -s 1 -l 1 a.wav").status, 0);
    // One listed start makes subsongs 0 and 1 valid, so 2 is the first beyond the end; it counts
    // as a usage error although the tune itself opens.
    EXPECT_EQ(run("-t " + tune + " --subsong=2 -l 1 a.wav").status, 2);
    // A length of 0 is taken literally, not as "no limit": the file is a header with no data.
    const Outcome o = run("-t " + tune + " -l 0 empty.wav");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(test::read_file(dir.file("empty.wav")).size(), 44u);
}

}  // namespace
}  // namespace zemplay
