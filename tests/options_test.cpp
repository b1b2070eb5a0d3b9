#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zemplay/options.h"

namespace zemplay {
namespace {

// The parsed options point into the arguments, so `args` must outlive them.
ParseResult parse(std::vector<std::string>& args, Options& o, std::string& error) {
    args.insert(args.begin(), "zemplay");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return parse_command_line(static_cast<int>(argv.size()), argv.data(), o, error);
}

TEST(Options, Spellings) {
    struct Case {
        std::vector<std::string> args;
        uint32_t subsong, rate;
        uint64_t blocks;
        int32_t stereo;
        bool quiet, info;
        std::string target;
    };
    const Case cases[] = {
        {{}, 0, 44100, 11100, 2, false, false, ""},
        {{"out.wav"}, 0, 44100, 11100, 2, false, false, "out.wav"},
        {{"-s", "3", "-r48000", "out.wav"}, 3, 48000, 11100, 2, false, false, "out.wav"},
        {{"--subsong=2", "--rate", "8000", "--stereo=0"}, 2, 8000, 11100, 0, false, false, ""},
        {{"-qi"}, 0, 44100, 11100, 2, true, true, ""},
        {{"-l", "1.5", "--", "-odd.wav"}, 0, 44100, 75, 2, false, false, "-odd.wav"},
        {{"--seconds=0", "-", "second.wav"}, 0, 44100, 0, 2, false, false, "-"},
        {{"-ql30"}, 0, 44100, 1500, 2, true, false, ""},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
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
        std::string mentions;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "--frobnicate"}, {{"-z"}, "-z"},          {{"-t"}, "--tune"},
        {{"--rate", "192001"}, "192001"},   {{"-r", "7999"}, "7999"}, {{"--stereo", "5"}, "stereo"},
        {{"-s", "256"}, "256"},             {{"-l", "-2"}, "-2"},     {{"-l", "1e9"}, "1e9"},
        {{"--json"}, "--info"},             {{"--quiet=1"}, "quiet"}, {{"-s", "x1"}, "x1"},
        {{"--watch"}, "--tune"},            {{"-w", "-t", "a.zem", "out.wav"}, "--watch"},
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
        uint32_t muted, solo;  // bit n for voice n + 1; ~0u: refused
    };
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
        if (c.muted == ~0u || c.solo == ~0u) {
            EXPECT_EQ(result, ParseResult::usage_error) << c.args.back();
            EXPECT_NE(error.find(c.muted == ~0u ? "--mute" : "--solo"), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(result, ParseResult::ok) << c.args.back() << ": " << error;
        EXPECT_EQ(o.muted_voices, c.muted) << c.args.back();
        EXPECT_EQ(o.solo_voices, c.solo) << c.args.back();
    }
    for (std::vector<std::string> args : {std::vector<std::string>{"--stems"}, {"--stems", "-"},
                                          {"--stems", "-i", "out.wav"}, {"--stems", "--export-tune", "t.img"}}) {
        Options o;
        std::string error;
        EXPECT_EQ(parse(args, o, error), ParseResult::usage_error) << args.back();
        EXPECT_NE(error.find("--stems"), std::string::npos) << error;
    }
}

TEST(Options, WatchPlaysATuneFile) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--watch", "-t", "a.zem"},
                                          std::vector<std::string>{"-qwt", "a.zem", "-d", "hw:1"}}) {
        Options o;
        std::string error;
        ASSERT_EQ(parse(args, o, error), ParseResult::ok) << error;
        EXPECT_TRUE(o.watch);
        EXPECT_STREQ(o.tune_path, "a.zem");
    }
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
    EXPECT_STREQ(base_name("dir/sub\\zemplay.exe"), "zemplay.exe");
}

}  // namespace
}  // namespace zemplay
