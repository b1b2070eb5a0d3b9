// Signals that end a rendering early: SIGINT, SIGTERM and SIGHUP (on Windows
// SIGINT, SIGTERM and SIGBREAK). While they are caught, a signal only notes
// itself; the rendering looks between blocks, removes its unfinished file and
// exits with the status a shell expects.
#pragma once

namespace zemplay {

// Installs the handlers and forgets any signal caught before. A signal that
// is ignored when catching starts (as under nohup) stays ignored. One
// catching at a time: the command line renders one output at once.
void start_catching_interrupts();

// Puts back the handlers that were there before start_catching_interrupts.
void stop_catching_interrupts();

// The first signal caught since start_catching_interrupts, or 0. Stays
// readable after stop_catching_interrupts.
int caught_interrupt();

// The exit status after a rendering that `signal` ended: 128 + its number,
// so 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
constexpr int interrupted_exit_status(int signal) { return 128 + signal; }

}  // namespace zemplay
