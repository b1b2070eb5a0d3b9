// A property of zemplay's command line, tried on a few hundred random
// command lines: whatever the options and whatever kind of file each names
// (a tune image, a source, a text file, a folder, a link, a missing file, a
// read-only file, a pipe), the program ends with 0, 1 or 2, leaves every
// file that held a tune as it was (but an image that --export-tune replaced
// with its own), and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "tune_fixture.h"
#include "tune_sources.h"

namespace zemplay {
namespace {

using test::Bytes;

// Reads whatever is written into the pipe at `path` until stopped, so that
// a rendering into it never waits for a reader. Holding the pipe open for
// reading and writing also lets a program open it either way without waiting.
class PipeDrain {
public:
    explicit PipeDrain(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NONBLOCK)) {
        if (fd_ >= 0) thread_ = std::thread([this] { drain(); });
    }
    ~PipeDrain() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    PipeDrain(const PipeDrain&) = delete;
    PipeDrain& operator=(const PipeDrain&) = delete;
    bool is_open() const { return fd_ >= 0; }

private:
    void drain() {
        char buffer[65536];
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 10) > 0 && read(fd_, buffer, sizeof buffer) < 0 && errno != EAGAIN) break;
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The kinds of file an option or the target may name.
const std::vector<std::string> file_kinds = {
    "classic.kro", "song.img", "song.zem", "notes.txt", "folder", "link.kro", "link.wav", "missing.kro",
    "new.wav",     "new.flac", "new.img",  "ro.wav",    "fifo",   "-",        "folder/x.wav",
};

// The options, each with the values it is tried with; "FILE" stands for any of file_kinds.
struct OptionValues {
    const char* option;
    std::vector<std::string> values;  // empty: takes no value
};
const std::vector<OptionValues> option_table = {
    {"-t", {"FILE"}},
    {"--tune=", {"FILE"}},
    {"-s", {"0", "1", "2", "256", "x"}},
    {"-l", {"0.1", "0", ".02", "x", ""}},
    {"--loops", {"1", "0"}},
    {"--fade", {"0.05", "1:00", "x"}},
    {"--start", {"0", "0:01", "1:99", "0.5"}},
    {"-r", {"8000", "192000", "7999", "x"}},
    {"--stereo", {"0", "4", "5"}},
    {"-i", {}},
    {"--json", {}},
    {"--export-tune", {"FILE"}},
    {"--format", {"wav", "flac", "ogg", "mp3", "aiff", "w64", "rf64", "bogus"}},
    {"-d", {"nosuch"}},
    {"-q", {}},
    {"-w", {}},
    {"-h", {}},
    {"-V", {}},
    {"--", {}},
    {"--bogus", {}},
    {"-qi", {}},
    {"", {"FILE"}},  // a target
    {"", {"FILE"}},
};

class CommandLineProperty : public ::testing::Test {
protected:
    void SetUp() override {
        test::TuneRecipe classic;
        classic.classic = true;
        test::write_file(dir.file("classic.kro"), test::build_image(classic));
        test::write_file(dir.file("song.img"), test::build_image(test::TuneRecipe{}));
        const std::string source = test::held_note_source("C-3");
        test::write_file(dir.file("song.zem"), Bytes(source.begin(), source.end()));
        const std::string text = "a plain text file\nof two lines\n";
        test::write_file(dir.file("notes.txt"), Bytes(text.begin(), text.end()));
        std::filesystem::create_directory(dir.file("folder"));
        ASSERT_EQ(symlink("classic.kro", dir.file("link.kro").c_str()), 0);
        ASSERT_EQ(symlink("song.zem", dir.file("link.wav").c_str()), 0);
        ASSERT_EQ(test::run_command("cd '" + dir.path() + "' && '" ZEMPLAY_BINARY "' -l 0.1 ro.wav >/dev/null"), 0);
        ASSERT_EQ(chmod(dir.file("ro.wav").c_str(), 0444), 0);
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        // An ALSA configuration with no device in it: playing fails at once.
        test::write_file(dir.file("asound.conf"), {});
    }

