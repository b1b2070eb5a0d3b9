// The zemc command: exit statuses, error and warning lines (one per
// mistake), the level check, the decompile/compile round trip through
// files, and what it does to the files it writes: never its input, and a
// file at the target replaced whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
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

    // Runs zemc with `arguments` in the test's directory, so that a file
    // named there is named so in the lines; keeps standard output in
    // `output` and standard error in `errors`. `prefix` goes before, in the
    // same shell (a limit, a trap).
    int zemc(const std::string& arguments, const std::string& prefix = "") {
        const int status = test::run_command(prefix + "cd '" + dir_.path() + "' && \"" + ZEMC_PROGRAM + "\" " +
                                             arguments + " >'" + path("stdout") + "' 2>'" + path("stderr") + "'");
        errors = test::read_text(path("stderr"));
        output = test::read_text(path("stdout"));
        return status;
    }

    // The names in the directory, without the runs' own stdout and stderr.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "stdout" && name != "stderr") names.insert(name);
        }
        return names;
    }
    bool is_link(const std::string& name) const {
        struct stat st {};
        return lstat(path(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    test::TempDir dir_;
    std::string errors, output;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A clean four-channel tune in which every slot is one line, so that a case
// changes one thing and the lines keep their numbers. compile_slots() gives
// no line at all for it.
const std::map<std::string, std::string> clean_slots = {
    {"header", "; header"},                                // line 3
    {"instrument", "instrument 1 lead"},                   // line 4
    {"wave", "  wave 32"},                                 // line 5
    {"envelope", "  envelope 1 48  4 32  16  8 0"},        // line 6
    {"entry", "  00: +0 saw"},                             // line 7
    {"track", "track 1"},                                  // line 9
    {"row", "  04: E-3"},                                  // line 11
    {"track_end", "end"},                                  // line 12
    {"position", "  1 0 0 0"},                             // line 14
};

std::string tune_with(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> slot = clean_slots;
    for (const auto& [name, text] : changes) slot.at(name) = text;
    return "channels 4\nrows 8\n" + slot["header"] + "\n" + slot["instrument"] + "\n" + slot["wave"] + "\n" +
           slot["envelope"] + "\n" + slot["entry"] + "\nend\n" + slot["track"] + "\n  00: C-3 lead\n" +
           slot["row"] + "\n" + slot["track_end"] + "\npositions\n" + slot["position"] + "\nend\n";
}

struct OneLineCase {
    const char* what;
    std::map<std::string, std::string> changes;
    std::string line;  // the start of the one line zemc gives
};

TEST_F(ZemcCommand, TheCleanTuneGivesNoLine) {
    write("tune.zem", tune_with({}));
    EXPECT_EQ(zemc(path("tune.zem") + " -o " + path("tune.img")), 0);
    EXPECT_EQ(errors, "");
}

// Each trap compiles, with one warning line that names the file, the line
// and what will not sound as written.
TEST_F(ZemcCommand, EachTrapGivesOneWarning) {
    const OneLineCase cases[] = {
        {"no envelope", {{"envelope", ""}},
         "tune.zem:4: warning: instrument 1 'lead' has no envelope: it is silent"},
        {"attack of 0 frames", {{"envelope", "  envelope 0 32  4 48  16  8 0"}},
         "tune.zem:6: warning: an attack of 0 frames is skipped: the envelope starts from volume 0, and it fades in"},
        {"no wave", {{"wave", ""}}, "tune.zem:4: warning: instrument 1 'lead' has no 'wave' line"},
        {"program without a note", {{"entry", "  00: -- saw"}},
         "tune.zem:4: warning: the program of instrument 1 'lead' sets no note"},
        {"program without a waveform", {{"entry", "  00: +0 ---"}},
         "tune.zem:4: warning: the program of instrument 1 'lead' sets no waveform"},
        {"instrument used, never defined", {{"row", "  04: E-3 2"}},
         "tune.zem:11: warning: instrument 2 is used but never defined"},
        {"track used, never defined", {{"position", "  1 7 0 0"}},
         "tune.zem:14: warning: track 7 is used but never defined"},
        {"effect that does nothing", {{"row", "  04: E-3 .. 805"}},
         "tune.zem:11: warning: effect 805 does nothing: 8 is not a track effect"},
        {"program command that does nothing", {{"entry", "  00: +0 saw vol 70"}},
         "tune.zem:7: warning: program command 'vol 70' does nothing: vol takes 0 to 64, pvol and cvol 0 to 64"},
        {"program command that names none", {{"entry", "  00: +0 saw 6 10"}},
         "tune.zem:7: warning: program command '6 10' does nothing: 6 is not a program command"},
        {"note above B-5", {{"row", "  04: C-6"}}, "tune.zem:11: warning: C-6 goes above B-5"},
        {"transpose past B-5", {{"position", "  1+36 0 0 0"}},
         "tune.zem:14: warning: track 1 with transpose +36 takes C-3 (line 10) above B-5"},
        {"run into a subsong", {{"header", "subsong 1"}, {"position", "  1 0 0 0\n  1 0 0 0"}},
         "tune.zem:3: warning: the main song runs on from position 0 into subsong 1 without a jump"},
        {"clipping", {{"header", "gain 100"}, {"position", "  1 1 1 1"}},
         "tune.zem:3: warning: the main song clips at 0:00.00 (position 0, row 0), where channels "},
    };
    for (const OneLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        write("tune.zem", tune_with(c.changes));
        EXPECT_EQ(zemc("tune.zem -o " + path("tune.img")), 0);
        const std::vector<std::string> lines = lines_of(errors);
        ASSERT_EQ(lines.size(), 1u) << errors;
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        EXPECT_TRUE(fs::exists(path("tune.img")));
        fs::remove(path("tune.img"));
    }
}

// Each mistake gives one error line, however many lines it touches.
TEST_F(ZemcCommand, EachMistakeGivesOneError) {
    const OneLineCase cases[] = {
        {"a wrong row still counts", {{"row", "  01: H-3\n  02: E-3\n  03: G-3\n  G-3\n  05: C-4"}},
         "tune.zem:11: error: 'H-3' is not a note"},
        {"a wrong entry still counts", {{"entry", "  00: +0 saw\n  01: +x saw\n  02: +7 saw\n  03: +0 saw"}},
         "tune.zem:8: error: a program note offset: 'x' is not a number"},
        {"a wrong position still counts", {{"position", "  00: 1 0 0 0\n  01: 1 0 0 x\n  02: 1 0 0 0"}},
         "tune.zem:15: error: a track number: 'x' is not a number"},
        {"an entry left out", {{"entry", "  00: +0 saw\n  02: +7 saw\n  03: +0 saw\n  04: +3 saw"}},
         "tune.zem:8: error: entry number 02 stands where entry 1 is"},
        {"an entry number mistyped", {{"entry", "  00: +0 saw\n  01: +7 saw\n  01: +0 saw\n  03: +3 saw"}},
         "tune.zem:9: error: entry number 01 stands where entry 2 is"},
        {"a position number mistyped", {{"position", "  00: 1 0 0 0\n  00: 1 0 0 0\n  02: 1 0 0 0"}},
         "tune.zem:15: error: position number 00 stands where position 1 is"},
        {"missing end", {{"track_end", ""}}, "tune.zem:13: error: track 1 (opened on line 9) has no 'end'"},
        {"track longer than rows", {{"row", "  04: E-3\n  08: G-3\n  09: A-3"}},
         "tune.zem:12: error: track 1 has a row 08 past its end: the tracks have 8 rows (00 to 07)"},
        {"mistyped alias", {{"row", "  04: E-3 laed\n  05: G-3 laed"}},
         "tune.zem:11: error: unknown instrument 'laed' (did you mean 'lead'?)"},
        {"stray space before a transpose", {{"position", "  1 +5 0 0 0"}},
         "tune.zem:14: error: a space parts track 1 from its transpose: write 1+5"},
        {"mistyped block keyword", {{"track", "trak 1"}},
         "tune.zem:9: error: unknown keyword 'trak' (did you mean 'track'?)"},
        {"wrong instrument number", {{"instrument", "instrument 65 lead"}},
         "tune.zem:4: error: an instrument number must be 1 to 64, not 65"},
        {"channels not given", {{"position", "  1 0 0 0 0\n  1 0 0 0 0\n  1 0 0 0 0"}},
         "tune.zem:14: error: every position names 5 tracks, but the tune has 4 channels ('channels' is on line 1)"},
        {"rows going back", {{"row", "  04: E-3\n  02: G-3\n  05: A-3\n  B-3"}},
         "tune.zem:12: error: row 02 comes after row 04"},
    };
    for (const OneLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        write("tune.zem", tune_with(c.changes));
        EXPECT_EQ(zemc("tune.zem -o " + path("tune.img")), 2);
        const std::vector<std::string> lines = lines_of(errors);
        ASSERT_EQ(lines.size(), 1u) << errors;
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        EXPECT_FALSE(fs::exists(path("tune.img")));
    }
}

TEST_F(ZemcCommand, TwentyErrorsThenOneLineSaysThereAreMore) {
    std::string entries;
    for (int e = 0; e < 25; ++e) entries += "  +x saw\n";
    write("tune.zem", tune_with({{"entry", entries}}));
    EXPECT_EQ(zemc("tune.zem -o " + path("tune.img")), 2);
    const std::vector<std::string> lines = lines_of(errors);
    ASSERT_EQ(lines.size(), 21u) << errors;
    EXPECT_EQ(lines[19], "tune.zem:26: error: a program note offset: 'x' is not a number");
    EXPECT_EQ(lines[20], "tune.zem: too many errors; the first 20 are shown");
}

TEST_F(ZemcCommand, CompilesAndReportsBadSourcesByLine) {
    write("good.zem", "channels 4\nrows 1\ntrack 1\n C-3\nend\npositions\n 1 0 0 0\nend\n");
    EXPECT_EQ(zemc(path("good.zem") + " -o " + path("good.img")), 0) << errors;
    EXPECT_EQ(test::read_file(path("good.img")).size(), 16u + 8 + 5 + 1) << "header, one position, one step, the empty name";

    write("bad.zem", "channels 4\nrows 1\ntrack 1\n C-3 bas\nend\npositions\n 1 0 0 0\nend\n");
    EXPECT_EQ(zemc(path("bad.zem") + " -o " + path("bad.img")), 2);
    EXPECT_NE(errors.find("bad.zem:4: error: unknown instrument 'bas'"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(path("bad.img")));

    write("big.zem", "size 20\nchannels 4\npositions\n 0 0 0 0\nend\n");
    EXPECT_EQ(zemc(path("big.zem") + " -o " + path("big.img")), 2);
    EXPECT_NE(errors.find("big.zem:1: error: the image takes 25 bytes, more than the size 20"), std::string::npos)
        << errors;

    // Song data past the 16-bit offset of the names: no one line is at fault,
    // so the message names the last, as every message names a line.
    std::string huge = "rows 64\ntracks 255\n";
    for (int track = 1; track <= 193; ++track) {
        huge += "track " + std::to_string(track) + "\n";
        for (int row = 0; row < 64; ++row) huge += "C-3\n";
        huge += "end\n";
    }
    huge += "positions\n 1 2 3 4\nend\n";  // lines 12,741 to 12,743
    write("huge.zem", huge);
    EXPECT_EQ(zemc(path("huge.zem") + " -o " + path("huge.img")), 2);
    EXPECT_NE(errors.find(path("huge.zem") + ":12743: error: the song data takes 65752 bytes; the names must start "
                                             "within the first 65,535\n"),
              std::string::npos)
        << errors.substr(0, 2000);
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

TEST_F(ZemcCommand, WarningsAsErrorsStandardOutputVersionAndHelp) {
    write("warned.zem", tune_with({{"wave", ""}}));
    EXPECT_EQ(zemc("--Werror warned.zem -o " + path("warned.img")), 2);
    const std::vector<std::string> lines = lines_of(errors);
    ASSERT_EQ(lines.size(), 2u) << errors;
    EXPECT_EQ(lines[1], "zemc: warnings are treated as errors (--Werror); no image written");
    EXPECT_FALSE(fs::exists(path("warned.img")));

    write("tune.zem", tune_with({}));
    ASSERT_EQ(zemc("--Werror tune.zem -o tune.img"), 0) << errors;
    ASSERT_EQ(zemc("tune.zem -o -"), 0) << errors;
    EXPECT_EQ(output, zemplay::test::read_text(path("tune.img")));
    EXPECT_FALSE(fs::exists(path("-")));
    ASSERT_EQ(zemc("--decompile tune.img -o -"), 0) << errors;
    EXPECT_NE(output.find("\ntrack 1\n  00: C-3 01\n  04: E-3\nend\n"), std::string::npos) << output;

    for (const char* option : {"-V", "--version"}) {
        EXPECT_EQ(zemc(option), 0);
        EXPECT_EQ(output, "zemc " ZEMPLAY_VERSION "\n");
    }
    EXPECT_EQ(zemc("--help"), 0);
    for (const char* listed : {"--Werror", "envelope", "'wave'", "never defined", "does nothing", "B-5", "subsong",
                               "clips"})
        EXPECT_NE(output.find(listed), std::string::npos) << listed;
}

// --levels gives each song's peak. One sawtooth voice (lowest sample -128)
// at envelope volume 48, centred (180 of 255 on each side), at gain 100:
// 128 x 48 x 180 / 128 = 8,640, or -11.6 dBFS.
TEST_F(ZemcCommand, LevelsNoteEverySong) {
    write("tune.zem", tune_with({{"header", "subsong 1 inside"}, {"position", "  1 0 0 0\n  1 0 0 0"}}));
    ASSERT_EQ(zemc("--levels tune.zem -o tune.img"), 0) << errors;
    const std::vector<std::string> lines = lines_of(errors);
    ASSERT_EQ(lines.size(), 2u) << errors;
    EXPECT_EQ(lines[0], "tune.zem: note: the main song peaks at -11.6 dBFS in two passes (0:03.84)");
    EXPECT_EQ(lines[1], "tune.zem: note: subsong 1 peaks at -11.6 dBFS in two passes (0:03.84)");
}

// The level check plays the loop's second pass, and a held row's ring-out:
// a drone that channel 0 starts at the end of the first pass rings on into
// the loop, where channel 1 plays too, and only there the two clip; the
// tutorial's jingle without its C50 rings out to 7.80 s.
TEST_F(ZemcCommand, TheLevelCheckPlaysTheSecondPass) {
    const std::string drone =
        "channels 4\nrows 4\ngain 255\nrestart 1\ninstrument 1 drone \"drone\"\n volume 64\n wave 32\n"
        " envelope 1 64 0 64 255 1 64\n 00: +0 saw\nend\ntrack 1\n 00: C-3 drone\nend\n"
        "track 2\n 00: C-3 drone\n 03: --- .. C00\nend\n";
    std::string jingle = test::read_text(ZEMC_SOURCE_DIR "/tunes/examples/tutorial.zem");
    jingle.replace(jingle.find("F00 C50"), 7, "F00    ");
    const struct {
        const char* what;
        std::string source;
        std::string first_line;  // zemc --levels' first line for the main song, or subsong 1
    } cases[] = {
        {"the drone rings into the loop's second pass",
         drone + "positions\n 0 0 0 0\n 0 2 0 0\n 1 0 0 0\nend\n",
         "tune.zem:3: warning: the main song clips at 0:01.44 (position 1, row 0), where channels 0 and 1 are "
         "loudest; 9,518 samples clip in two passes (0:02.40)"},
        {"the drone cut before the loop", drone + "positions\n 0 0 0 0\n 0 2 0 0\n 1 0 0 0\n 2 0 0 0\nend\n",
         "tune.zem: note: the main song peaks at -1.0 dBFS in two passes (0:03.36)"},
        {"a held row that rings out", jingle,
         "tune.zem: note: subsong 1 peaks at -4.9 dBFS in its pass and ring-out (0:07.80)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("tune.zem", c.source);
        ASSERT_EQ(zemc("--levels tune.zem -o tune.img"), 0) << errors;
        const std::vector<std::string> lines = lines_of(errors);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind(c.first_line, 0) == 0; }))
            << errors;
    }
}

// The tutorial's tune (docs/tutorial.md) compiles without a warning, and
// no song of it comes near full scale.
TEST_F(ZemcCommand, TheTutorialTuneIsClean) {
    ASSERT_EQ(zemc("--Werror --levels " ZEMC_SOURCE_DIR "/tunes/examples/tutorial.zem -o tutorial.img"), 0)
        << errors;
    const std::vector<std::string> lines = lines_of(errors);
    ASSERT_EQ(lines.size(), 2u) << "a note for the main song and for the jingle:\n" << errors;
    for (const std::string& line : lines) {
        EXPECT_NE(line.find(": note: "), std::string::npos) << line;
        EXPECT_NE(line.find(" peaks at -"), std::string::npos) << line;
    }
}

// A note that still sounds where the song loops back (to a row that leaves
// its channel alone) or stops on a held row rings on past the pass a
// composer listens to: one warning for each such voice.
TEST_F(ZemcCommand, NotesThatRingPastTheEndOfTheSongAreNamed) {
    const std::string pad = "rows 16\nrestart 1\ninstrument 1 pad \"pad\"\n wave 32\n envelope 1 64 0 64 255 8 0\n"
                            " 00: +0 sqr\nend\ntrack 1\n 00: C#4 pad\nend\n";
    std::string jingle = test::read_text(ZEMC_SOURCE_DIR "/tunes/examples/tutorial.zem");
    jingle.replace(jingle.find("F00 C50"), 7, "F00    ");  // the tutorial's jingle before it cut its chord
    const struct {
        const char* what;
        std::string source;
        std::string warnings;  // zemc's lines
    } cases[] = {
        {"the loop's first second leaves channel 0 alone",
         pad + "track 2\n 14: D-4 pad\nend\npositions\n 1 0 0 0\n 2 0 0 0\nend\n",
         "tune.zem: warning: channel 0: D-4 of instrument 1 'pad' (volume 64 of 64) still sounds when the main song "
         "loops to position 1, row 0, and rings on into it: end the note before the loop, or start the channel "
         "again there\n"},
        {"the loop's row starts the channel again",
         pad + "track 2\n 00: D-4 pad\nend\npositions\n 1 0 0 0\n 2 0 0 0\nend\n", ""},
        {"a cut before the loop", pad + "track 2\n 14: D-4 pad\n 15: --- .. C00\nend\npositions\n 1 0 0 0\n 2 0 0 0\nend\n",
         ""},
        {"a quiet note", pad + "track 2\n 14: D-4 pad C0F\nend\npositions\n 1 0 0 0\n 2 0 0 0\nend\n", ""},
        {"a release that ends within a second of the loop",
         "rows 4\nrestart 1\ninstrument 1 pluck\n wave 32\n envelope 1 64 0 64 0 40 0\n 00: +0 sqr\nend\n"
         "track 1\n 03: C-4 pluck\nend\npositions\n 0 0 0 0\n 1 0 0 0\nend\n",
         ""},
        {"a held row after a sounding chord", jingle,
         "tune.zem: warning: channel 1: A-2 of instrument 2 'bass: sawtooth' (volume 35 of 64) still sounds when "
         "subsong 1 stops on its held row: end the note before (C00, ECx, an envelope that releases to 0) or cut "
         "every channel on that row (C50)\n"
         "tune.zem: warning: channel 2: F-3 of instrument 3 'arpeggio: root, fifth, octave' (volume 18 of 64) still "
         "sounds when subsong 1 stops on its held row: end the note before (C00, ECx, an envelope that releases to "
         "0) or cut every channel on that row (C50)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("tune.zem", c.source);
        ASSERT_EQ(zemc("tune.zem -o tune.img"), 0) << errors;
        EXPECT_EQ(errors, c.warnings);
    }
}

// zemc refuses, in one line and before reading anything, an output that is
// its input however the path spells it: the same name, a symbolic link
// either way, a way through "..", or standard output opened onto it. The
// file stays as it was, and nothing is left beside it.
TEST_F(ZemcCommand, TheInputIsNeverTheOutput) {
    write("x.zem", tune_with({}));
    ASSERT_EQ(zemc("x.zem -o x.img"), 0) << errors;
    const std::vector<uint8_t> source = test::read_file(path("x.zem")), image = test::read_file(path("x.img"));
    ASSERT_EQ(symlink("x.zem", path("link.zem").c_str()), 0);
    ASSERT_EQ(symlink("x.img", path("link.img").c_str()), 0);
    fs::create_directory(path("sub"));
    fs::create_directory(path("other"));
    const std::set<std::string> before = {"x.zem", "x.img", "link.zem", "link.img", "sub", "other"};

    struct Case { const char* arguments; const char* target; bool refused; };
    const Case cases[] = {
        {"x.zem -o x.zem", "x.zem", true},
        {"x.zem -o link.zem", "link.zem", true},
        {"x.zem -o sub/../x.zem", "sub/../x.zem", true},
        {"link.zem -o x.zem", "x.zem", true},
        {"sub/../x.zem --output link.zem", "link.zem", true},
        {"--Werror x.zem -o x.zem", "x.zem", true},
        {"--decompile x.img -o x.img", "x.img", true},
        {"-d x.img -o link.img", "link.img", true},
        {"-d link.img -o sub/../x.img", "sub/../x.img", true},
        // The same name in another folder: another file.
        {"x.zem -o other/x.zem", "other/x.zem", false},
        {"-d x.img -o other/x.img", "other/x.img", false},
    };
    for (const Case& c : cases) {
        const int status = zemc(c.arguments);
        EXPECT_EQ(test::read_file(path("x.zem")), source) << c.arguments;
        EXPECT_EQ(test::read_file(path("x.img")), image) << c.arguments;
        EXPECT_TRUE(is_link("link.zem") && is_link("link.img")) << c.arguments;
        if (!c.refused) {
            EXPECT_EQ(status, 0) << c.arguments << ": " << errors;
            fs::remove(path(c.target));
            continue;
        }
        EXPECT_EQ(status, 2) << c.arguments;
        EXPECT_EQ(errors, "zemc: " + std::string(c.target) + " is the tune being read; it is not written over\n")
            << c.arguments;
        EXPECT_EQ(entries(), before) << c.arguments;
    }

    // Standard output opened onto the image, without truncating it: with -o -
    // and by default.
    for (const std::string arguments : {"-d x.img -o -", "-d x.img"}) {
        const std::string line = "cd '" + dir_.path() + "' && '" ZEMC_PROGRAM "' " + arguments + " 1<>x.img 2>'" +
                                 path("stderr") + "'";
        EXPECT_EQ(test::run_command(line), 2) << arguments;
        EXPECT_EQ(test::read_text(path("stderr")), "zemc: - is the tune being read; it is not written over\n")
            << arguments;
        EXPECT_EQ(test::read_file(path("x.img")), image) << arguments;
    }
}

// A write that fails part way (a file size limit far below the output)
// leaves an earlier file at the target as it was, or no file where there was
// none, and no temporary file: for the image compiled and for the source
// decompiled.
TEST_F(ZemcCommand, AFailedWriteLeavesTheEarlierFileAsItWas) {
    // The built-in tune: a 38,976-byte image and a 15,277-byte source.
    const std::string builtin = ZEMC_SOURCE_DIR "/tunes/builtin";
    const char* const commands[] = {"builtin.zem -o out", "--decompile builtin.img -o out"};
    fs::copy_file(builtin + ".zem", path("builtin.zem"));
    fs::copy_file(builtin + ".img", path("builtin.img"));
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const char* command : commands) {
        for (const bool had_file : {false, true}) {
            fs::remove(path("out"));
            if (had_file) test::write_file(path("out"), earlier);
            const std::string what = std::string(command) + (had_file ? " over a file" : "");
            EXPECT_EQ(zemc(command, "trap '' XFSZ; ulimit -f 8; "), 1) << what;
            const std::vector<std::string> lines = lines_of(errors);
            ASSERT_FALSE(lines.empty()) << what;
            EXPECT_EQ(lines.back(), "zemc: cannot write out: " + std::string(std::strerror(EFBIG))) << what;
            std::set<std::string> expected = {"builtin.zem", "builtin.img"};
            if (had_file) {
                EXPECT_EQ(test::read_file(path("out")), earlier) << what;
                expected.insert("out");
            }
            EXPECT_EQ(entries(), expected) << what;
        }
        // Without the limit the same command writes the whole file, which
        // is longer than the limit (8 KiB at most, in 512- or 1024-byte blocks).
        ASSERT_EQ(zemc(command), 0) << command << ": " << errors;
        EXPECT_GT(fs::file_size(path("out")), 8u * 1024) << command;
    }
    // "out" holds the decompiled source now, which no image replaces.
    fs::remove(path("out"));
    ASSERT_EQ(zemc(commands[0]), 0) << errors;
    EXPECT_EQ(test::read_file(path("out")), test::read_file(path("builtin.img")));
}

}  // namespace
}  // namespace zemplay
