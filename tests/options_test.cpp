/*
 * Checks how command lines become options, and how output paths and base names are derived. The
 * parser tests hand their words to parse(), which puts a program name in front, builds an argv and
 * calls the real parser. Accepted lines are compared field by field, while refused ones must
 * return a usage error whose text contains a given word. Each run gets a fresh Options, error
 * string and argument vector, so nothing carries over from the run before. The vector has to stay
 * alive until the checks are done, because the parsed strings lie inside it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zemplay/options.h"

namespace zemplay {
namespace {

// The parsed options point into the arguments, so `args` must outlive them.
ParseResult parse(std::vector<std::string>& args, Options& o, std::string& error) {
    // The parser expects the program name first. It is inserted before the pointers are taken,
    // since an insertion moves the strings and would leave earlier pointers invalid. Calling this
    // twice on one vector would turn the first name into an argument.
    args.insert(args.begin(), "zemplay");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parse_command_line(static_cast<int>(argv.size()), argv.data(), o, error);
}

TEST(Options, Spellings) {
    // `blocks` is the playing time at 50 blocks a second: 1.5 seconds give 75, 30 give 1500, and
    // the default of 11100 is 222 seconds. An empty `target` stands for a null pointer in the
    // options.
    struct Case {
        std::vector<std::string> args;
        uint32_t subsong, rate;
        uint64_t blocks;
        int32_t stereo;
        bool quiet, info;
        std::string target;
    };
    // Values may be attached or separate, and short flags may share a dash: -ql30 is -q followed
    // by -l 30. After -- a word with a leading dash is a plain argument, so -odd.wav becomes the
    // target.
    const Case cases[] = {
        {{}, 0, 44100, 11100, 2, false, false, ""},
        {{"out.wav"}, 0, 44100, 11100, 2, false, false, "out.wav"},
        {{"-s", "3", "-r48000", "out.wav"}, 3, 48000, 11100, 2, false, false, "out.wav"},
        {{"--subsong=2", "--rate", "8000", "--stereo=0"}, 2, 8000, 11100, 0, false, false, ""},
        {{"-qi"}, 0, 44100, 11100, 2, true, true, ""},
        {{"-l", "1.5", "--", "-odd.wav"}, 0, 44100, 75, 2, false, false, "-odd.wav"},
        {{"--seconds=0", "-"}, 0, 44100, 0, 2, false, false, "-"},
        {{"-ql30"}, 0, 44100, 1500, 2, true, false, ""},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        // parse() changes its vector and the table is const, so it works on a copy.
        std::vector<std::string> args = c.args;
        ASSERT_EQ(parse(args, o, error), ParseResult::ok) << error;
        EXPECT_EQ(o.subsong, c.subsong);
        EXPECT_EQ(o.rate, c.rate);
        EXPECT_EQ(o.blocks, c.blocks);
        EXPECT_EQ(o.stereo_mode, c.stereo);
        EXPECT_EQ(o.quiet, c.quiet);
        EXPECT_EQ(o.info, c.info);
        EXPECT_EQ(o.target ? o.target : "", c.target);
    }
}

TEST(Options, ProblemsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        // Only this part of the message is checked, so the wording around it can change. A short
        // option may be reported by its long name, as -t is by --tune.
        std::string mentions;
    };
    // Some rows sit right at a limit: a rate of 7999 is refused here, while 8000 is accepted in
    // Spellings. Others are valid options in a combination that is not, such as --json without
    // --info.
    const Case cases[] = {
        {{"--frobnicate"}, "--frobnicate"}, {{"-z"}, "-z"},          {{"-t"}, "--tune"},
        {{"--rate", "192001"}, "192001"},   {{"-r", "7999"}, "7999"}, {{"--stereo", "5"}, "stereo"},
        {{"-s", "256"}, "256"},             {{"-l", "-2"}, "-2"},     {{"-l", "1e9"}, "1e9"},
        {{"--json"}, "--info"},             {{"--quiet=1"}, "quiet"}, {{"-s", "x1"}, "x1"},
        {{"--watch"}, "--watch"},
        // Tunes and targets that do not go together.
        {{"-o", "a.wav", "b.kro", "-o", "c.wav"}, "two targets"},
        {{"a.kro", "b.ext", "out.wav"}, "folder"},          {{"a.kro", "b.ext", "-"}, "standard output"},
        {{"-i", "a.kro", "b.ext"}, "--info"},
        {{"-j", "0", "a.kro", "-o", "x/"}, "--jobs"},        {{"--loops", "0", "-l", "5", "a.kro"}, "--loops"},            {{"-w", "-t", "a.zem", "out.wav"}, "--watch"},
        {{"-wi", "-t", "a.zem"}, "--watch"}, {{"-w", "-t", "a.zem", "--export-tune", "a.img"}, "--watch"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        std::vector<std::string> args = c.args;
        EXPECT_EQ(parse(args, o, error), ParseResult::usage_error) << c.mentions;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

// Voices are counted from 1; a list takes numbers and ranges, and anything
// else (0, past 16, a backward range, an empty item) is refused.
TEST(Options, VoiceLists) {
    struct Case {
        std::vector<std::string> args;
        // The refusal mark cannot clash with a real mask, because 16 voices fill only the low 16
        // bits, 0xFFFF at most.
        uint32_t muted, solo;  // bit n for voice n + 1; ~0u: refused
    };
    // Ranges include both ends, so 2-4 sets bits 1 to 3, 0b1110. Naming a voice twice is harmless:
    // 3,3-3 sets bit 2 once. Leading zeros are accepted, so 001 is voice 1.
    const Case cases[] = {
        {{"--mute", "1,3"}, 0b101, 0},
        {{"--solo=2-4"}, 0, 0b1110},
        {{"--mute", "16", "--solo", "1-2,5"}, 1u << 15, 0b10011},
        {{"--mute", "1-16"}, 0xFFFF, 0},
        {{"--mute", "3,3-3"}, 0b100, 0},
        {{"--mute", "0"}, ~0u, 0},
        {{"--mute", "17"}, ~0u, 0},
        {{"--solo", "4-2"}, 0, ~0u},
        {{"--mute", "1,"}, ~0u, 0},
        {{"--mute", ",1"}, ~0u, 0},
        {{"--mute", "1-"}, ~0u, 0},
        {{"--mute", "1 2"}, ~0u, 0},
        {{"--mute", "x"}, ~0u, 0},
        {{"--mute", ""}, ~0u, 0},
        {{"--solo", "001"}, 0, 1},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        std::vector<std::string> args = c.args;
        const ParseResult result = parse(args, o, error);
        // A row marks the refused list in its own column, and that column decides which option the
        // message has to name.
        if (c.muted == ~0u || c.solo == ~0u) {
            EXPECT_EQ(result, ParseResult::usage_error) << c.args.back();
            EXPECT_NE(error.find(c.muted == ~0u ? "--mute" : "--solo"), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(result, ParseResult::ok) << c.args.back() << ": " << error;
        EXPECT_EQ(o.muted_voices, c.muted) << c.args.back();
        EXPECT_EQ(o.solo_voices, c.solo) << c.args.back();
    }
    // --stems is refused without a target, with standard output, with -i and with --export-tune.
    // The loop variable is a copy because parse() inserts into it.
    for (std::vector<std::string> args : {std::vector<std::string>{"--stems"}, {"--stems", "-"},
                                          {"--stems", "-i", "out.wav"}, {"--stems", "--export-tune", "t.img"}}) {
        Options o;
        std::string error;
        EXPECT_EQ(parse(args, o, error), ParseResult::usage_error) << args.back();
        EXPECT_NE(error.find("--stems"), std::string::npos) << error;
    }
}

// An argument is a target by an audio format's extension (or "-", or no
// extension and no tune file there), with -o never; anything else is a
// tune. Tunes as arguments play once unless --loops or --seconds says otherwise.
TEST(Options, TunesAndTargets) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> tunes;
        std::string target, tune_path;
        uint32_t loops;
    };
    // Extensions match in either case, as out.FLAC shows. The nothing-here row needs a working
    // folder without a file of that name. With -w the plain argument lands in tune_path and the
    // tune list stays empty.
    const Case cases[] = {
        {{"a.kro", "b.zem", "c.ext"}, {"a.kro", "b.zem", "c.ext"}, "", "", 1},
        {{"a.kro", "out.FLAC"}, {"a.kro"}, "out.FLAC", "", 1},
        {{"out.opus", "a.kro"}, {"a.kro"}, "out.opus", "", 1},
        {{"a.kro", "nothing-here"}, {"a.kro"}, "nothing-here", "", 1},
        {{"-o", "x.wav", "a.wav"}, {"a.wav"}, "x.wav", "", 1},
        {{"a.kro", "b.kro", "-o", "out/"}, {"a.kro", "b.kro"}, "out/", "", 1},
        {{"a.kro", "--loops", "0"}, {"a.kro"}, "", "", 0},
        {{"a.kro", "--loops=3"}, {"a.kro"}, "", "", 3},
        {{"a.kro", "-l", "10"}, {"a.kro"}, "", "", 0},
        {{"-t", "a.kro", "out.wav"}, {}, "out.wav", "a.kro", 0},
        {{"-t", "a.kro", "b.kro", "c.wav"}, {}, "b.kro", "a.kro", 0},  // with --tune: targets, the first counts
        {{"a.wav", "b.flac"}, {}, "a.wav", "", 0},
        {{"-w", "a.zem"}, {}, "", "a.zem", 0},
        {{"out.wav"}, {}, "out.wav", "", 0},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        std::vector<std::string> args = c.args;
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        // The trace adds the command line to each failure below, since the checks themselves do
        // not say which row they belong to.
        SCOPED_TRACE(shown);
        ASSERT_EQ(parse(args, o, error), ParseResult::ok) << error;
        // Copying the entries into strings compares their text, not the addresses of the
        // arguments.
        EXPECT_EQ(std::vector<std::string>(o.tunes.begin(), o.tunes.end()), c.tunes);
        EXPECT_EQ(o.target ? o.target : "", c.target);
        EXPECT_EQ(o.tune_path ? o.tune_path : "", c.tune_path);
        EXPECT_EQ(o.loops, c.loops);
    }
}

// Where each of many renderings goes.
TEST(Options, RenderingPaths) {
    struct Case {
        const char* output;
        const char* tune;
        const char* format;
        std::string path;
    };
    // A folder takes the tune's name without its directories and extension, and %n stands for that
    // same name in a pattern. Without a format the folder case uses .wav, and FLAC is lowered to
    // .flac. A plain file name has no place for the tune's name and gives an empty path.
    const Case cases[] = {
        {"out/", "songs/intro.kro", nullptr, "out/intro.wav"},
        {"out/", "songs/intro.kro", "FLAC", "out/intro.flac"},
        {"%n.ogg", "a/b.c/tune.zem", nullptr, "tune.ogg"},
        {"r/%n-1.mp3", "noextension", nullptr, "r/noextension-1.mp3"},
        {"one.wav", "a.kro", nullptr, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(rendering_path(c.output, c.tune, c.format), c.path) << c.output << " " << c.tune;
}

TEST(Options, WatchPlaysATuneFile) {
    // In -qwt the t comes last, so its value is the next argument.
    for (std::vector<std::string> args : {std::vector<std::string>{"--watch", "-t", "a.zem"},
                                          std::vector<std::string>{"-qwt", "a.zem", "-d", "hw:1"}}) {
        Options o;
        std::string error;
        ASSERT_EQ(parse(args, o, error), ParseResult::ok) << error;
        EXPECT_TRUE(o.watch);
        EXPECT_STREQ(o.tune_path, "a.zem");
    }
    // The same tune without --watch shows that the flag comes from the option and not from -t.
    Options o;
    std::string error;
    std::vector<std::string> args{"-t", "a.zem"};
    ASSERT_EQ(parse(args, o, error), ParseResult::ok) << error;
    EXPECT_FALSE(o.watch);
}

TEST(Options, BaseName) {
    EXPECT_STREQ(base_name("zemplay"), "zemplay");
    EXPECT_STREQ(base_name("/usr/local/bin/zemplay"), "zemplay");
    EXPECT_STREQ(base_name("C:\\Games\\zemplay.exe"), "zemplay.exe");
    // With both kinds of separator present, the last one of either kind counts.
    EXPECT_STREQ(base_name("dir/sub\\zemplay.exe"), "zemplay.exe");
}

}  // namespace
}  // namespace zemplay
