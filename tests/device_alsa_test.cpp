// The device path run as a user runs it, through ALSA without sound hardware:
// an ALSA configuration of the test's own defines PCMs that write the stream
// to a file with a null slave, PCMs that cannot open, and (on Linux) PCMs of
// the tests' own plugin that vanish while playing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "tune_fixture.h"

namespace zemplay {
namespace {

using test::Bytes;
using test::Outcome;

class AlsaDevicePath : public ::testing::Test {
protected:
    void SetUp() override {
        // With this as its whole configuration, ALSA knows no "default" PCM.
        const std::string config =
            "pcm.capture { type file slave.pcm { type null } file \"" + dir.file("capture.raw") + "\" format \"raw\" }\n"
            "pcm.sink { type file slave.pcm { type null } file \"/dev/null\" format \"raw\" }\n"
            "pcm.nocard { type hw card 99 }\n"
#ifdef ZEMPLAY_VANISHING_PCM
            // At 44,100 Hz a block is 882 frames and a period one block.
            "pcm_type.vanishing { lib \"" ZEMPLAY_VANISHING_PCM "\" }\n"
            "pcm.gone_after_3_blocks { type vanishing frames 2646 }\n"
            "pcm.gone_after_10_blocks { type vanishing frames 8820 }\n"
            "pcm.gone_at_period_25 { type vanishing periods 25 }\n"
            "pcm.paced { type vanishing }\n"
            "pcm.counted { type vanishing calls \"" + dir.file("calls.txt") + "\" }\n"
            // Devices that stutter now and then, recording what they play.
            "pcm_type.stuttering { lib \"" ZEMPLAY_VANISHING_PCM "\" }\n" +
            stuttering("underruns", "epipe", "every 9") + stuttering("suspends", "estrpipe", "every 9") +
            stuttering("interrupted", "eintr", "every 7") + stuttering("busy", "eagain", "every 7") +
            stuttering("short_writes", "short", "every 3") +
            stuttering("all_of_them", "epipe short estrpipe eintr short eagain", "every 4") +
            // Devices that keep failing from their 40th write on.
            stuttering("failing_epipe", "epipe", "failing_after 40") +
            stuttering("failing_estrpipe", "estrpipe", "failing_after 40") +
            stuttering("failing_eintr", "eintr", "failing_after 40") +
            stuttering("failing_eagain", "eagain", "failing_after 40")
#endif
            ;
        test::write_file(dir.file("asound.conf"), Bytes(config.begin(), config.end()));
    }

    // A PCM of the stuttering type that captures what it takes.
    std::string stuttering(const std::string& name, const std::string& faults, const std::string& when) const {
        return "pcm." + name + " { type stuttering capture \"" + dir.file("capture.raw") + "\" faults \"" + faults +
               "\" " + when + " }\n";
    }

    // Starts zemplay with `args`, standard output to a file and standard
    // error to `err_fd` (-1: a file).
    pid_t start(const std::vector<std::string>& args, int err_fd = -1) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        // A session of its own: the player never reads keys from the terminal the tests run in.
        setsid();
        setenv("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str(), 1);
        const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = err_fd >= 0 ? err_fd : open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(ZEMPLAY_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZEMPLAY_BINARY, argv.data());
        _exit(127);
    }

    // Waits for the process, killing it when it has not ended in time.
    Outcome finish(pid_t pid, int err_fd = -1, std::chrono::seconds limit = std::chrono::seconds(60)) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "zemplay did not end within " << limit.count() << " s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Outcome o;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = test::read_text(dir.file("out"));
        if (err_fd < 0) o.err = test::read_text(dir.file("err"));
        return o;
    }

    Outcome run(const std::vector<std::string>& args) { return finish(start(args)); }

    // What zemplay prints once the device is open: the listing (the usage
    // lines follow it only when it was run without arguments).
    std::string banner(const std::vector<std::string>& tune_args) {
        std::vector<std::string> args = tune_args;
        args.push_back("--info");
        const Outcome info = run(args);
        EXPECT_EQ(info.status, 0) << info.err;
        // The lengths that end the listing are --info's alone.
        const std::string listing = info.out.substr(0, info.out.find("Length: "));
        return listing;
    }

    Bytes wav_data(const std::vector<std::string>& tune_args, const std::string& seconds) {
        std::vector<std::string> args = tune_args;
        args.insert(args.end(), {"-l", seconds, dir.file("reference.wav")});
        const Outcome o = run(args);
        EXPECT_EQ(o.status, 0) << o.err;
        const Bytes wav = test::read_file(dir.file("reference.wav"));
        return wav.size() < 44 ? Bytes{} : Bytes(wav.begin() + 44, wav.end());
    }

    // The built-in tune at four frames per 1/50 s, whose blocks hold 880 frames, not 882.
    std::string four_frame_tune() {
        test::write_file(dir.file("four.img"), test::builtin_image_at_speed(4));
        return dir.file("four.img");
    }

