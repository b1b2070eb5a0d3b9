// The voices on the command line: --mute and --solo are the library's muting,
// --stems writes each voice alone beside the target, exactly as --solo would,
// and --info lists the voices.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"
#include "zemplay/zemplay.h"

namespace zemplay {
namespace {

using test::Bytes;

class VoicesCommandLine : public ::testing::Test {
protected:
    // Runs zemplay with `args` in the temporary folder; gives the exit status.
    int run(const std::string& args) {
        return test::run_command("cd '" + dir.path() + "' && '" ZEMPLAY_BINARY "' " + args + " >'" + dir.file("out") +
                                 "' 2>'" + dir.file("err") + "'");
    }
    std::string text(const std::string& name) {
        const Bytes b = test::read_file(dir.file(name));
        return {b.begin(), b.end()};
    }
    bool exists(const std::string& name) {
        struct stat st {};
        return stat(dir.file(name).c_str(), &st) == 0;
    }
    // The files of the folder that begin with `prefix`, sorted.
    std::vector<std::string> files_beginning(const std::string& prefix) {
        std::vector<std::string> names;
        for (int v = 1; v <= 16; ++v) {
            char name[64];
            std::snprintf(name, sizeof name, "%s-v%02d", prefix.c_str(), v);
            for (const char* ext : {"", ".wav", ".flac"})
                if (exists(name + std::string(ext))) names.push_back(name + std::string(ext));
        }
        return names;
    }
    test::TempDir dir;
};

// Each stem is the rendering --solo gives for its voice, byte for byte:
// loops, start, fade, rate and format as the rendering would have them. A
// 40-second WAV is long enough to be rendered in two halves at once.
TEST_F(VoicesCommandLine, StemsAreTheSoloRenderings) {
    test::write_file(dir.file("ring16.ext"), test::tune_image("ring16.ext"));
    test::write_file(dir.file("classic.kro"), test::tune_image("classic.kro"));
    struct Case {
        const char* options;
        const char* target;
        std::vector<int> voices;  // the stems written, from 1
    };
    std::vector<Case> cases = {
        {"-l 40 -r 22050", "mix.wav", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"-t ring16.ext --start 0:03 -l 6 --fade 2", "ring", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"-t classic.kro --loops 1 --stereo 4 --mute 2", "sub/classic.wav", {1, 3, 4}},
    };
#ifdef ZEMPLAY_SOUND_FILES
    cases.push_back({"-t classic.kro -l 5 --solo 1,4", "classic.flac", {1, 4}});
#endif
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(run(std::string(c.options) + " --stems " + c.target), 0) << text("err");
        const std::string target(c.target);
        const size_t dot = target.rfind('.');
        const std::string stem = dot == std::string::npos ? target : target.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : target.substr(dot);
        EXPECT_FALSE(exists(target)) << "only the stems are written";
        std::vector<std::string> expected;
        std::string saying;
        for (int v : c.voices) {
            char name[16];
            std::snprintf(name, sizeof name, "-v%02d", v);
            expected.push_back(stem + name + ext);
            saying += "Saving to: " + stem + name + ext + "\n";
        }
        EXPECT_EQ(files_beginning(stem), expected);
        EXPECT_EQ(text("out"), saying);
        bool some_sound = false;
        for (size_t k = 0; k < c.voices.size(); ++k) {
            // --solo replaces what --solo asked; --mute stays as given, and the voice is not among it.
            std::string options = c.options;
            const size_t solo = options.find(" --solo");
            if (solo != std::string::npos) options.erase(solo);
            ASSERT_EQ(run(options + " --solo " + std::to_string(c.voices[k]) + " alone" + ext), 0) << text("err");
            const Bytes alone = test::read_file(dir.file("alone" + ext)), written = test::read_file(dir.file(expected[k]));
            ASSERT_GT(written.size(), 1000u);
            EXPECT_TRUE(written == alone) << expected[k] << " is not --solo " << c.voices[k];
            if (ext != ".flac")
                some_sound |= std::any_of(written.begin() + 44, written.end(), [](uint8_t b) { return b != 0; });
        }
        EXPECT_TRUE(some_sound || ext == ".flac") << "every stem silent";
    }
}

// The command line mutes as the library does: the samples of --mute and
// --solo are those of a player with the same voices muted.
TEST_F(VoicesCommandLine, MuteAndSoloAreTheLibrarysMuting) {
    struct Case {
        const char* options;
        uint32_t muted;  // bit n for voice n + 1
    };
    for (const Case c : {Case{"--mute 1,3", 0b101}, Case{"--solo 2-4", 0b11110001}, Case{"--solo 1-8 --mute 8", 0x80},
                         Case{"--mute 1-8", 0xFF}}) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(run(std::string("-l 6 ") + c.options + " out.wav"), 0) << text("err");
        const Bytes wav = test::read_file(dir.file("out.wav"));
        ASSERT_EQ(wav.size(), 44u + 300 * 882 * 4);
        test::ApiTune api(test::builtin_image(), 44100);
        for (int v = 0; v < 8; ++v) zemplay_player_set_voice_mute(api.player, v, c.muted >> v & 1);
        std::vector<int16_t> expected(2 * 300 * 882);
        ASSERT_EQ(zemplay_player_render(api.player, expected.data(), 300 * 882), 300u * 882);
        EXPECT_EQ(std::memcmp(wav.data() + 44, expected.data(), expected.size() * 2), 0);
    }
}

