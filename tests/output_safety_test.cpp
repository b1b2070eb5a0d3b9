// What the player does to the files it writes: never the tune it reads, and
// a file at the target replaced whole or not at all, also when a write fails
// or a signal ends the rendering.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "test_util.h"
#include "tune_fixture.h"

extern char** environ;

namespace zemplay {
namespace {

using test::Bytes;
using test::Outcome;
using Clock = std::chrono::steady_clock;

// Generous: the waits end as soon as the process gets there, and only a
// stuck process meets them.
constexpr auto patience = std::chrono::seconds(120);
// A rendering far longer than any of the waits before its signal: about
// 3.5 GB of WAV data, which the signal cuts short after a few megabytes.
constexpr const char* long_rendering = "-l 20000 out.wav";

class OutputSafety : public ::testing::Test {
protected:
    // The shell line that runs zemplay with `args` in the temporary folder.
    std::string command(const std::string& args, const std::string& prefix = "") const {
        return prefix + "cd '" + dir.path() + "' && exec '" ZEMPLAY_BINARY "' " + args + " >'" + dir.file(".out") +
               "' 2>'" + dir.file(".err") + "'";
    }
    Outcome run(const std::string& args, const std::string& prefix = "") {
        const int status = test::run_command(command(args, prefix));
        return {status, text(".out"), text(".err")};
    }
    Outcome outcome_of(int status) { return {status, text(".out"), text(".err")}; }

    // Starts zemplay with `args` in the background, with SIGINT, SIGTERM and
    // SIGHUP at their default actions whatever this process does with them.
    pid_t start(const std::string& args, const std::string& prefix = "") {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const std::string line = command(args, prefix);
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(line.c_str()), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environ) != 0) pid = -1;
        posix_spawnattr_destroy(&attributes);
        return pid;
    }

