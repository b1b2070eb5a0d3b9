// The terminal player run as a person runs it: in a pseudo-terminal of the
// test's own (the player's controlling terminal, so that /dev/tty is it),
// playing through the tests' ALSA PCM that plays in real time and records
// every frame it plays. The recording is then compared with the stream the
// library renders, frame by frame.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "screen_model.h"
#include "test_util.h"
#include "tune_sources.h"
#include "zemplay/zemplay.h"

namespace zemplay {
namespace {

using Samples = std::vector<int16_t>;  // interleaved stereo
using std::chrono::seconds;

constexpr uint32_t rate = 44100;
constexpr size_t block = 882;  // frames of a block at 44,100 Hz and one engine frame per 1/50 s
constexpr const char* right_arrow = "\x1b[C";
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

size_t frames_of(const Samples& s) { return s.size() / 2; }

// The stream of `subsong` of the tune in `image` (the built-in tune when
// empty), from its first frame.
Samples render(const std::vector<uint8_t>& image, int subsong, size_t frames) {
    size_t length = image.size();
    const unsigned char* bytes = image.empty() ? zemplay_builtin_image(&length) : image.data();
    zemplay_song* song = zemplay_song_open(bytes, length, 2, nullptr);
    zemplay_player* player = zemplay_player_new(song, rate, subsong, nullptr);
    Samples samples(frames * 2);
    EXPECT_EQ(zemplay_player_render(player, samples.data(), frames), frames);
    zemplay_player_free(player);
    zemplay_song_close(song);
    return samples;
}

std::vector<uint8_t> compile(const std::string& source) {
    unsigned char* image = nullptr;
    size_t length = 0;
    EXPECT_EQ(zemplay_compile(source.data(), source.size(), nullptr, &image, &length, nullptr), ZEMPLAY_OK);
    std::vector<uint8_t> bytes(image, image + length);
    zemplay_free(image);
    return bytes;
}

// Frames from `at` on on which the recording and `stream` from `from` on agree.
size_t agreeing_frames(const Samples& recorded, size_t at, const Samples& stream, size_t from) {
    size_t n = 0;
    while (at + n < frames_of(recorded) && from + n < frames_of(stream) && recorded[2 * (at + n)] == stream[2 * (from + n)] &&
           recorded[2 * (at + n) + 1] == stream[2 * (from + n) + 1])
        ++n;
    return n;
}

// One stretch of the recording: `stream` from one of the frames `starts`
// gives for the frame of the recording where the stretch begins.
struct Stretch {
    const Samples* stream;
    std::function<std::vector<size_t>(size_t at)> starts;
};

// Whether the recording from frame `at` on is stretches[i], then stretches[i + 1] and
// so on to the last, which runs to the end of the recording; each change
// comes at a block boundary (the player changes streams between blocks).
// `changes` receives the frames of the recording where the stretches begin.
bool recording_follows(const Samples& recorded, size_t at, const std::vector<Stretch>& stretches, size_t i,
                       std::vector<size_t>& changes) {
    for (const size_t start : stretches[i].starts(at)) {
        const size_t end = at + agreeing_frames(recorded, at, *stretches[i].stream, start);
        const bool last = i + 1 == stretches.size();
        if (end == frames_of(recorded)) {
            if (!last) continue;  // the change never came
            changes.insert(changes.begin(), at);
            return true;
        }
        if (last) continue;
        // Near the end of agreement the next stream may happen to give the same samples for a while.
        for (size_t change = end / block * block; change > at && change + 16 * block >= end; change -= block) {
            if (recording_follows(recorded, change, stretches, i + 1, changes)) {
                changes.insert(changes.begin(), at);
                return true;
            }
        }
    }
    return false;
}

std::vector<size_t> from_start(size_t) { return {0}; }
std::vector<size_t> same_time(size_t at) { return {at}; }

// A seek by `distance` seconds (negative: back) from what was heard: when
// the key came, 0 to 8 blocks rendered at frame `at` were still queued.
std::function<std::vector<size_t>(size_t)> seek_targets(int distance) {
    return [distance](size_t at) {
        std::vector<size_t> targets;
        for (size_t queued = 0; queued <= 8; ++queued) {
            const auto heard = static_cast<int64_t>(at) - static_cast<int64_t>(queued * block);
            const int64_t target = std::max<int64_t>(0, heard + int64_t{distance} * rate);
            targets.push_back(static_cast<size_t>(target));
        }
        return targets;
    };
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The time the status line drawn last shows ("1:12.4 / ..."), or -1.
double heard_seconds(const std::string& shown) {
    size_t end = shown.size();
    while (end > 0) {
        const size_t start = shown.rfind('\r', end - 1);
        const std::string line = shown.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
        unsigned minutes = 0, whole = 0, tenths = 0;
        // The time is the word before " / " (a tune's name and place may come first).
        const size_t slash = line.find(" / ");
        const size_t word = slash == std::string::npos ? 0 : line.rfind(' ', slash - 1);
        const std::string time = line.substr(word == std::string::npos ? 0 : word + 1);
        if (slash != std::string::npos && std::sscanf(time.c_str(), "%u:%u.%u", &minutes, &whole, &tenths) == 3)
            return minutes * 60.0 + whole + tenths / 10.0;
        if (start == std::string::npos) break;
        end = start;
    }
    return -1;
}

// The last status line drawn.
std::string last_status(const std::string& shown) {
    const size_t end = shown.find_last_not_of(" \r");
    if (end == std::string::npos) return "";
    const size_t start = shown.rfind('\r', end);
    return shown.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

enum class Input {
    terminal,  // standard input is the terminal
    null,      // standard input is /dev/null
    pipe,      // standard input is a pipe the test keeps open
    no_terminal,  // a session of its own without a controlling terminal; standard error still a pty
    background,   // the terminal's foreground is another process group until bring_to_foreground
};

struct Outcome {
    int exit_status = -1;  // -1: did not exit
    int signal = 0;        // the signal that ended it, if one did
};

class TerminalPlayer : public ::testing::Test {
protected:
    // One run of the player; a run still going when it goes out of scope is killed.
    struct Run {
        pid_t pid = -1;
        int master = -1;
        int terminal = -1;  // the test's own descriptor of the player's terminal, for its modes
        int stdin_pipe = -1;
        int foreground_pipe = -1;  // Input::background: a byte here gives the player the terminal
        termios before{};
        std::string shown;  // what the player wrote on the terminal

        Run() = default;
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        ~Run() { end(*this); }
    };

    void SetUp() override {
        const std::string config =
            "pcm_type.vanishing { lib \"" ZEMPLAY_VANISHING_PCM "\" }\n"
            "pcm.card { type vanishing capture \"" + played() + "\" }\n"
            "pcm.card_without_pause { type vanishing capture \"" + played() + "\" pause 0 }\n"
            "pcm.gone_after_a_second { type vanishing frames 44100 }\n";
        test::write_file(dir.file("asound.conf"), std::vector<uint8_t>(config.begin(), config.end()));
    }
    std::string played() const { return dir.file("played.raw"); }

    Samples recorded() const {
        const std::vector<uint8_t> bytes = test::read_file(played());
        Samples s(bytes.size() / 4 * 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }

    // Starts zemplay with `args` on a new pseudo-terminal (120 columns),
    // standard output to a file, in the test's folder.
    void start(Run& run, const std::vector<std::string>& args, Input input = Input::terminal) {
        run.master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(run.master, 0);
        ASSERT_EQ(grantpt(run.master), 0);
        ASSERT_EQ(unlockpt(run.master), 0);
        const std::string name = ptsname(run.master);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 120;
        ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &size), 0);
        fcntl(run.master, F_SETFL, fcntl(run.master, F_GETFL) | O_NONBLOCK);
        run.terminal = open(name.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(run.terminal, 0);
        ASSERT_EQ(tcgetattr(run.terminal, &run.before), 0);
        int pipe_ends[2] = {-1, -1};
        if (input == Input::pipe || input == Input::no_terminal) {
            ASSERT_EQ(pipe(pipe_ends), 0);
        }
        int foreground_ends[2] = {-1, -1};
        if (input == Input::background) {
            ASSERT_EQ(pipe(foreground_ends), 0);
        }
        run.pid = fork();
        ASSERT_GE(run.pid, 0);
        if (run.pid == 0) {
            setsid();
            // Opened without O_NOCTTY by a session leader, the terminal becomes the controlling one.
            const int tty = open(name.c_str(), input == Input::no_terminal ? O_RDWR | O_NOCTTY : O_RDWR);
            if (input != Input::no_terminal) ioctl(tty, TIOCSCTTY, 0);
            if (input == Input::background) {
                // As a shell does for a job started with '&': another group
                // (here a helper of the player's session) holds the
                // terminal's foreground, and hands it back to the player's
                // group when the test writes a byte.
                const pid_t player_group = getpgrp();
                const pid_t holder = fork();
                if (holder == 0) {
                    setpgid(0, 0);
                    char byte = 0;
                    if (read(foreground_ends[0], &byte, 1) == 1) tcsetpgrp(tty, player_group);
                    _exit(0);
                }
                setpgid(holder, holder);
                tcsetpgrp(tty, holder);
                close(foreground_ends[0]);
                close(foreground_ends[1]);
            }
            const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = tty;
            if (input == Input::null) in = open("/dev/null", O_RDONLY);
            if (pipe_ends[0] >= 0) in = pipe_ends[0];
            dup2(in, 0);
            dup2(out, 1);
            dup2(tty, 2);
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);  // the crash cases leave no core file
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            setenv("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(ZEMPLAY_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(ZEMPLAY_BINARY, argv.data());
            _exit(127);
        }
        if (pipe_ends[0] >= 0) close(pipe_ends[0]);
        run.stdin_pipe = pipe_ends[1];
        if (foreground_ends[0] >= 0) close(foreground_ends[0]);
        run.foreground_pipe = foreground_ends[1];
    }

    static void bring_to_foreground(Run& run) { ASSERT_EQ(write(run.foreground_pipe, "f", 1), 1); }

    static void pump(Run& run) {
        char buffer[4096];
        for (ssize_t n; (n = read(run.master, buffer, sizeof buffer)) > 0;) run.shown.append(buffer, static_cast<size_t>(n));
    }

    // Waits for `condition`, reading what the player shows meanwhile.
    static bool wait_for(Run& run, const std::function<bool()>& condition, seconds limit = seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            pump(run);
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static bool wait_heard(Run& run, double at_least) {
        return wait_for(run, [&] { return heard_seconds(run.shown) >= at_least; });
    }

    static void send(Run& run, const std::string& keys) {
        ASSERT_EQ(write(run.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    termios modes(const Run& run) const {
        termios now{};
        tcgetattr(run.terminal, &now);
        return now;
    }
    bool raw(const Run& run) const { return (modes(run).c_lflag & (ICANON | ECHO)) == 0; }

    // Waits for the player to end (killing it after `limit`).
    Outcome finish(Run& run, seconds limit = seconds(20)) {
        Outcome outcome;
        int status = 0;
        const bool ended = wait_for(run, [&] { return waitpid(run.pid, &status, WNOHANG) == run.pid; }, limit);
        if (!ended) {
            ADD_FAILURE() << "zemplay did not end within " << limit.count() << " s; it showed: " << run.shown;
            kill(run.pid, SIGKILL);
            waitpid(run.pid, &status, 0);
        }
        run.pid = -1;
        pump(run);
        if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        return outcome;
    }

    static void end(Run& run) {
        if (run.pid > 0) {
            kill(run.pid, SIGKILL);
            waitpid(run.pid, nullptr, 0);
            run.pid = -1;
        }
        for (int* fd : {&run.master, &run.terminal, &run.stdin_pipe, &run.foreground_pipe})
            if (*fd >= 0) close(*fd), *fd = -1;
    }

    // Plays, waits until half a second is heard, sends `keys`, lets another
    // half second be heard, and quits.
    void play_and_press(const std::vector<std::string>& args, const std::string& keys, Input input = Input::terminal) {
        Run run;
        start(run, args, input);
        ASSERT_TRUE(wait_heard(run, 0.5)) << run.shown;
        const double before = heard_seconds(run.shown);
        send(run, keys);
        ASSERT_TRUE(wait_for(run, [&] {
            const double now = heard_seconds(run.shown);
            return now > before + 0.5 || (now >= 0 && now < before);
        })) << run.shown;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        send(run, "q");
        const Outcome o = finish(run);
        EXPECT_EQ(o.exit_status, 0) << run.shown;
        EXPECT_TRUE(same_modes(modes(run), run.before));
        end(run);
    }

    test::TempDir dir;
};

// After an arrow key the recording goes on exactly where a rendering from
// the new time is: the heard time moved by 10 or 60 s, back no further than
// the start. The keys work with standard input a pipe or /dev/null too.
TEST_F(TerminalPlayer, ArrowsSeekExactly) {
    struct Case {
        const char* name;
        std::string keys;
        int distance;
        Input input;
    };
    const Case cases[] = {
        {"right", right_arrow, 10, Input::terminal},
        {"right, application cursor mode, stdin /dev/null", "\x1bOC", 10, Input::null},
        {"up, stdin a pipe", "\x1b[A", 60, Input::pipe},
        {"left, near the start", "\x1b[D", -10, Input::terminal},
        {"down, near the start, stdin a pipe", "\x1b[B", -60, Input::pipe},
        {"three quick rights add up", std::string(right_arrow) + right_arrow + right_arrow, 30, Input::terminal},
    };
    const Samples builtin = render({}, 0, 75 * rate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play_and_press({"-d", "card"}, c.keys, c.input);
        const Samples r = recorded();
        std::vector<size_t> changes;
        EXPECT_TRUE(recording_follows(r, 0, {{&builtin, from_start}, {&builtin, seek_targets(c.distance)}}, 0, changes))
            << frames_of(r) << " frames recorded, agreeing with the start for "
            << agreeing_frames(r, 0, builtin, 0);
    }
}

// While paused, seeks add up and show at once: three rights move the heard
// time by exactly 30 s, and the music goes on from there.
TEST_F(TerminalPlayer, SeeksWhilePausedAddUpAndShow) {
    const Samples builtin = render({}, 0, 75 * rate);
    Run run;
    start(run, {"-d", "card"});
    ASSERT_TRUE(wait_heard(run, 0.5)) << run.shown;
    send(run, "p");
    ASSERT_TRUE(wait_for(run, [&] { return last_status(run.shown).find("paused") != std::string::npos; })) << run.shown;
    const double paused_at = heard_seconds(run.shown);
    for (int i = 0; i < 3; ++i) {
        send(run, right_arrow);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_TRUE(wait_for(run, [&] { return heard_seconds(run.shown) >= paused_at + 29.9; })) << run.shown;
    EXPECT_LT(heard_seconds(run.shown), paused_at + 30.2);
    send(run, " ");
    ASSERT_TRUE(wait_heard(run, paused_at + 30.5)) << run.shown;
    send(run, "q");
    EXPECT_EQ(finish(run).exit_status, 0);
    end(run);
    const Samples r = recorded();
    std::vector<size_t> changes;
    EXPECT_TRUE(recording_follows(r, 0, {{&builtin, from_start}, {&builtin, seek_targets(30)}}, 0, changes))
        << frames_of(r) << " frames recorded";
}

// > and < move in a list of tunes: the recording is the first tune from its
// start, then the second from its start, then the first again.
TEST_F(TerminalPlayer, TuneKeysMoveInTheList) {
    const std::vector<uint8_t> first = compile(test::held_note_source("C-3")), second = compile(test::held_note_source("G-3"));
    test::write_file(dir.file("first.img"), first);
    test::write_file(dir.file("second.img"), second);
    const Samples first_stream = render(first, 0, 20 * rate), second_stream = render(second, 0, 20 * rate);
    Run run;
    start(run, {"-d", "card", "--loops", "0", "first.img", "second.img"});
    ASSERT_TRUE(wait_heard(run, 0.5)) << run.shown;
    EXPECT_NE(last_status(run.shown).find("note  1/2"), std::string::npos) << last_status(run.shown);
    send(run, ">");
    ASSERT_TRUE(wait_for(run, [&] { return last_status(run.shown).find("note  2/2") != std::string::npos; })) << run.shown;
    ASSERT_TRUE(wait_heard(run, 0.5)) << run.shown;
    send(run, "<");
    ASSERT_TRUE(wait_for(run, [&] { return last_status(run.shown).find("note  1/2") != std::string::npos; })) << run.shown;
    ASSERT_TRUE(wait_heard(run, 0.5)) << run.shown;
    send(run, "q");
    EXPECT_EQ(finish(run).exit_status, 0);
    end(run);
    const Samples r = recorded();
    std::vector<size_t> changes;
    EXPECT_TRUE(recording_follows(r, 0, {{&first_stream, from_start}, {&second_stream, from_start}, {&first_stream, from_start}},
                                  0, changes))
        << frames_of(r) << " frames recorded; the first tune's start agrees for " << agreeing_frames(r, 0, first_stream, 0);
}

// Space pauses the device and space goes on: the recording is the stream
// from the start with no frame lost or repeated, and nothing is played while
// paused, on a device that pauses and on one that cannot.
TEST_F(TerminalPlayer, SpacePausesAndResumesWithoutLosingAFrame) {
    const Samples builtin = render({}, 0, 20 * rate);
    for (const char* device : {"card", "card_without_pause"}) {
        SCOPED_TRACE(device);
        Run run;
        start(run, {"-d", device});
        ASSERT_TRUE(wait_heard(run, 0.5)) << run.shown;
        send(run, " ");
        ASSERT_TRUE(wait_for(run, [&] { return last_status(run.shown).find("paused") != std::string::npos; }))
            << run.shown;
        const size_t paused_at = test::read_file(played()).size();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(test::read_file(played()).size(), paused_at) << "the device played on while paused";
        const double heard = heard_seconds(run.shown);
        send(run, " ");
        ASSERT_TRUE(wait_heard(run, heard + 0.5)) << run.shown;
        EXPECT_EQ(last_status(run.shown).find("paused"), std::string::npos);
        send(run, "q");
        EXPECT_EQ(finish(run).exit_status, 0);
        EXPECT_TRUE(same_modes(modes(run), run.before));
        end(run);
        const Samples r = recorded();
        EXPECT_GT(frames_of(r), paused_at / 4 + rate / 4);
        EXPECT_EQ(agreeing_frames(r, 0, builtin, 0), frames_of(r)) << frames_of(r) << " frames recorded";
    }
}

// ] and [ change the subsong: the recording goes on with subsong 1 from its
// start (the built-in tune has subsongs 0 and 1; [ from 0 wraps round to 1).
TEST_F(TerminalPlayer, SubsongKeysStartTheOtherSubsong) {
    const Samples main_song = render({}, 0, 20 * rate);
    const Samples subsong = render({}, 1, 20 * rate);
    for (const char* key : {"]", "["}) {
        SCOPED_TRACE(key);
        play_and_press({"-d", "card"}, key);
        const Samples r = recorded();
        std::vector<size_t> changes;
        EXPECT_TRUE(recording_follows(r, 0, {{&main_song, from_start}, {&subsong, from_start}}, 0, changes))
            << frames_of(r) << " frames recorded";
    }
}

// The status line and the other keys: the volume shows and changes the
// samples by the gain (clipped), h prints one line of help.
TEST_F(TerminalPlayer, VolumeAndHelpShowOnTheTerminal) {
    Run run;
    start(run, {"-d", "card"});
    ASSERT_TRUE(wait_heard(run, 0.3)) << run.shown;
    EXPECT_NE(last_status(run.shown).find(" / 2:48.9  ["), std::string::npos) << last_status(run.shown);
    EXPECT_NE(last_status(run.shown).find("subsong 1 of 2"), std::string::npos);
    send(run, "---h");
    ASSERT_TRUE(wait_for(run, [&] { return last_status(run.shown).find("vol -3 dB") != std::string::npos; }));
    EXPECT_NE(run.shown.find("keys: space/p pause"), std::string::npos);
    ASSERT_TRUE(wait_heard(run, heard_seconds(run.shown) + 0.3));  // blocks at -3 dB are heard
    send(run, "+++");
    ASSERT_TRUE(wait_for(run, [&] { return last_status(run.shown).find("vol") == std::string::npos; }));
    const double heard = heard_seconds(run.shown);
    ASSERT_TRUE(wait_heard(run, heard + 0.3));
    send(run, "q");
    EXPECT_EQ(finish(run).exit_status, 0);
    end(run);
    // The recording is the stream, 3 dB quieter for a while: every sample
    // is the stream's, or the stream's scaled by the gain.
    const Samples r = recorded();
    const Samples builtin = render({}, 0, frames_of(r));
    size_t quieter = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i] == builtin[i]) continue;
        // Keys that came in one read change the volume at once; in several, by steps.
        bool scaled = false;
        for (const int32_t gain : {58409, 52057, 46396})  // -1, -2 and -3 dB
            scaled = scaled || r[i] == static_cast<int16_t>((int32_t{builtin[i]} * gain + 0x8000) >> 16);
        ASSERT_TRUE(scaled) << "sample " << i << ": " << r[i] << " where the stream has " << builtin[i];
        ++quieter;
    }
    EXPECT_GT(quieter, size_t{rate / 10});
}

// Started in the background of its terminal (as with '&'), the player
// plays but draws nothing over the shell and leaves its modes alone; given
// the foreground, it draws its status line and takes keys.
TEST_F(TerminalPlayer, BackgroundJobDrawsNothing) {
    Run run;
    start(run, {"-d", "card"}, Input::background);
    // A second played (a quarter of it each 44,100 bytes of the recording).
    ASSERT_TRUE(wait_for(run, [&] { return test::read_file(played()).size() >= size_t{4} * rate; }));
    pump(run);
    EXPECT_EQ(run.shown, "") << "drawn from the background";
    bring_to_foreground(run);
    ASSERT_TRUE(wait_heard(run, 1.0)) << run.shown;
    EXPECT_NE(last_status(run.shown).find(" / 2:48.9  ["), std::string::npos) << last_status(run.shown);
    // In front now, it takes keys: raw mode, and q ends it.
    ASSERT_TRUE(wait_for(run, [&] { return raw(run); })) << "no raw mode in the foreground";
    send(run, "q");
    EXPECT_EQ(finish(run).exit_status, 0) << last_status(run.shown);
    EXPECT_TRUE(same_modes(modes(run), run.before));
    end(run);
    const Samples r = recorded();
    EXPECT_TRUE(r == render({}, 0, frames_of(r))) << "the background changed what was played";
}

// A rendering that takes a while shows its bar on the terminal, then a
// summary line in its place; into a pipe, standard error stays empty. The
// bar is told by its text, not by how long the rendering took.
TEST_F(TerminalPlayer, LongRenderingShowsItsProgressOnATerminalOnly) {
    Run run;
    start(run, {"--loops", "3", "long.ogg"});
    const Outcome o = finish(run, seconds(240));
    EXPECT_EQ(o.exit_status, 0) << run.shown;
    EXPECT_NE(run.shown.find("long.ogg  [#"), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find(" left"), std::string::npos) << run.shown;
    const size_t summary = run.shown.rfind("long.ogg  7:25.4  ");
    ASSERT_NE(summary, std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find(" MiB  in ", summary), std::string::npos) << run.shown.substr(summary);
    EXPECT_EQ(run.shown.find('[', summary), std::string::npos) << "the bar was drawn after the summary";
    end(run);

    ASSERT_EQ(test::run_command("cd '" + dir.path() + "' && " ZEMPLAY_BINARY " --loops 3 piped.ogg 2>err | cat >out"),
              0);
    EXPECT_EQ(test::read_file(dir.file("err")).size(), size_t{0});
    // The same encoding but for the stream's serial number, which each file draws anew.
    EXPECT_EQ(test::read_file(dir.file("piped.ogg")).size(), test::read_file(dir.file("long.ogg")).size());
}

// Every way out leaves the terminal's modes as they were before the player
// started; raw mode was on while it played.
TEST_F(TerminalPlayer, EveryWayOutRestoresTheTerminal) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void(Run&)> act;
        int exit_status;  // -1: ended by `signal`
        int signal;
        const char* view = nullptr;  // switched to with v before acting; null: the status line
    };
    const Case cases[] = {
        {"the end of --seconds", {"-d", "card", "-l", "1.5"}, [](Run&) {}, 0, 0},
        {"q in the voices view", {"-d", "card"}, [](Run& run) { send(run, "q"); }, 0, 0, "voices"},
        {"Ctrl-C in the voices view", {"-d", "card"}, [](Run& run) { send(run, "\x03"); }, 0, 0, "voices"},
        {"SIGTERM in the pattern view", {"-d", "card"}, [](Run& run) { kill(run.pid, SIGTERM); }, 0, 0, "pattern"},
        {"q in the pattern view", {"-d", "card"}, [](Run& run) { send(run, "q"); }, 0, 0, "pattern"},
        {"SIGSEGV in the pattern view", {"-d", "card"}, [](Run& run) { kill(run.pid, SIGSEGV); }, -1, SIGSEGV, "pattern"},
        {"q", {"-d", "card"}, [](Run& run) { send(run, "q"); }, 0, 0},
        {"Esc", {"-d", "card"}, [](Run& run) { send(run, "\x1b"); }, 0, 0},
        {"Ctrl-C", {"-d", "card"}, [](Run& run) { send(run, "\x03"); }, 0, 0},
        {"SIGTERM", {"-d", "card"}, [](Run& run) { kill(run.pid, SIGTERM); }, 0, 0},
        {"a device that fails", {"-d", "gone_after_a_second"}, [](Run&) {}, 1, 0},
        {"SIGSEGV", {"-d", "card"}, [](Run& run) { kill(run.pid, SIGSEGV); }, -1, SIGSEGV},
        {"SIGABRT", {"-d", "card"}, [](Run& run) { kill(run.pid, SIGABRT); }, -1, SIGABRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run run;
        start(run, c.args);
        ASSERT_TRUE(wait_for(run, [&] { return raw(run) && heard_seconds(run.shown) >= 0; })) << run.shown;
        if (c.view) {
            send(run, c.view == std::string("voices") ? "v" : "vv");
            ASSERT_TRUE(wait_for(run, [&] { return run.shown.find("\x1b[?1049h") != std::string::npos; }));
        }
        c.act(run);
        const Outcome o = finish(run);
        if (sanitized && c.signal == SIGSEGV) {
            // The address sanitizer's own handler, which the player passes the signal on to, reports and ends.
            EXPECT_TRUE(o.signal != 0 || o.exit_status > 0) << run.shown;
        } else {
            EXPECT_EQ(o.exit_status, c.exit_status) << run.shown;
            EXPECT_EQ(o.signal, c.signal);
        }
        EXPECT_TRUE(same_modes(modes(run), run.before)) << "the terminal's modes differ after the player ended";
        // The shell's screen is back, and the cursor shows.
        test::ScreenModel screen(120, 24);
        screen.feed(run.shown);
        EXPECT_EQ(screen.entered, screen.left);
        EXPECT_FALSE(screen.alternate_);
        if (c.view) {
            EXPECT_NE(run.shown.rfind("\x1b[?25h"), std::string::npos);
        }
        end(run);
    }
}

// With -q, or with no controlling terminal, nothing is read: the terminal
// stays in its modes, and q does not stop a 1.5 s play.
TEST_F(TerminalPlayer, NoKeysWithoutATerminalOrWithQuiet) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Input input;
    };
    const Case cases[] = {
        {"-q", {"-q", "-d", "card", "-l", "1.5"}, Input::terminal},
        {"no controlling terminal", {"-d", "card", "-l", "1.5"}, Input::no_terminal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run run;
        start(run, c.args, c.input);
        ASSERT_TRUE(wait_for(run, [&] { return test::read_file(played()).size() >= rate; }));  // a quarter second played
        send(run, "q");
        bool modes_kept = true;
        int status = 0;
        wait_for(run, [&] {
            modes_kept = modes_kept && same_modes(modes(run), run.before);
            return waitpid(run.pid, &status, WNOHANG) == run.pid;
        });
        run.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(modes_kept);
        EXPECT_EQ(test::read_file(played()).size(), size_t{4} * 75 * block) << "q was read";
        end(run);
    }
}

void save_source(const std::string& path, const std::string& text, bool by_rename) {
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    if (!by_rename) return test::write_file(path, bytes);
    test::write_file(path + ".new", bytes);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

// --watch: a note edited while the source plays changes the recording at
// the same song time from the next block on; a broken edit keeps the old
// song playing and shows its first error until a fix, which loads again.
TEST_F(TerminalPlayer, WatchReloadsTheSourceAtTheSameTime) {
    const std::string c3 = test::held_note_source("C-3"), e3 = test::held_note_source("E-3"),
                      broken = test::held_note_source("G-3", "bas"), g3 = test::held_note_source("G-3");
    const size_t frames = 60 * rate;
    const Samples first = render(compile(c3), 0, frames), edited = render(compile(e3), 0, frames),
                  fixed = render(compile(g3), 0, frames);
    const std::string path = dir.file("song.zem");
    for (const bool by_rename : {true, false}) {
        SCOPED_TRACE(by_rename ? "saved by renaming a new file" : "saved in place");
        save_source(path, c3, false);
        Run run;
        start(run, {"--watch", "-t", "song.zem", "-d", "card"});
        ASSERT_TRUE(wait_heard(run, 0.3)) << run.shown;
        // The edit.
        save_source(path, e3, by_rename);
        std::vector<size_t> changes;
        ASSERT_TRUE(wait_for(run, [&] {
            changes.clear();
            const Samples r = recorded();
            return frames_of(r) > 0 &&
                   recording_follows(r, 0, {{&first, from_start}, {&edited, same_time}}, 0, changes) &&
                   frames_of(r) > changes[1] + 4 * block;
        })) << run.shown;
        // The broken edit: its first error shows; the edited song plays on.
        save_source(path, broken, by_rename);
        const std::string error =
            "song.zem:" + std::to_string(test::held_note_instrument_line) + ": error: unknown instrument 'bas'";
        ASSERT_TRUE(wait_for(run, [&] { return last_status(run.shown).find(error) != std::string::npos; }))
            << run.shown;
        const size_t broken_shown_at = frames_of(recorded());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The fix.
        save_source(path, g3, by_rename);
        const size_t fixed_at = frames_of(recorded());
        ASSERT_TRUE(wait_for(run, [&] {
            changes.clear();
            const Samples r = recorded();
            return recording_follows(r, 0, {{&first, from_start}, {&edited, same_time}, {&fixed, same_time}}, 0,
                                     changes) &&
                   frames_of(r) > changes[2] + 4 * block;
        })) << run.shown;
        ASSERT_TRUE(wait_for(run, [&] { return last_status(run.shown).find("bas") == std::string::npos; }));
        send(run, "q");
        EXPECT_EQ(finish(run).exit_status, 0);
        end(run);
        // The edited song played all the while the source was broken.
        EXPECT_LT(changes[1], broken_shown_at);
        EXPECT_GE(changes[2], fixed_at);
    }
}

// --watch on a tune image: a new image saved over it plays on at the same
// time; a file that is no image leaves it playing and says so.
// A reload shows on the status line the warnings the edit brought, and only
// those: a warning already printed, or shown on an earlier reload, is not
// shown again.
TEST_F(TerminalPlayer, WatchShowsTheWarningsAnEditBrings) {
    const std::string clean = test::held_note_source("C-3");
    std::string warned = test::held_note_source("E-3");
    warned.replace(warned.find("  00: E-3 tone"), 14, "  00: E-3 tone C42");  // line 14
    std::string warned_again = warned;
    warned_again.replace(warned_again.find("E-3"), 3, "G-3");
    const std::string path = dir.file("song.zem");
    save_source(path, clean, false);
    Run run;
    start(run, {"--watch", "-t", "song.zem", "-d", "card"});
    ASSERT_TRUE(wait_heard(run, 0.3)) << run.shown;
    save_source(path, warned, true);
    const std::string warning = "song.zem:14: warning: effect C42 does nothing";
    ASSERT_TRUE(wait_for(run, [&] { return last_status(run.shown).find(warning) != std::string::npos; }))
        << run.shown;
    save_source(path, warned_again, true);
    ASSERT_TRUE(wait_for(run, [&] { return last_status(run.shown).find("reloaded") != std::string::npos; }))
        << run.shown;
    send(run, "q");
    EXPECT_EQ(finish(run).exit_status, 0);
    end(run);
}

TEST_F(TerminalPlayer, WatchReloadsImagesToo) {
    const std::vector<uint8_t> first_image = compile(test::held_note_source("D-3")),
                               second_image = compile(test::held_note_source("F-3"));
    const size_t frames = 60 * rate;
    const Samples first = render(first_image, 0, frames), second = render(second_image, 0, frames);
    const std::string path = dir.file("song.img");
    test::write_file(path, first_image);
    Run run;
    start(run, {"-w", "-t", "song.img", "-d", "card"});
    ASSERT_TRUE(wait_heard(run, 0.3)) << run.shown;
    test::write_file(path + ".new", second_image);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    std::vector<size_t> changes;
    ASSERT_TRUE(wait_for(run, [&] {
        changes.clear();
        const Samples r = recorded();
        return frames_of(r) > 0 && recording_follows(r, 0, {{&first, from_start}, {&second, same_time}}, 0, changes) &&
               frames_of(r) > changes[1] + 4 * block;
    })) << run.shown;
    test::write_file(path, {'Z', 'E', 'M', 9});
    ASSERT_TRUE(wait_for(run, [&] { return last_status(run.shown).find("song.img: ") != std::string::npos; }))
        << run.shown;
    const size_t broken_at = frames_of(recorded());
    ASSERT_TRUE(wait_for(run, [&] { return frames_of(recorded()) > broken_at + rate / 4; }));
    send(run, "q");
    EXPECT_EQ(finish(run).exit_status, 0);
    end(run);
    const Samples r = recorded();
    changes.clear();
    EXPECT_TRUE(recording_follows(r, 0, {{&first, from_start}, {&second, same_time}}, 0, changes))
        << "the second image did not play on after the broken file";
}

// The stream of the built-in tune with the voices of `muted` (bit v: voice
// v) muted from its start.
Samples render_muted(uint32_t muted, size_t frames) {
    size_t length = 0;
    const unsigned char* image = zemplay_builtin_image(&length);
    zemplay_song* song = zemplay_song_open(image, length, 2, nullptr);
    zemplay_player* player = zemplay_player_new(song, rate, 0, nullptr);
    for (int v = 0; v < 16; ++v)
        if (muted >> v & 1) zemplay_player_set_voice_mute(player, v, 1);
    Samples samples(frames * 2);
    EXPECT_EQ(zemplay_player_render(player, samples.data(), frames), frames);
    zemplay_player_free(player);
    zemplay_song_close(song);
    return samples;
}

// The views' screen as a terminal of the run's size would show it now.
test::ScreenModel screen_of(const std::string& shown, int width = 120, int height = 24) {
    test::ScreenModel screen(width, height);
    screen.feed(shown);
    return screen;
}

// The voices view of the built-in tune shows its 8 voices as the library
// reports them after one block: instrument number and name, note. Every
// row on the screen comes from the same block, and that block is one the
// tune plays.
TEST_F(TerminalPlayer, VoicesViewShowsTheVoicesOfTheBlockHeard) {
    size_t length = 0;
    const unsigned char* image = zemplay_builtin_image(&length);
    zemplay_song* song = zemplay_song_open(image, length, 2, nullptr);
    zemplay_player* player = zemplay_player_new(song, rate, 0, nullptr);
    ASSERT_EQ(zemplay_song_channels(song), 8);
    // The rows each block of the first 20 s gives, as the view writes them (number, instrument, name, note).
    std::vector<std::vector<std::string>> expected;
    Samples samples(block * 2);
    for (int b = 0; b < 20 * 50; ++b) {
        zemplay_player_render(player, samples.data(), block);
        std::vector<std::string> rows;
        for (int v = 0; v < 8; ++v) {
            zemplay_voice_state st{};
            ASSERT_EQ(zemplay_player_voice_state(player, v, &st), ZEMPLAY_OK);
            char number[8] = "--";
            if (st.instrument) std::snprintf(number, sizeof number, "%2d", st.instrument);
            std::string name = st.instrument ? zemplay_song_instrument_name(song, st.instrument) : "";
            name.resize(20, ' ');
            static const char* const semitones[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
            const std::string note = st.note ? semitones[(st.note - 1) % 12] + std::to_string((st.note - 1) / 12 + 1) : "---";
            char text[96];
            std::snprintf(text, sizeof text, "%3d    %s %s  %-4s", v + 1, number, name.c_str(), note.c_str());
            rows.push_back(text);
        }
        expected.push_back(rows);
    }
    zemplay_player_free(player);
    zemplay_song_close(song);

    Run run;
    start(run, {"-d", "card", "--view", "voices"});
    ASSERT_TRUE(wait_for(run, [&] { return screen_of(run.shown).count("3:4") + screen_of(run.shown).count("2:48.9") > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // a few instruments have started
    send(run, "q");
    EXPECT_EQ(finish(run).exit_status, 0);
    const test::ScreenModel screen = screen_of(run.shown);
    end(run);
    EXPECT_EQ(screen.outside, 0);
    EXPECT_EQ(screen.unknown, 0);
    EXPECT_NE(screen.row(0).find("voice  instrument"), std::string::npos) << screen.row(0);
    EXPECT_NE(screen.row(23).find(" / 2:48.9"), std::string::npos) << "the status line is not at the bottom";
    bool found = false;
    for (const auto& rows : expected) {
        bool all = true;
        for (int v = 0; v < 8; ++v) all = all && screen.row(v + 1).substr(0, rows[v].size()) == rows[v];
        found = found || all;
    }
    std::string shown;
    for (int r = 0; r < 10; ++r) shown += screen.row(r) + "\n";
    EXPECT_TRUE(found) << "no block of the tune gives these voices:\n" << shown;
    EXPECT_EQ(screen.row(9), "") << "a ninth voice";
}

// The pattern view shows the steps of the row heard, exactly as
// zemplay_song_step gives them, highlighted; the heading and the status
// line name the same position and row.
TEST_F(TerminalPlayer, PatternViewHighlightsTheRowHeard) {
    Run run;
    start(run, {"-d", "card", "--view", "pattern"});
    ASSERT_TRUE(wait_for(run, [&] { return screen_of(run.shown).count("position ") > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    send(run, "q");
    EXPECT_EQ(finish(run).exit_status, 0);
    const test::ScreenModel screen = screen_of(run.shown);
    end(run);
    EXPECT_EQ(screen.outside, 0);
    EXPECT_EQ(screen.unknown, 0);
    int position = 0, row = 0, positions = 0;
    ASSERT_EQ(std::sscanf(screen.row(0).c_str(), "position %d/%d  row %d/", &position, &positions, &row), 3) << screen.row(0);
    char status_place[64];
    std::snprintf(status_place, sizeof status_place, "pos %d/%d row %d/64", position, positions, row);
    EXPECT_NE(screen.row(23).find(status_place), std::string::npos) << screen.row(23) << " | " << screen.row(0);
    int highlighted = -1;
    for (int r = 0; r < 24; ++r)
        if (screen.highlighted(r)) {
            EXPECT_EQ(highlighted, -1) << "two rows highlighted";
            highlighted = r;
        }
    ASSERT_GE(highlighted, 0);
    size_t length = 0;
    const unsigned char* image = zemplay_builtin_image(&length);
    zemplay_song* song = zemplay_song_open(image, length, 2, nullptr);
    char text[32];
    std::snprintf(text, sizeof text, "%02d", row - 1);
    std::string expected = text;
    for (int v = 0; v < 7; ++v) {  // the voices 120 columns hold
        zemplay_step step{};
        ASSERT_EQ(zemplay_song_step(song, position - 1, v, row - 1, &step), ZEMPLAY_OK);
        static const char* const semitones[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
        const std::string note =
            step.note ? semitones[(step.note - 1) % 12] + std::to_string((step.note - 1) / 12 + 1) : "---";
        char instrument[8] = "..", first[8] = "...", second[8] = "...";
        if (step.instrument) std::snprintf(instrument, sizeof instrument, "%02d", step.instrument);
        if (step.effect || step.effect_param) std::snprintf(first, sizeof first, "%X%02X", step.effect, step.effect_param);
        if (step.effect2 || step.effect2_param) std::snprintf(second, sizeof second, "%X%02X", step.effect2, step.effect2_param);
        expected += " " + note + " " + instrument + " " + first + " " + second;
    }
    zemplay_song_close(song);
    EXPECT_EQ(screen.row(highlighted), expected);
}

// Mute and solo keys change the device stream from a block on exactly as
// the library's mute does; u brings every voice back; mutes hold across a
// seek.
TEST_F(TerminalPlayer, VoiceKeysMuteTheStreamExactly) {
    const size_t frames = 30 * rate;
    // Of the built-in tune's voices, 3 and 4 alone sound in its first seconds.
    const Samples all = render({}, 0, frames), without_4 = render_muted(1u << 3, frames),
                  only_3 = render_muted(0xFF & ~(1u << 2), frames), only_4 = render_muted(0xFF & ~(1u << 3), frames),
                  without_3 = render_muted(1u << 2, frames);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> presses;  // each after another half second heard
        std::vector<Stretch> stretches;
    };
    const std::vector<Case> cases = {
        {"4 mutes voice 4", {}, {"4"}, {{&all, from_start}, {&without_4, same_time}}},
        {"s then 3 solos voice 3", {}, {"s3"}, {{&all, from_start}, {&only_3, same_time}}},
        {"4, then u unmutes all", {}, {"4", "u"}, {{&all, from_start}, {&without_4, same_time}, {&all, same_time}}},
        {"--solo 3, then s and 4 solo voice 4", {"--solo", "3"}, {"s4"}, {{&only_3, from_start}, {&only_4, same_time}}},
        {"--mute 3 holds across a seek", {"--mute", "3"}, {right_arrow},
         {{&without_3, from_start}, {&without_3, seek_targets(10)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run run;
        std::vector<std::string> args = {"-d", "card"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        start(run, args);
        ASSERT_TRUE(wait_heard(run, 0.5)) << run.shown;
        for (const std::string& keys : c.presses) {
            send(run, keys);
            ASSERT_TRUE(wait_heard(run, heard_seconds(run.shown) + 0.5)) << run.shown;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a seek shows before it is heard
        send(run, "q");
        EXPECT_EQ(finish(run).exit_status, 0);
        end(run);
        const Samples r = recorded();
        std::vector<size_t> changes;
        EXPECT_TRUE(recording_follows(r, 0, c.stretches, 0, changes)) << frames_of(r) << " frames recorded";
    }
}

// A 16-voice tune in 80 x 24: the voices view shows all 16 rows and the
// pattern view a window of whole columns, both within the screen; after
// the terminal narrows (and after } moves the window) nothing is drawn
// outside the smaller screen and no row of the wider drawing is left.
TEST_F(TerminalPlayer, SixteenVoicesAndResizeStayWithinTheScreen) {
    std::string source = "name \"sixteen\"\nchannels 16\nrows 4\n\ninstrument 1 tone \"tone\"\n  volume 64\n  wave 32\n"
                         "  envelope 1 64  1 64  255  1 0\n  00: +0 saw\nend\n\ntrack 1\n  00: C-3 tone\nend\n\npositions\n ";
    for (int v = 0; v < 16; ++v) source += " 1";
    source += "\nend\n";
    test::write_file(dir.file("sixteen.img"), compile(source));
    Run run;
    start(run, {"-d", "card", "--loops", "0", "--view", "voices", "sixteen.img"});
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &size), 0);
    ASSERT_TRUE(wait_for(run, [&] { return screen_of(run.shown, 80, 24).count(" 16     1 tone") == 1; }));
    test::ScreenModel screen = screen_of(run.shown, 80, 24);
    for (int v = 1; v <= 16; ++v) EXPECT_EQ(screen.row(v).substr(0, 3), (v < 10 ? "  " : " ") + std::to_string(v));
    EXPECT_EQ(screen.outside, 0);
    send(run, "v");
    ASSERT_TRUE(wait_for(run, [&] { return screen_of(run.shown, 80, 24).count("voices 1-5 of 16  { } more") == 1; }));
    const size_t before_resize = run.shown.size();
    screen = screen_of(run.shown, 80, 24);
    EXPECT_EQ(screen.outside, 0);
    size.ws_row = 12;
    size.ws_col = 50;
    ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &size), 0);
    kill(run.pid, SIGWINCH);
    send(run, "}");
    ASSERT_TRUE(wait_for(run, [&] { return run.shown.find("voices 2-4 of 16", before_resize) != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    send(run, "q");
    EXPECT_EQ(finish(run).exit_status, 0);
    // Up to the resize on the old size, then the new one.
    screen = screen_of(run.shown.substr(0, before_resize), 80, 24);
    screen.resize(50, 12);
    screen.feed(run.shown.substr(before_resize));
    end(run);
    EXPECT_EQ(screen.outside, 0);
    EXPECT_EQ(screen.unknown, 0);
    EXPECT_EQ(screen.count("position "), 1);
    EXPECT_EQ(screen.count("voices 1-5"), 0) << "a row of the wider drawing is left";
    EXPECT_NE(screen.row(11).find("sixteen"), std::string::npos) << screen.row(11);
    for (int r = 0; r < 12; ++r) EXPECT_LE(screen.row(r).size(), size_t{49});
}

}  // namespace
}  // namespace zemplay
