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

void print_banner(const zemplay_song* song, const char* program_name) {
    print_listing(song, stdout);
    std::printf("Usage: %s [target_wav]\n", program_name);
    std::puts("  Save to <target_wav> otherwise play the tune.");
    std::fflush(stdout);
}

}  // namespace

int play_on_device(const zemplay_song* song, zemplay_player* player, const Options& o, const char* program_name) {
    AudioDevice* device = open_audio_device(o.device, zemplay_player_rate(player),
                                            static_cast<uint32_t>(zemplay_player_block_frames(player)));
    if (!device) {
        std::puts("Unable to open waveout");
        return exit_failure;
    }
    print_banner(song, program_name);
    SessionSetup setup;
    setup.song = song;
    setup.player = player;
    setup.options = &o;
    setup.read_keys = !o.quiet;
    setup.show_status = !o.quiet && stderr_is_terminal();
    setup.watch_path = o.watch ? o.tune_path : nullptr;
    const char* failure = nullptr;  // the device keeps the reason after closing
    {
        StopOnSignal stop_on_signal;
        const bool discard = play_session(setup, *device, stop_requested);
        failure = device->failure();
        close_audio_device(device, discard);
    }
    if (failure) {
        std::fprintf(stderr, "zemplay: the audio device failed: %s\n", failure);
        return exit_failure;
    }
    return exit_ok;
}

}  // namespace zemplay