    // Every regular file the library calls a tune (an image or a source), with its bytes; what the runs
    // print is left out.
    std::map<std::string, Bytes> tunes() const {
        std::map<std::string, Bytes> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (!entry.is_regular_file() || entry.is_symlink() || entry.path().filename() == ".err") continue;
            const std::string path = entry.path().string();
            const Bytes bytes = test::read_file(path);
            if (zemplay_identify(bytes.data(), bytes.size(), path.c_str()) != ZEMPLAY_KIND_UNKNOWN) found[path] = bytes;
        }
        return found;
    }

    // Names the writer's temporary files would have.
    std::vector<std::string> temporary_files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            if (entry.path().filename().string().find(".zemplay-") != std::string::npos)
                names.push_back(entry.path().string());
        return names;
    }

    test::TempDir dir;
};

bool is_image(const Bytes& bytes) {
    const zemplay_kind kind = zemplay_identify(bytes.data(), bytes.size(), nullptr);
    return kind == ZEMPLAY_KIND_CLASSIC_IMAGE || kind == ZEMPLAY_KIND_EXTENDED_IMAGE;
}

std::string single_quoted(const std::string& word) {
    std::string quoted = "'";
    quoted += word;
    quoted += '\'';
    return quoted;
}

TEST_F(CommandLineProperty, RandomCommandLinesEndWell) {
    PipeDrain drain(dir.file("fifo"));
    ASSERT_TRUE(drain.is_open());
    std::mt19937 random(20240607);
    auto pick = [&random](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
    constexpr int runs = 300;
    for (int run = 0; run < runs; ++run) {
        // A short length first, so that a rendering is quick; a later -l or --loops may change it.
        std::string args = "-l 0.1";
        const size_t count = pick(6);
        for (size_t i = 0; i < count; ++i) {
            const OptionValues& o = option_table[pick(option_table.size())];
            std::string value;
            if (!o.values.empty()) {
                value = o.values[pick(o.values.size())];
                if (value == "FILE") value = file_kinds[pick(file_kinds.size())];
            }
            // Appended piece by piece: a literal plus a temporary string trips a false g++ 12 alarm.
            const std::string option = o.option;
            args += ' ';
            if (option.empty()) {
                args += single_quoted(value);
            } else if (option.back() == '=') {
                args += single_quoted(option + value);
            } else {
                args += option;
                if (!o.values.empty()) {
                    args += ' ';
                    args += single_quoted(value);
                }
            }
        }
        const std::map<std::string, Bytes> before = tunes();
        // Killed after a while, so that a program that waits for ever fails the run instead of the suite.
        const int status = test::run_command("cd '" + dir.path() + "' && ALSA_CONFIG_PATH='" + dir.file("asound.conf") +
                                             "' exec timeout -s KILL 20 '" ZEMPLAY_BINARY "' " + args +
                                             " </dev/null >/dev/null 2>.err");
        const std::string err = test::read_text(dir.file(".err"));
        EXPECT_TRUE(status == 0 || status == 1 || status == 2) << "zemplay " << args << ": exit " << status << "\n" << err;
        // An export may replace an earlier image with its own; nothing else changes a tune.
        const bool exports = args.find("--export-tune") != std::string::npos;
        const std::map<std::string, Bytes> after = tunes();
        for (const auto& [path, bytes] : before) {
            const auto now = after.find(path);
            const bool kept = now != after.end() && now->second == bytes;
            const bool exported = exports && now != after.end() && is_image(bytes) && is_image(now->second);
            EXPECT_TRUE(kept || exported) << "zemplay " << args << " changed " << path;
        }
        EXPECT_TRUE(temporary_files().empty()) << "zemplay " << args << " left " << temporary_files()[0];
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace zemplay
