// Every format through a real pipe, read by a decoder of its own from Debian:
// the lossless ones decode to exactly the frames of the WAV rendering, the
// lossy ones to the length the same decoder gives for a regular file of the
// same encoding; the formats whose header is finished last are refused before
// a byte goes into the pipe, with one line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"

namespace zemplay {
namespace {

// Use at the top of a test body: returns from it when a decoder the test runs
// is not installed (scripts/install-deps.sh installs them); in continuous
// integration (CI=true) that fails the test instead.
#define ZEMPLAY_REQUIRE_PROGRAM(program)                                                                        \
    do {                                                                                                         \
        if (test::run_command(std::string("command -v ") + (program) + " >/dev/null 2>&1") != 0) {            \
            const std::string zemplay_missing_ = std::string(program) +                                         \
                                                 " not found (bash scripts/install-deps.sh installs it)";        \
            if (test::running_in_ci()) FAIL() << zemplay_missing_;                       \
            GTEST_SKIP() << zemplay_missing_;                                                                    \
        }                                                                                                        \
    } while (0)

constexpr const char* seconds = "6";

class PipeFormats : public ::testing::Test {
protected:
    // Runs a shell command line in the temporary folder.
    int sh(const std::string& line) { return test::run_command("cd '" + dir.path() + "' && " + line); }
    std::string text(const std::string& name) {
        const std::vector<uint8_t> b = test::read_file(dir.file(name));
        return {b.begin(), b.end()};
    }
    // zemplay's rendering into a pipe, as the shell starts it: its exit status
    // goes to `status`, its standard error to `err`.
    static std::string zemplay_into_pipe(const std::string& args) {
        return std::string("( '") + ZEMPLAY_BINARY + "' -l " + seconds + " " + args + " 2>err; echo $? >status ) | ";
    }
    // The PCM of zemplay's WAV rendering at `rate`: what a lossless format holds.
    std::vector<uint8_t> reference_pcm(unsigned rate) {
        EXPECT_EQ(sh(std::string("'") + ZEMPLAY_BINARY + "' -l " + seconds + " -r " + std::to_string(rate) +
                     " reference.wav >/dev/null 2>&1"),
                  0);
        std::vector<uint8_t> wav = test::read_file(dir.file("reference.wav"));
        EXPECT_GT(wav.size(), 44u);
        return wav.size() > 44 ? std::vector<uint8_t>(wav.begin() + 44, wav.end()) : std::vector<uint8_t>();
    }
    test::TempDir dir;
};

// A decoder's command line: IN is replaced by its input ("-" for the pipe),
// OUT by the raw 16-bit little-endian file it writes.
struct Decoding {
    const char* format;    // for --format, and the regular file's extension
    unsigned rate;         // the rendering's rate
    bool lossless;         // decodes to exactly our frames
    const char* program;   // the decoder, which must be installed
    const char* command;   // with IN and OUT
};

std::string filled(std::string command, const std::string& in, const std::string& out) {
    command.replace(command.find("IN"), 2, in);
    command.replace(command.find("OUT"), 3, out);
    return command;
}

const Decoding decodings[] = {
    {"flac", 44100, true, "flac", "flac -d -s --force-raw-format --endian=little --sign=signed -o OUT IN"},
    {"flac", 44100, true, "sox", "sox -t flac IN -t raw -e signed-integer -b 16 -L OUT"},
    {"wav", 44100, true, "sox", "sox -t wav IN -t raw -e signed-integer -b 16 -L OUT"},
    {"mp3", 44100, false, "mpg123", "mpg123 -q -s IN >OUT"},
    {"ogg", 44100, false, "oggdec", "oggdec -Q -R -o OUT IN"},
    {"opus", 48000, false, "opusdec", "opusdec --quiet --rate 48000 IN OUT"},
};

TEST_F(PipeFormats, EachFormatDecodesFromAPipeToOurFramesOrTheFilesLength) {
    for (const Decoding& d : decodings) ZEMPLAY_REQUIRE_PROGRAM(d.program);
    for (const Decoding& d : decodings) {
        SCOPED_TRACE(std::string(d.format) + " through " + d.program);
        const std::string args = "-r " + std::to_string(d.rate) + " --format " + d.format + " -";
        ASSERT_EQ(sh(zemplay_into_pipe(args) + filled(d.command, "-", "piped.raw")), 0) << text("err");
        EXPECT_EQ(text("status"), "0\n") << text("err");
        EXPECT_EQ(text("err").find("zemplay:"), std::string::npos) << text("err");
        const std::vector<uint8_t> piped = test::read_file(dir.file("piped.raw"));
        const std::vector<uint8_t> reference = reference_pcm(d.rate);
        if (d.lossless) {
            EXPECT_EQ(piped.size(), reference.size());
            EXPECT_TRUE(piped == reference) << "a lossless format gives back exactly the samples";
            continue;
        }
        const std::string file = std::string("file.") + d.format;
        ASSERT_EQ(sh(std::string("'") + ZEMPLAY_BINARY + "' -l " + seconds + " -r " + std::to_string(d.rate) + " " +
                     file + " >/dev/null 2>&1"),
                  0);
        ASSERT_EQ(sh(filled(d.command, file, "file.raw")), 0);
        const size_t from_file = test::read_file(dir.file("file.raw")).size();
        EXPECT_EQ(piped.size(), from_file) << "the pipe decodes to the length of the regular file";
        EXPECT_EQ(from_file, reference.size()) << "the encoder's delay and padding are in the file";
    }
}

// FLAC and MP3 are encoded whole before they are copied into the pipe, so the
// pipe carries the bytes a regular file holds: STREAMINFO with the length and
// the checksum, MP3's info frame with the delay and padding.
TEST_F(PipeFormats, FlacAndMp3IntoAPipeAreTheBytesOfTheFile) {
    for (const char* format : {"flac", "mp3"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(sh(zemplay_into_pipe(std::string("--format ") + format + " -") + "cat >piped"), 0);
        EXPECT_EQ(text("status"), "0\n") << text("err");
        ASSERT_EQ(sh(std::string("'") + ZEMPLAY_BINARY + "' -l " + seconds + " file." + format + " >/dev/null 2>&1"), 0);
        const std::vector<uint8_t> piped = test::read_file(dir.file("piped"));
        EXPECT_GT(piped.size(), 1000u);
        EXPECT_TRUE(piped == test::read_file(dir.file(std::string("file.") + format)));
    }
}

TEST_F(PipeFormats, HeadersFinishedLastAreRefusedBeforeTheFirstByte) {
    struct Refusal {
        const char* format;
        const char* name;
    };
    for (const Refusal r : {Refusal{"aiff", "AIFF"}, Refusal{"aif", "AIFF"}, Refusal{"w64", "W64"},
                            Refusal{"rf64", "RF64"}}) {
        const std::string line = std::string("zemplay: ") + r.name +
                                 " cannot be written into a pipe (its header is finished last): write it to a "
                                 "file, or use --format wav or flac\n";
        // Standard output, and a pipe named by its path.
        for (const std::string target : {"-", "/dev/stdout"}) {
            SCOPED_TRACE(std::string(r.format) + " to " + target);
            ASSERT_EQ(sh(zemplay_into_pipe(std::string("--format ") + r.format + " " + target) + "cat >piped"), 0);
            EXPECT_EQ(text("status"), "1\n");
            EXPECT_EQ(text("err"), line);
            EXPECT_EQ(test::read_file(dir.file("piped")).size(), 0u) << "not a byte into the pipe";
        }
    }
    // Into a file they are written as before.
    ASSERT_EQ(sh(std::string("'") + ZEMPLAY_BINARY + "' -l 1 out.aiff >/dev/null 2>err"), 0) << text("err");
    EXPECT_GT(test::read_file(dir.file("out.aiff")).size(), 44100u * 4);
}

}  // namespace
}  // namespace zemplay
