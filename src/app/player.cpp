// The device path: open the sound device, show the listing, play.
#include "app/player.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include "app/device/audio_device.h"
#include "app/listing.h"
#include "app/play_loop.h"

#ifdef _WIN32
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace zemplay {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
// Blocks between redraws of the status line: five a second.
constexpr uint64_t status_interval_blocks = 10;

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

bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// One line on a terminal's standard error, redrawn in place.
struct StatusLine {
    bool shown;        // standard error is a terminal and --quiet was not given
    uint32_t subsong;
    int width;         // characters of the last line drawn
};

void draw_status(StatusLine& status, const zemplay_song* song, const zemplay_player* player, uint64_t blocks) {
    const uint64_t seconds = blocks / 50;
    zemplay_state where{};
    zemplay_player_state(player, &where);
    const int width = std::fprintf(stderr, "\r%3llu:%02llu  position %3d/%-3u  row %2d  tempo %2d  subsong %u",
                                   static_cast<unsigned long long>(seconds / 60),
                                   static_cast<unsigned long long>(seconds % 60), where.position,
                                   static_cast<unsigned>(zemplay_song_positions(song)), where.row, where.tempo,
                                   static_cast<unsigned>(status.subsong));
    // Blank out what a longer earlier line left behind.
    if (width > 0 && width < status.width) std::fprintf(stderr, "%*s", status.width - width, "");
    if (width > status.width) status.width = width;
    std::fflush(stderr);
}

void erase_status(const StatusLine& status) {
    if (status.width == 0) return;
    std::fprintf(stderr, "\r%*s\r", status.width - 1, "");
    std::fflush(stderr);
}

void print_banner(const zemplay_song* song, const char* program_name) {
    print_listing(song, stdout);
    std::printf("Usage: %s [target_wav]\n", program_name);
    std::puts("  Save to <target_wav> otherwise play the tune.");
    std::fflush(stdout);
}

// Plays until the length is reached (then lets the queued blocks finish), or
// a stop is requested or the device fails (then stops at once). Gives true
// when the queued sound is to be discarded.
bool play(const zemplay_song* song, zemplay_player* player, AudioDevice& device, StatusLine& status) {
    PlayLoop loop;
    // Until the end the options set (none: until stopped).
    while (zemplay_player_tell(player) < zemplay_player_end(player)) {
        if (stop_requested || !play_block(loop, player, device, stop_requested)) return true;
        if (status.shown && loop.blocks_written % status_interval_blocks == 0)
            draw_status(status, song, player, loop.blocks_written);
    }
    return !drain_blocks(loop, device, stop_requested);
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
    StatusLine status{!o.quiet && stderr_is_terminal(), o.subsong, 0};
    const char* failure = nullptr;  // the device keeps the reason after closing
    {
        StopOnSignal stop_on_signal;
        const bool discard = play(song, player, *device, status);
        failure = device->failure();
        close_audio_device(device, discard);
    }
    erase_status(status);
    if (failure) {
        std::fprintf(stderr, "zemplay: the audio device failed: %s\n", failure);
        return exit_failure;
    }
    return exit_ok;
}

}  // namespace zemplay