    test::TempDir dir;
};

// The captured stream is the WAV rendering of the same length, byte for
// byte: every block in order, none skipped or repeated, no stale samples.
TEST_F(AlsaDevicePath, CapturedStreamEqualsTheWavRendering) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-r", "48000"}, {"-t", four_frame_tune()}, {"-t", four_frame_tune(), "-r", "22050"}};
    for (const auto& tune_args : cases) {
        std::string name;
        for (const std::string& a : tune_args) name += a + " ";
        SCOPED_TRACE("arguments: " + name);
        std::vector<std::string> args = {"-d", "capture", "-l", "7.5"};
        args.insert(args.end(), tune_args.begin(), tune_args.end());
        const Outcome o = run(args);
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_EQ(o.out, banner(tune_args));
        EXPECT_EQ(o.err, "");  // not a terminal: no status line
        const Bytes captured = test::read_file(dir.file("capture.raw"));
        const Bytes expected = wav_data(tune_args, "7.5");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(captured.size(), expected.size());
        EXPECT_TRUE(captured == expected) << "the captured stream differs from the WAV data";
    }
}

// Run without arguments, the program plays the built-in tune without end
// after the listing and the usage lines it has always printed.
TEST_F(AlsaDevicePath, BareProgramPrintsTheUsageLines) {
    std::string config = test::read_text(dir.file("asound.conf"));
    config += "pcm.!default { type file slave.pcm { type null } file \"/dev/null\" format \"raw\" }\n";
    test::write_file(dir.file("asound.conf"), Bytes(config.begin(), config.end()));
    const pid_t pid = start({});
    for (int i = 0; i < 500 && test::read_file(dir.file("out")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGTERM);
    const Outcome o = finish(pid);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, banner({}) + "Usage: zemplay [target_wav]\n  Save to <target_wav> otherwise play the tune.\n");
    EXPECT_EQ(o.err, "");
}

// Tunes named as arguments play in turn, each once: the device's stream is
// their renderings (each as long as its song) joined, with no gap; a tune
// that does not open is passed over with one line.
TEST_F(AlsaDevicePath, TunesAsArgumentsPlayInTurn) {
    const std::vector<std::string> names = {"speed4.ext", "classic.kro", "ring16.ext"};
    Bytes expected;
    for (const std::string& name : names) {
        test::write_file(dir.file(name), test::tune_image(name));
        const Outcome r = run({dir.file(name), dir.file(name + ".wav")});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes wav = test::read_file(dir.file(name + ".wav"));
        ASSERT_GT(wav.size(), 44u);
        expected.insert(expected.end(), wav.begin() + 44, wav.end());
    }
    const Outcome o = run({"-d", "capture", dir.file(names[0]), dir.file("missing.kro"), dir.file(names[1]),
                           dir.file(names[2])});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "zemplay: " + dir.file("missing.kro") + ": cannot open it (no such file, or not allowed)\n");
    const Bytes captured = test::read_file(dir.file("capture.raw"));
    EXPECT_EQ(captured.size(), expected.size());
    EXPECT_TRUE(captured == expected) << "the captured stream is not the three renderings joined";
}

// A device that does not open: no listing, exit status 1, and one line on
// standard error that says so and what to do instead; run without
// arguments, the line it has always printed on standard output too.
TEST_F(AlsaDevicePath, DeviceThatDoesNotOpen) {
    const std::vector<std::vector<std::string>> cases = {{}, {"-d", "nosuch"}, {"-d", "nocard"}, {"--device=nosuch", "-q"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "the default device" : args[0]);
        const Outcome o = run(args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, args.empty() ? "Unable to open waveout\n" : "");
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.err.rfind("zemplay: no sound device '", 0), 0u) << o.err;
        EXPECT_NE(o.err.find("-d NAME, or render into a file"), std::string::npos) << o.err;
    }
}

// Ctrl-C or a termination request while playing without end stops at once,
// closes the device and exits with status 0.
TEST_F(AlsaDevicePath, SignalStopsPlayingCleanly) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
        const pid_t pid = start({"-d", "sink"});
        // Sent once the listing shows the device open and the loop running.
        for (int i = 0; i < 500 && test::read_file(dir.file("out")).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(pid, signal_number);
        const Outcome o = finish(pid);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, banner({}));
        EXPECT_EQ(o.err, "");
    }
}

