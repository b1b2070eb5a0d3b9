#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

namespace zemplay {

namespace {

#ifdef _WIN32
constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGBREAK};
using SavedHandler = void (*)(int);
#else
constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP};
using SavedHandler = struct sigaction;
#endif
constexpr int signal_count = sizeof caught_signals / sizeof caught_signals[0];

// Set from the signal handler (on Windows, from the console's own thread).
std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal is noted from a signal handler");

SavedHandler previous[signal_count];
bool installed[signal_count];  // false where the signal was ignored and stays so

extern "C" void note_signal(int signal) {
    int none = 0;
    first_signal.compare_exchange_strong(none, signal);
}

}  // namespace

void start_catching_interrupts() {
    first_signal = 0;
    for (int i = 0; i < signal_count; ++i) {
#ifdef _WIN32
        previous[i] = std::signal(caught_signals[i], note_signal);
        installed[i] = previous[i] != SIG_IGN;
        if (!installed[i]) std::signal(caught_signals[i], SIG_IGN);
#else
        sigaction(caught_signals[i], nullptr, &previous[i]);
        installed[i] = previous[i].sa_handler != SIG_IGN;
        if (!installed[i]) continue;
        // SA_RESTART: a write in progress completes, and the rendering stops
        // at the next block rather than reporting a failed write.
        struct sigaction action {};
        action.sa_handler = note_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(caught_signals[i], &action, nullptr);
#endif
    }
}

void stop_catching_interrupts() {
    for (int i = 0; i < signal_count; ++i) {
        if (!installed[i]) continue;
#ifdef _WIN32
        std::signal(caught_signals[i], previous[i]);
#else
        sigaction(caught_signals[i], &previous[i], nullptr);
#endif
        installed[i] = false;
    }
}

int caught_interrupt() { return first_signal.load(); }

}  // namespace zemplay
