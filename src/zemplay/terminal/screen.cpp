#include "zemplay/terminal/screen.h"

#include <cstdio>

#include "zemplay/terminal/terminal.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zemplay {

namespace {

constexpr const char* enter_sequence = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr const char* leave_sequence = "\x1b[?25h\x1b[?1049l";

#ifdef _WIN32
// The console understands the sequences once asked to.
bool console_takes_sequences() {
    const HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(output, &mode)) return false;
    return SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
#endif

}  // namespace

bool Screen::open() {
    if (open_) return true;
#ifdef _WIN32
    if (!console_takes_sequences()) return false;
#endif
    std::fputs(enter_sequence, stderr);
    std::fflush(stderr);
    mark_alternate_screen(true);
    open_ = true;
    drawn_.clear();
    width_ = height_ = 0;
    return true;
}

void Screen::close() {
    if (!open_) return;
    std::fputs(leave_sequence, stderr);
    std::fflush(stderr);
    mark_alternate_screen(false);
    open_ = false;
}

std::string Screen::update(const std::vector<ScreenRow>& rows, int width, int height) {
    std::string out;
    if (width != width_ || height != height_) {
        // The terminal re-wrapped or cut what was there: start from a blank screen.
        out += "\x1b[H\x1b[2J";
        drawn_.clear();
        width_ = width;
        height_ = height;
    }
    // The last column stays free: a character there leaves the cursor
    // waiting to wrap, and some terminals then clear it with the row's end.
    const size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
    const size_t count = height > 0 ? static_cast<size_t>(height) : 0;
    drawn_.resize(count);
    for (size_t r = 0; r < count; ++r) {
        ScreenRow row = r < rows.size() ? rows[r] : ScreenRow{};
        if (row.text.size() > room) row.text.resize(room);
        if (row == drawn_[r]) continue;
        char move[32];
        std::snprintf(move, sizeof move, "\x1b[%zu;1H", r + 1);
        out += move;
        if (row.highlighted) out += "\x1b[7m";
        out += row.text;
        if (row.highlighted) out += "\x1b[m";
        out += "\x1b[K";
        drawn_[r] = row;
    }
    return out;
}

void Screen::draw(const std::vector<ScreenRow>& rows, int width, int height) {
    if (!open_) return;
    if (take_screen_redraw()) drawn_.clear(), width_ = height_ = 0;
    const std::string bytes = update(rows, width, height);
    if (bytes.empty()) return;
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

}  // namespace zemplay