// On a terminal the status line is redrawn in place, at most ten times a
// second; --quiet leaves it out.
TEST_F(AlsaDevicePath, StatusLineOnlyOnATerminal) {
#ifdef ZEMPLAY_VANISHING_PCM
    const char* device = "paced";  // plays in real time, as a sound card does
#else
    const char* device = "capture";
#endif
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        std::vector<std::string> args = {"-d", device, "-l", "3"};
        if (quiet) args.push_back("-q");
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = start(args, terminal);
        close(terminal);
        std::string shown;
        char buffer[4096];
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
        close(master);
        const Outcome o = finish(pid, terminal);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, banner({}));
        if (quiet) {
            EXPECT_EQ(shown, "");
            continue;
        }
        const auto redraws = static_cast<double>(std::count(shown.begin(), shown.end(), '\r'));
        EXPECT_GE(redraws, 2) << shown;
        EXPECT_LE(redraws, elapsed * 10 + 4) << shown;
        EXPECT_NE(shown.find("\r0:00.0 / 2:48.9  [--"), std::string::npos) << shown;
        EXPECT_NE(shown.find("pos 1/"), std::string::npos) << shown;
        EXPECT_NE(shown.find("row 1/64"), std::string::npos) << shown;
        EXPECT_NE(shown.find("subsong 1 of 2"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("tempo"), std::string::npos) << shown;
        EXPECT_EQ(shown.find('\n'), std::string::npos) << "the status line stays on one line";
        // Erased at the end: the last thing shown is blanks between carriage returns.
        ASSERT_GT(shown.size(), 2u);
        const size_t erased = shown.rfind('\r', shown.size() - 2);
        ASSERT_NE(erased, std::string::npos);
        EXPECT_GT(shown.size() - erased, 40u) << shown;
        std::string blanks(1, '\r');
        blanks.append(shown.size() - erased - 2, ' ');
        blanks += '\r';
        EXPECT_EQ(shown.substr(erased), blanks) << shown;
    }
}

#ifdef ZEMPLAY_VANISHING_PCM
// A device that vanishes while playing (alsa-lib answers -ENODEV, which no
// recovery mends): one line on standard error, exit status 1, and no hang,
// whether the failure shows in a write, in asking how much has played, or in
// the wait for a finished period. The listing came first, as ever.
TEST_F(AlsaDevicePath, DeviceThatVanishesWhilePlaying) {
    for (const char* device : {"gone_after_3_blocks", "gone_after_10_blocks", "gone_at_period_25"}) {
        SCOPED_TRACE(device);
        // Each of these is gone within a second of starting; far longer means a hang.
        const Outcome o = finish(start({"-d", device, "-q"}), -1, std::chrono::seconds(15));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "zemplay: the audio device failed: No such device\n");
        EXPECT_EQ(o.out, banner({}));
    }
}

// Underruns, suspends, interrupted and refused writes and writes that take
// only part of the frames: the program mends each and plays on, and the
// frames the device played are the WAV rendering's, none lost or repeated.
TEST_F(AlsaDevicePath, StutteringDevicePlaysEveryFrameOnce) {
    const Bytes expected = wav_data({}, "3");
    ASSERT_FALSE(expected.empty());
    for (const char* device : {"underruns", "suspends", "interrupted", "busy", "short_writes", "all_of_them"}) {
        SCOPED_TRACE(device);
        const Outcome o = finish(start({"-d", device, "-l", "3"}), -1, std::chrono::seconds(30));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, banner({}));
        const Bytes captured = test::read_file(dir.file("capture.raw"));
        EXPECT_EQ(captured.size(), expected.size());
        EXPECT_TRUE(captured == expected) << "the frames played differ from the WAV data";
    }
}

// Playing waits for the device rather than asking it again and again, to
// the last block: the position is asked a few times per period played,
// never thousands (a wait that ends at once, as one does while the last
// blocks play out, would spin). Counted, not timed.
TEST_F(AlsaDevicePath, PlayingWaitsForTheDeviceWithoutSpinning) {
    for (const char* options : {"-l 1", "--start 2:48 --loops 1"}) {
        SCOPED_TRACE(options);
        std::vector<std::string> args = {"-d", "counted", "-q"};
        std::istringstream words(options);
        for (std::string w; words >> w;) args.push_back(w);
        const Outcome o = finish(start(args), -1, std::chrono::seconds(30));
        EXPECT_EQ(o.status, 0) << o.err;
        const Bytes counts = test::read_file(dir.file("calls.txt"));
        std::istringstream read(std::string(counts.begin(), counts.end()));
        uint64_t calls = 0, periods = 0;
        ASSERT_TRUE(read >> calls >> periods) << "the device wrote no counts";
        EXPECT_GE(periods, 30u) << "about a second of sound is about 50 periods";
        EXPECT_LE(calls, 20 * (periods + 10)) << calls << " position queries in " << periods << " periods";
    }
}

// A device whose every write fails, with an error that is mended when it
// comes now and then: the program gives up on it as on a vanished one, with
// one line and exit status 1, and does not hang.
TEST_F(AlsaDevicePath, DeviceThatKeepsFailing) {
    const struct {
        const char* device;
        const char* line;
    } cases[] = {
        {"failing_epipe", "zemplay: the audio device failed: Broken pipe\n"},
        {"failing_estrpipe", "zemplay: the audio device failed: Streams pipe error\n"},
        {"failing_eintr", "zemplay: the audio device failed: Interrupted system call\n"},
        {"failing_eagain", "zemplay: the audio device failed: Resource temporarily unavailable\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const Outcome o = finish(start({"-d", c.device, "-q"}), -1, std::chrono::seconds(15));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, c.line);
        EXPECT_EQ(o.out, banner({}));
    }
}
#endif

}  // namespace
}  // namespace zemplay