TEST_F(VoicesCommandLine, AVoiceTheTuneLacksIsAUsageError) {
    test::write_file(dir.file("classic.kro"), test::tune_image("classic.kro"));
    struct Case {
        const char* args;
        const char* error_start;
    };
    for (const Case c : {Case{"--solo 9 out.wav", "zemplay: --solo: the tune has no voice 9 (it has 1 to 8)\n"},
                         Case{"-t classic.kro --mute 2,5-6 out.wav",
                              "zemplay: --mute: the tune has no voices 5 and 6 (it has 1 to 4)\n"},
                         Case{"-t classic.kro --stems --mute 7 out.wav",
                              "zemplay: --mute: the tune has no voice 7 (it has 1 to 4)\n"},
                         Case{"-i --solo 12", "zemplay: --solo: the tune has no voice 12 (it has 1 to 8)\n"},
                         Case{"--mute 0 out.wav", "zemplay: --mute: not a list of voices from 1"},
                         Case{"--stems -", "zemplay: --stems needs a target file"}}) {
        EXPECT_EQ(run(c.args), 2) << c.args;
        EXPECT_EQ(text("err").rfind(c.error_start, 0), 0u) << c.args << ": " << text("err");
        EXPECT_FALSE(exists("out.wav")) << c.args;
        EXPECT_TRUE(files_beginning("out").empty()) << c.args;
    }
}

TEST_F(VoicesCommandLine, InfoListsTheVoicesAndTheirPan) {
    test::write_file(dir.file("classic.kro"), test::tune_image("classic.kro"));
    ASSERT_EQ(run("-i"), 0);
    EXPECT_NE(text("out").find("Voices: 8\n   1  pan  64  left\n   2  pan 193  right\n   3  pan 193  right\n"
                               "   4  pan  64  left\n   5  pan  64  left\n"),
              std::string::npos)
        << text("out");
    // A classic tune's voices sit where --stereo puts them.
    ASSERT_EQ(run("-i -t classic.kro --stereo 0"), 0);
    EXPECT_NE(text("out").find("Voices: 4\n   1  pan 128  centre\n   2  pan 128  centre\n"), std::string::npos)
        << text("out");
    ASSERT_EQ(run("-i --json -t classic.kro --stereo 4"), 0);
    EXPECT_NE(text("out").find(",\"voices\":[{\"voice\":1,\"pan\":0},{\"voice\":2,\"pan\":255},"
                               "{\"voice\":3,\"pan\":255},{\"voice\":4,\"pan\":0}]}\n"),
              std::string::npos)
        << text("out");
}

}  // namespace
}  // namespace zemplay
