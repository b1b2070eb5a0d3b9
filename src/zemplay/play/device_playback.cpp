// The device path: open the sound device, show the listing, play.
#include "zemplay/play/device_playback.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include "zemplay/info/listing.h"
#include "zemplay/play/audio_device.h"
#include "zemplay/play/play_session.h"
#include "zemplay/terminal/terminal.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace zemplay {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;

// Set from the signal handler (on Windows, from the console's own thread).
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

extern "C" void request_stop(int) { stop_requested = true; }

// Ctrl-C and a termination request stop the playing, for the device to be
// closed cleanly; the previous handlers come back afterwards.
class StopOnSignal {
public:
    StopOnSignal() {
        stop_requested = false;
#ifdef _WIN32
        previous_int_ = std::signal(SIGINT, request_stop);
        previous_term_ = std::signal(SIGTERM, request_stop);
#else
        // Without SA_RESTART, so that a blocking device call returns at once.
        struct sigaction action {};
        action.sa_handler = request_stop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_int_);
        sigaction(SIGTERM, &action, &previous_term_);
#endif
    }
    ~StopOnSignal() {
#ifdef _WIN32
        std::signal(SIGINT, previous_int_);
        std::signal(SIGTERM, previous_term_);
#else
        sigaction(SIGINT, &previous_int_, nullptr);
        sigaction(SIGTERM, &previous_term_, nullptr);
#endif
    }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

private:
#ifdef _WIN32
    void (*previous_int_)(int);
    void (*previous_term_)(int);
#else
    struct sigaction previous_int_ {};
    struct sigaction previous_term_ {};
#endif
};

void print_banner(const zemplay_song* song, const char* program_name, bool usage_lines) {
    print_listing(song, stdout);
    if (usage_lines) {
        std::printf("Usage: %s [target_wav]\n", program_name);
        std::puts("  Save to <target_wav> otherwise play the tune.");
    }
    std::fflush(stdout);
}

AudioDevice* open_device(const Options& o, uint32_t rate, uint32_t block_frames) {
    AudioDevice* device = open_audio_device(o.device, rate, block_frames);
    if (!device && o.bare) std::puts("Unable to open waveout");  // what the bare program has always said
    return device;
}

int play_session_on(AudioDevice* device, const SessionSetup& setup) {
    const char* failure = nullptr;  // the device keeps the reason after closing
    SessionEnd end = SessionEnd::played;
    {
        StopOnSignal stop_on_signal;
        end = play_session(setup, *device, stop_requested);
        failure = device->failure();
        close_audio_device(device, end != SessionEnd::played);
    }
    if (failure) {
        std::fprintf(stderr, "zemplay: the audio device failed: %s\n", failure);
        return exit_failure;
    }
    return end == SessionEnd::failed ? exit_failure : exit_ok;
}

SessionSetup session_setup(const Options& o) {
    SessionSetup setup;
    setup.options = &o;
    setup.read_keys = !o.quiet;
    setup.show_status = !o.quiet && stderr_is_terminal();
    return setup;
}

}  // namespace

int play_on_device(const zemplay_song* song, zemplay_player* player, const Options& o, const char* program_name) {
    AudioDevice* device =
        open_device(o, zemplay_player_rate(player), static_cast<uint32_t>(zemplay_player_block_frames(player)));
    if (!device) return exit_failure;
    print_banner(song, program_name, o.bare);
    SessionSetup setup = session_setup(o);
    setup.song = song;
    setup.player = player;
    setup.watch_path = o.watch ? o.tune_path : nullptr;
    return play_session_on(device, setup);
}

int play_list_on_device(size_t count, const std::function<bool(size_t, ListedTune&)>& open_tune, const Options& o) {
    // Every tune plays at the same rate; a block is 1/50 s of it (less with a speed multiplier).
    AudioDevice* device = open_device(o, o.rate, o.rate / 50);
    if (!device) return exit_failure;
    SessionSetup setup = session_setup(o);
    setup.tune_count = count;
    setup.open_tune = open_tune;
    setup.repeat = o.repeat;
    return play_session_on(device, setup);
}

}  // namespace zemplay
