// The terminal while a tune plays: keys read from the terminal itself (on
// POSIX systems /dev/tty, so that they work while standard input is a pipe;
// on Windows the console's input), with the terminal in raw mode only as
// long as the keys are read, and its modes put back on every way out.
#pragma once

#include <chrono>
#include <vector>

#include "zemplay/terminal/keys.h"

namespace zemplay {

class TerminalKeys {
public:
    TerminalKeys() = default;
    ~TerminalKeys() { close(); }
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // Opens the terminal and switches it to raw mode (no line editing, no
    // echo; Ctrl-C still interrupts). Gives false, changing nothing, when
    // there is no terminal. While this process is not in the terminal's
    // foreground (a player started with '&') the terminal stays the
    // shell's: raw mode comes, and keys are read, once it is (fg). From here
    // until close() a crash signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
    // SIGILL) puts the modes back before the process dies, and Ctrl-Z puts
    // them back while stopped.
    bool open();
    // Puts the terminal's modes back as raw mode found them. Harmless when not open.
    void close();

    // Appends the keys that came, waiting up to `timeout_ms` for the first
    // (0: only what is there already).
    void read(std::vector<Key>& keys, int timeout_ms);

private:
    KeyDecoder decoder_;
    bool open_ = false;
    std::chrono::steady_clock::time_point pending_since_{};
};

// True when standard error is a terminal.
bool stderr_is_terminal();
// False when standard error is a terminal whose foreground is another
// process group (the player was started with '&' or sent there); true otherwise.
bool stderr_in_foreground();
// Columns of the terminal that standard error shows on; 80 when unknown.
int terminal_width();
// The views' alternate screen is up (true) or gone: a crash leaves it, and
// Ctrl-Z leaves it while stopped and enters it again on continuing.
void mark_alternate_screen(bool on);
// True once after the alternate screen was entered again on continuing:
// what it shows is gone.
bool take_screen_redraw();
// Rows of that terminal; 24 when unknown.
int terminal_height();

}  // namespace zemplay
