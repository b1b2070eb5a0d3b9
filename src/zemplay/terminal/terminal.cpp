#include "zemplay/terminal/terminal.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zemplay {

namespace {

// A lone ESC is the Esc key once this long has passed without the rest of a sequence.
constexpr auto escape_wait = std::chrono::milliseconds(50);

#ifdef _WIN32

HANDLE console_input = INVALID_HANDLE_VALUE;
DWORD saved_console_mode = 0;

bool open_console() {
    console_input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (console_input == INVALID_HANDLE_VALUE) return false;
    if (!GetConsoleMode(console_input, &saved_console_mode) ||
        !SetConsoleMode(console_input, (saved_console_mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                                           ENABLE_PROCESSED_INPUT)) {
        CloseHandle(console_input);
        console_input = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

void close_console() {
    SetConsoleMode(console_input, saved_console_mode);
    CloseHandle(console_input);
    console_input = INVALID_HANDLE_VALUE;
}

// The console gives keys as records, arrows by their virtual key code.
void read_console(KeyDecoder& decoder, std::vector<Key>& keys, int timeout_ms) {
    if (WaitForSingleObject(console_input, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) return;
    DWORD waiting = 0;
    while (GetNumberOfConsoleInputEvents(console_input, &waiting) && waiting > 0) {
        INPUT_RECORD records[16];
        DWORD got = 0;
        if (!ReadConsoleInputA(console_input, records, 16, &got)) return;
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
            switch (records[i].Event.KeyEvent.wVirtualKeyCode) {
            case VK_LEFT: keys.push_back(KeyCommand::back); break;
            case VK_RIGHT: keys.push_back(KeyCommand::forward); break;
            case VK_DOWN: keys.push_back(KeyCommand::back_far); break;
            case VK_UP: keys.push_back(KeyCommand::forward_far); break;
            case VK_ESCAPE: keys.push_back(KeyCommand::quit); break;
            default: {
                const char c = records[i].Event.KeyEvent.uChar.AsciiChar;
                if (c != 0x1B) decoder.feed(&c, 1, keys);
            }
            }
        }
    }
}

#else

// What the signal handlers need: plain globals, set before the handlers are installed.
int tty_fd = -1;
struct termios saved_modes {};
struct termios raw_modes {};
volatile sig_atomic_t modes_changed = 0;  // the terminal is in raw_modes now: put saved_modes back on the way out
volatile sig_atomic_t tty_lost = 0;  // reading failed: the terminal hung up
volatile sig_atomic_t alternate_screen = 0;  // the views' screen is up: leave it on the way out
volatile sig_atomic_t screen_lost = 0;       // the screen was left while stopped: draw it all again

constexpr char leave_screen[] = "\x1b[?25h\x1b[?1049l";
constexpr char enter_screen[] = "\x1b[?1049h\x1b[?25l";

// Async-signal-safe: write() only.
void write_sequence(const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(STDERR_FILENO, bytes, count);
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int crash_signal_count = sizeof crash_signals / sizeof crash_signals[0];
struct sigaction previous_crash[crash_signal_count];
struct sigaction previous_stop {};
bool stop_handled = false;

bool in_foreground() { return tcgetpgrp(tty_fd) == getpgrp(); }

// Sets the modes even from the background: with SIGTTOU blocked the call
// proceeds instead of stopping the process. Async-signal-safe.
void set_modes(const struct termios& modes) {
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    tcsetattr(tty_fd, TCSANOW, &modes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// A crash: the modes go back, then the signal goes on to what handled it before (the default: death).
extern "C" void restore_after_crash(int signal) {
    if (alternate_screen) write_sequence(leave_screen, sizeof leave_screen - 1);
    alternate_screen = 0;
    if (modes_changed) set_modes(saved_modes);
    modes_changed = 0;
    for (int i = 0; i < crash_signal_count; ++i)
        if (crash_signals[i] == signal) sigaction(signal, &previous_crash[i], nullptr);
    raise(signal);  // SA_NODEFER: delivered at once
}

// Ctrl-Z: the shell gets its terminal back as it was; raw mode returns when
// the player continues in the foreground.
extern "C" void restore_while_stopped(int) {
    const int saved_errno = errno;
    if (alternate_screen) write_sequence(leave_screen, sizeof leave_screen - 1);
    if (modes_changed) set_modes(saved_modes);
    struct sigaction ours {};
    sigaction(SIGTSTP, &previous_stop, &ours);
    sigset_t tstp, previous;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, &previous);
    modes_changed = 0;
    raise(SIGTSTP);  // stops here until SIGCONT
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    // Continued in the foreground: raw mode again now; in the background the
    // terminal stays the shell's until reading finds the player in front.
    if (in_foreground()) {
        modes_changed = 1;
        tcsetattr(tty_fd, TCSANOW, &raw_modes);
    }
    if (alternate_screen) {
        write_sequence(enter_screen, sizeof enter_screen - 1);
        screen_lost = 1;
    }
    errno = saved_errno;
}

void install_handlers() {
    struct sigaction crash {};
    crash.sa_handler = restore_after_crash;
    crash.sa_flags = SA_NODEFER;
    sigemptyset(&crash.sa_mask);
    for (int i = 0; i < crash_signal_count; ++i) sigaction(crash_signals[i], &crash, &previous_crash[i]);
    sigaction(SIGTSTP, nullptr, &previous_stop);
    // A shell without job control ignores Ctrl-Z for its children; that stays so.
    stop_handled = previous_stop.sa_handler != SIG_IGN;
    if (stop_handled) {
        struct sigaction stop {};
        stop.sa_handler = restore_while_stopped;
        stop.sa_flags = SA_RESTART;
        sigemptyset(&stop.sa_mask);
        sigaction(SIGTSTP, &stop, nullptr);
    }
}

void remove_handlers() {
    for (int i = 0; i < crash_signal_count; ++i) sigaction(crash_signals[i], &previous_crash[i], nullptr);
    if (stop_handled) sigaction(SIGTSTP, &previous_stop, nullptr);
    stop_handled = false;
}

void make_raw_modes() {
    raw_modes = saved_modes;
    // Keys arrive one by one and are not shown; ISIG stays, so Ctrl-C still
    // interrupts, and output processing stays, so lines still end properly.
    raw_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    raw_modes.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
    raw_modes.c_cc[VMIN] = 1;
    raw_modes.c_cc[VTIME] = 0;
}

bool open_tty() {
    tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty_fd < 0) return false;
    if (!isatty(tty_fd) || tcgetattr(tty_fd, &saved_modes) != 0) {
        ::close(tty_fd);
        tty_fd = -1;
        return false;
    }
    make_raw_modes();
    tty_lost = 0;
    install_handlers();
    if (!in_foreground()) return true;  // raw mode waits until the shell hands the terminal over
    modes_changed = 1;
    if (tcsetattr(tty_fd, TCSANOW, &raw_modes) != 0) {
        modes_changed = 0;
        remove_handlers();
        ::close(tty_fd);
        tty_fd = -1;
        return false;
    }
    return true;
}

// Brought to the foreground (fg) after starting in the background: the
// terminal goes raw now. Gives false while it cannot.
bool raw_in_foreground() {
    if (modes_changed) return true;
    if (!in_foreground()) return false;
    // The modes the shell gives the job now are the ones to put back, not
    // those of its prompt when the player started.
    if (tcgetattr(tty_fd, &saved_modes) != 0) return false;
    make_raw_modes();
    modes_changed = 1;
    if (tcsetattr(tty_fd, TCSANOW, &raw_modes) != 0) modes_changed = 0;
    return modes_changed != 0;
}

void close_tty() {
    if (modes_changed) set_modes(saved_modes);
    modes_changed = 0;
    remove_handlers();
    ::close(tty_fd);
    tty_fd = -1;
}

void read_tty(KeyDecoder& decoder, std::vector<Key>& keys, int timeout_ms) {
    // In the background a read would stop the process (SIGTTIN).
    if (tty_lost || !in_foreground() || !raw_in_foreground()) {
        if (timeout_ms > 0) poll(nullptr, 0, timeout_ms);
        return;
    }
    pollfd waiting{tty_fd, POLLIN, 0};
    if (poll(&waiting, 1, timeout_ms) <= 0) return;
    char bytes[64];
    const ssize_t n = ::read(tty_fd, bytes, sizeof bytes);
    if (n > 0) decoder.feed(bytes, static_cast<size_t>(n), keys);
    else if (n == 0 || (errno != EAGAIN && errno != EINTR)) tty_lost = 1;
}

#endif

}  // namespace

bool TerminalKeys::open() {
    if (open_) return true;
    decoder_ = KeyDecoder{};
#ifdef _WIN32
    open_ = open_console();
#else
    open_ = open_tty();
#endif
    return open_;
}

void TerminalKeys::close() {
    if (!open_) return;
#ifdef _WIN32
    close_console();
#else
    close_tty();
#endif
    open_ = false;
}

void TerminalKeys::read(std::vector<Key>& keys, int timeout_ms) {
    if (!open_) return;
#ifdef _WIN32
    read_console(decoder_, keys, timeout_ms);
#else
    read_tty(decoder_, keys, timeout_ms);
#endif
    const auto now = std::chrono::steady_clock::now();
    if (!decoder_.pending()) {
        pending_since_ = {};
    } else if (pending_since_ == std::chrono::steady_clock::time_point{}) {
        pending_since_ = now;
    } else if (now - pending_since_ >= escape_wait) {
        decoder_.flush(keys);
        pending_since_ = {};
    }
}

bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

bool stderr_in_foreground() {
#ifdef _WIN32
    return true;
#else
    const pid_t group = tcgetpgrp(fileno(stderr));
    return group < 0 || group == getpgrp();
#endif
}

int terminal_width() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

void mark_alternate_screen(bool on) {
#ifndef _WIN32
    alternate_screen = on ? 1 : 0;
#else
    (void)on;
#endif
}

bool take_screen_redraw() {
#ifndef _WIN32
    if (!screen_lost) return false;
    screen_lost = 0;
    return true;
#else
    return false;
#endif
}

int terminal_height() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Bottom - info.srWindow.Top + 1;
#else
    winsize size{};
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
#endif
    return 24;
}

}  // namespace zemplay
