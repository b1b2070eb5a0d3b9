// Tune sources given to zemplay -t: compiled in memory, they play, render,
// list and export as the image zemc makes of them; their errors read as
// zemc prints them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_util.h"
#include "tune_sources.h"
#include "zemplay/zemplay.h"

namespace zemplay {
namespace {

struct Outcome {
    int status;
    std::string out, err;
};

class TuneSourceCommandLine : public ::testing::Test {
protected:
    // Runs `program` with `args` (a shell fragment) in the temporary folder.
    Outcome run(const std::string& program, const std::string& args) {
        const std::string cmd = "cd '" + dir.path() + "' && '" + program + "' " + args + " >'" + dir.file(".out") +
                                "' 2>'" + dir.file(".err") + "'";
        Outcome o;
        o.status = test::run_command(cmd);
        o.out = text(".out");
        o.err = text(".err");
        return o;
    }
    Outcome zemplay(const std::string& args) { return run(ZEMPLAY_BINARY, args); }
    std::string text(const std::string& name) {
        const std::vector<uint8_t> b = test::read_file(dir.file(name));
        return {b.begin(), b.end()};
    }
    void save(const std::string& name, const std::string& content) {
        test::write_file(dir.file(name), std::vector<uint8_t>(content.begin(), content.end()));
    }
    bool exists(const std::string& name) {
        struct stat st {};
        return stat(dir.file(name).c_str(), &st) == 0;
    }

    test::TempDir dir;
};

// Every mode gives for the source what it gives for the image zemc compiles
// from it: renderings byte for byte, the listing, the JSON, the exported
// image. The name need not end in .zem when the file is text.
TEST_F(TuneSourceCommandLine, SourcesWorkAsTheirImages) {
    save("song.zem", test::held_note_source("A-2"));
    save("song.txt", test::held_note_source("A-2"));
    ASSERT_EQ(run(ZEMC_PROGRAM, "song.zem -o song.img").status, 0);
    struct Case {
        std::string args;   // with TUNE for the tune file
        std::string output;  // a file the run writes; empty: standard output
    };
    const Case cases[] = {
        {"-t TUNE -l 2 out.wav", "out.wav"},
        {"-t TUNE --loops 2 --fade 0.5 -r 22050 out.wav", "out.wav"},
        {"-t TUNE --start 0:01.5 -l 1 -", ""},
        {"-t TUNE --info", ""},
        {"--json -i -t TUNE", ""},
        {"-t TUNE --export-tune out.img", "out.img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::vector<std::string> results;
        for (const char* tune : {"song.img", "song.zem", "song.txt"}) {
            std::string args = c.args;
            args.replace(args.find("TUNE"), 4, tune);
            const Outcome o = zemplay(args);
            EXPECT_EQ(o.status, 0) << tune << ": " << o.err;
            results.push_back(c.output.empty() ? o.out : text(c.output));
        }
        EXPECT_FALSE(results[0].empty());
        EXPECT_TRUE(results[1] == results[0]) << "song.zem gives another result than its image";
        EXPECT_TRUE(results[2] == results[0]) << "song.txt gives another result than the image";
    }
    // The exported image of a source is what zemc writes.
    EXPECT_TRUE(test::read_file(dir.file("out.img")) == test::read_file(dir.file("song.img")));
}

// The built-in tune's own source plays exactly as the built-in tune.
TEST_F(TuneSourceCommandLine, BuiltInTuneFromItsSource) {
    ASSERT_EQ(zemplay("-l 5 builtin.wav").status, 0);
    ASSERT_EQ(zemplay("-t '" ZEMPLAY_SOURCE_DIR "/tunes/builtin.zem' -l 5 source.wav").status, 0);
    EXPECT_TRUE(test::read_file(dir.file("builtin.wav")) == test::read_file(dir.file("source.wav")));
}

// A source with errors: zemc's lines on standard error, word for word,
// exit 1, nothing written and nothing on standard output.
TEST_F(TuneSourceCommandLine, SourceErrorsReadAsZemcPrintsThem) {
    save("bad.zem", test::held_note_source("C-3", "bas"));
    std::string two_errors = test::held_note_source("C-3", "bas");
    two_errors.replace(two_errors.find("wave 32"), 7, "wave 33");  // line 8
    save("worse.zem", two_errors);
    for (const char* source : {"bad.zem", "worse.zem"}) {
        SCOPED_TRACE(source);
        const Outcome zemc = run(ZEMC_PROGRAM, std::string(source) + " -o never.img");
        ASSERT_EQ(zemc.status, 2);
        ASSERT_NE(zemc.err.find(std::string(source) + ":14: "), std::string::npos) << zemc.err;
        for (const char* args : {"-l 1 out.wav", "--info", "--export-tune out.img", "-q -d null"}) {
            SCOPED_TRACE(args);
            const Outcome o = zemplay("-t " + std::string(source) + " " + args);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, zemc.err);
            EXPECT_EQ(o.out, "");
            EXPECT_FALSE(exists("out.wav") || exists("out.img"));
        }
    }
    // Each error on a line of its own, naming the file as the command line does.
    const std::string err = text(".err");
    EXPECT_EQ(err.rfind("worse.zem:8: error: ", 0), 0u) << err;
    EXPECT_NE(err.find("\nworse.zem:14: error: unknown instrument 'bas'\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

// A source that clips: zemplay gives the level check's line as zemc does,
// once, at the gain line, and still plays.
TEST_F(TuneSourceCommandLine, LevelCheckReadsAsZemcPrintsIt) {
    std::string loud = test::held_note_source("C-3");
    loud.replace(loud.find("channels 4\n"), 11, "channels 4\ngain 200\n");  // gain on line 4
    for (size_t at = loud.find("0 1 0 0"); at != std::string::npos; at = loud.find("0 1 0 0"))
        loud.replace(at, 7, "1 1 1 1");
    save("loud.zem", loud);
    const Outcome zemc = run(ZEMC_PROGRAM, "loud.zem -o loud.img");
    ASSERT_EQ(zemc.status, 0);
    ASSERT_EQ(zemc.err.rfind("loud.zem:4: warning: the main song clips at 0:00.", 0), 0u) << zemc.err;
    ASSERT_EQ(std::count(zemc.err.begin(), zemc.err.end(), '\n'), 1) << zemc.err;
    for (const char* args : {"-l 1 out.wav", "--info"}) {
        SCOPED_TRACE(args);
        const Outcome o = zemplay("-t loud.zem " + std::string(args));
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, zemc.err);
    }
    // An image carries no gain line to point at: nothing is measured.
    EXPECT_EQ(zemplay("-t loud.img -l 1 out.wav").err, "");
}

}  // namespace
}  // namespace zemplay