    // Waits for the process to end; a process still there after `patience` is killed and fails the test.
    static int wait_for_exit(pid_t pid) {
        const auto deadline = Clock::now() + patience;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the process did not end";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The names in the folder, without the run's own .out and .err.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != ".out" && name != ".err") names.insert(name);
        }
        return names;
    }

    // The size of the one file in the folder beyond `expected` (the rendering's temporary file).
    std::optional<uintmax_t> stray_file_size(const std::set<std::string>& expected) const {
        for (const std::string& name : entries()) {
            if (expected.count(name)) continue;
            std::error_code error;
            const uintmax_t size = std::filesystem::file_size(dir.file(name), error);
            if (!error) return size;
        }
        return std::nullopt;
    }

    // Whether the process has ended, leaving it for wait_for_exit to collect.
    static bool has_ended(pid_t pid) {
        siginfo_t info {};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
    }

    // Waits until a temporary file has grown to `size` bytes while the process runs.
    bool wait_for_growth(pid_t pid, const std::set<std::string>& expected, uintmax_t size) const {
        const auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            const std::optional<uintmax_t> now = stray_file_size(expected);
            if (now && *now >= size) return true;
            if (has_ended(pid)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::string text(const std::string& name) const {
        return test::read_text(dir.file(name));
    }
    bool is_link(const std::string& name) const {
        struct stat st {};
        return lstat(dir.file(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    unsigned mode_of(const std::string& name) const {
        struct stat st {};
        return stat(dir.file(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    test::TempDir dir;
};

TEST_F(OutputSafety, TheTuneIsNeverTheTarget) {
    const Bytes tune = test::build_image(test::TuneRecipe{});
    test::write_file(dir.file("t.img"), tune);
    ASSERT_EQ(symlink("t.img", dir.file("link.img").c_str()), 0);
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory(dir.file("other"));
    const std::set<std::string> before = {"t.img", "link.img", "sub", "other"};

    struct Case { const char* tune; const char* target; bool refused; };
    const Case cases[] = {
        {"t.img", "t.img", true},
        {"t.img", "link.img", true},
        {"t.img", "sub/../t.img", true},
        {"link.img", "t.img", true},
        {"sub/../t.img", "link.img", true},
        // The same name and the same bytes in another folder: another file.
        {"t.img", "other/t.img", false},
    };
    for (const Case& c : cases) {
        for (const std::string mode : {"-l 1 --format wav ", "--export-tune "}) {
            test::write_file(dir.file("other/t.img"), tune);
            const std::string args = "-t " + std::string(c.tune) + " " + mode + c.target;
            const Outcome o = run(args);
            if (!c.refused) {
                // Not the tune being read: an export replaces it; a rendering refuses it as a file holding a tune.
                if (mode == "--export-tune ") {
                    EXPECT_EQ(o.status, 0) << args << ": " << o.err;
                } else {
                    EXPECT_EQ(o.status, 2) << args;
                    EXPECT_EQ(o.err, "zemplay: " + std::string(c.target) + " is a tune; to play it: zemplay -t " +
                                         c.target + "\n");
                }
                continue;
            }
            EXPECT_EQ(o.status, 2) << args;
            EXPECT_EQ(o.out, "") << args;
            EXPECT_EQ(o.err, "zemplay: " + std::string(c.target) + " is the tune being read; it is not written over\n")
                << args;
            EXPECT_EQ(test::read_file(dir.file("t.img")), tune) << args;
            EXPECT_TRUE(is_link("link.img")) << args;
            EXPECT_EQ(entries(), before) << args;
        }
    }

    // Standard output opened onto the tune, without truncating it.
    const std::string onto_tune = "cd '" + dir.path() + "' && '" ZEMPLAY_BINARY "' -t t.img -l 1 - 1<>t.img 2>.err";
    EXPECT_EQ(test::run_command(onto_tune), 2);
    EXPECT_EQ(text(".err"), "zemplay: - is the tune being read; it is not written over\n");
    EXPECT_EQ(test::read_file(dir.file("t.img")), tune);
}

TEST_F(OutputSafety, AFailedWriteLeavesTheEarlierFileAsItWas) {
    // A file size limit stops the writing part way: 64 KiB of a 1.7 MB
    // rendering, 16 KiB of the built-in tune's 38,976-byte image.
    struct Case { const char* args; const char* limit; };
    const Case cases[] = {{"-l 10 out.wav", "64"}, {"--export-tune out.wav", "16"}};
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const Case& c : cases) {
        for (const bool had_file : {false, true}) {
            std::filesystem::remove(dir.file("out.wav"));
            if (had_file) test::write_file(dir.file("out.wav"), earlier);
            const Outcome o = run(c.args, std::string("trap '' XFSZ; ulimit -f ") + c.limit + "; ");
            const std::string what = std::string(c.args) + (had_file ? " over a file" : "");
            EXPECT_EQ(o.status, 1) << what;
            EXPECT_EQ(o.err, "zemplay: cannot write out.wav: " + std::string(std::strerror(EFBIG)) + "\n") << what;
            if (had_file) {
                EXPECT_EQ(test::read_file(dir.file("out.wav")), earlier) << what;
                EXPECT_EQ(entries(), std::set<std::string>{"out.wav"}) << what;
            } else {
                EXPECT_TRUE(entries().empty()) << what;
            }
        }
    }
}

TEST_F(OutputSafety, ASignalLeavesTheEarlierFileAsItWas) {
    struct Case { int signal; int status; };
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        for (const bool had_file : {false, true}) {
            const std::string what = std::string(strsignal(c.signal)) + (had_file ? " over a file" : "");
            std::filesystem::remove(dir.file("out.wav"));
            if (had_file) test::write_file(dir.file("out.wav"), earlier);
            const std::set<std::string> before = entries();
            const pid_t pid = start(long_rendering);
            ASSERT_GT(pid, 0) << what;
            // Signalled in the middle: once the temporary file holds a megabyte.
            const bool growing = wait_for_growth(pid, before, 1 << 20);
            kill(pid, c.signal);
            const Outcome o = outcome_of(wait_for_exit(pid));
            ASSERT_TRUE(growing) << what << ": no temporary file grew; " << o.err;
            EXPECT_EQ(o.status, c.status) << what;
            EXPECT_EQ(o.out, "Saving to: out.wav\n") << what;
            EXPECT_EQ(o.err, "zemplay: interrupted; out.wav was not written\n") << what;
            if (had_file) {
                EXPECT_EQ(test::read_file(dir.file("out.wav")), earlier) << what;
            }
            EXPECT_EQ(entries(), before) << what;
        }
    }
}

TEST_F(OutputSafety, ASignalIgnoredFromTheStartStaysIgnored) {
    // As under nohup: the hangup does not stop the rendering; an interrupt still does.
    const pid_t pid = start(long_rendering, "trap '' HUP; ");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_growth(pid, {}, 1 << 20));
    const uintmax_t size_at_hangup = *stray_file_size({});
    kill(pid, SIGHUP);
    const bool went_on = wait_for_growth(pid, {}, size_at_hangup + (16 << 20));
    kill(pid, SIGINT);
    const Outcome o = outcome_of(wait_for_exit(pid));
    EXPECT_TRUE(went_on) << o.err;
    EXPECT_EQ(o.status, 130);
    EXPECT_EQ(o.err, "zemplay: interrupted; out.wav was not written\n");
    EXPECT_TRUE(entries().empty());
}

TEST_F(OutputSafety, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
    struct Case { const char* umask; unsigned earlier_mode; unsigned mode; };  // earlier_mode 0: no earlier file
    const Case cases[] = {{"022", 0, 0644}, {"077", 0, 0600}, {"002", 0, 0664}, {"022", 0600, 0600}, {"077", 0664, 0664}};
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("out.wav"));
        if (c.earlier_mode) {
            test::write_file(dir.file("out.wav"), Bytes(3, 0));
            ASSERT_EQ(chmod(dir.file("out.wav").c_str(), c.earlier_mode), 0);
        }
        const Outcome o = run("-l 1 out.wav", std::string("umask ") + c.umask + "; ");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(test::read_file(dir.file("out.wav")).size(), 44u + 50 * 882 * 4) << c.umask;
        EXPECT_EQ(mode_of("out.wav"), c.mode) << "umask " << c.umask << ", earlier mode " << std::oct
                                              << c.earlier_mode;
        EXPECT_EQ(entries(), std::set<std::string>{"out.wav"});
    }
}

TEST_F(OutputSafety, ALinkedTargetReplacesTheFileItPointsAt) {
    std::filesystem::create_directory(dir.file("real"));
    test::write_file(dir.file("real/old.wav"), Bytes(3, 7));
    ASSERT_EQ(symlink("real/old.wav", dir.file("old.wav").c_str()), 0);
    ASSERT_EQ(symlink("real/new.wav", dir.file("dangling.wav").c_str()), 0);
    for (const char* target : {"old.wav", "dangling.wav"}) {
        const Outcome o = run(std::string("-l 1 ") + target);
        ASSERT_EQ(o.status, 0) << target << ": " << o.err;
        EXPECT_TRUE(is_link(target)) << target;
        EXPECT_EQ(test::read_file(dir.file(target)).size(), 44u + 50 * 882 * 4) << target;
    }
    EXPECT_EQ(entries(), (std::set<std::string>{"real", "old.wav", "dangling.wav"}));
    std::set<std::string> in_real;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("real")))
        in_real.insert(entry.path().filename().string());
    EXPECT_EQ(in_real, (std::set<std::string>{"old.wav", "new.wav"}));
}

}  // namespace
}  // namespace zemplay
