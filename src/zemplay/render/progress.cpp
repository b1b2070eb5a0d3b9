/*
 * Counts the rendered frames and shows them as one status line on standard error. advance adds
 * frames and, on a terminal, calls draw, which takes a snapshot, has format_progress lay it out
 * for the terminal's width and overwrites the line before. print_above and finish erase that line
 * first, so that other output does not mix with it. The writing is done under drawing_: draw and
 * erase expect their caller to hold it, and drawn_width_ tells them how much there is to blank.
 */
#include "zemplay/render/progress.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "zemplay/terminal/status_line.h"
#include "zemplay/terminal/terminal.h"

namespace zemplay {

namespace {

constexpr auto shown_after = std::chrono::seconds(1);         // a shorter rendering shows nothing
constexpr auto redraw_interval = std::chrono::milliseconds(100);
constexpr size_t widest_bar = 30;  // characters between the brackets
constexpr size_t narrowest_bar = 10;

// "0:08", "12:34": whole minutes and seconds, rounded up, of a time left.
std::string minutes_seconds(double seconds) {
    // 59.2 becomes 60 and so "1:00"; a negative time counts as 0.
    const auto whole = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::string bar(uint64_t done, uint64_t total, size_t width) {
    // The division rounds down, so the bar is full only once done reaches total: 1 of 3 at width
    // 30 fills 10. The minimum keeps the fill inside the brackets.
    const size_t filled = total == 0 ? 0 : static_cast<size_t>(std::min<uint64_t>(done, total) * width / total);
    std::string text(width + 2, '-');
    text.front() = '[';
    text.back() = ']';
    std::fill_n(text.begin() + 1, filled, '#');
    return text;
}

}  // namespace

std::string size_text(uint64_t bytes) {
    char text[32];
    if (bytes >= 1024 * 1024) std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    else std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    return text;
}

std::string format_progress(const ProgressInfo& info, int width) {
    // One column stays free, as a line that fills the last one may wrap, and "\r" would then
    // return to the wrong row.
    const size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
    std::string head = info.name;
    if (info.tunes > 0) head += "  " + std::to_string(info.tunes_done) + "/" + std::to_string(info.tunes);
    std::string tail = "  " + format_time(info.done, info.rate) + " / " + format_time(info.total, info.rate);
    if (info.done > 0 && info.seconds > 0) {
        // Seconds of sound per second of work: 441,000 frames at 44,100 in 2 s give 10 / 2 = 5.0x,
        // and 882,000 frames left are 20 s of sound, so "0:04 left".
        const double speed = static_cast<double>(info.done) / info.rate / info.seconds;
        char text[32];
        std::snprintf(text, sizeof text, "  %.1fx", speed);
        tail += text;
        const uint64_t left = info.total > info.done ? info.total - info.done : 0;
        tail += "  " + minutes_seconds(static_cast<double>(left) / info.rate / speed) + " left";
    }
    // The bar takes the room left, up to its widest; without room for its
    // narrowest it goes, and then the name.
    const size_t fixed = tail.size() + 2 + 2;  // the two spaces before the bar and its brackets
    // With a head of 10 and a tail of 30 characters, width 80 leaves 79 - 10 - 34 = 35 and the bar
    // stops at 30; below width 55 there is no bar.
    std::string line;
    if (head.size() + fixed + narrowest_bar <= room)
        line = head + "  " + bar(info.done, info.total, std::min(widest_bar, room - head.size() - fixed)) + tail;
    else if (head.size() + tail.size() <= room)
        line = head + tail;
    else
        line = tail.substr(2, room);
    return line;
}

RenderProgress::RenderProgress(std::string name, uint32_t rate, uint64_t total, int tunes)
    : name_(std::move(name)), rate_(rate), tunes_(tunes), terminal_(stderr_is_terminal()),
      started_(std::chrono::steady_clock::now()), total_(total) {}

void RenderProgress::add_length(uint64_t frames) {
    total_ += frames;
    ++opened_;
}

void RenderProgress::advance(uint64_t frames) {
    done_ += frames;
    if (!terminal_) return;
    // A rendering thread does not wait for the terminal: when another holds the lock this drawing
    // is skipped, while the frames are already counted.
    const std::unique_lock lock(drawing_, std::try_to_lock);
    if (lock.owns_lock()) draw();
}

void RenderProgress::tune_done() { ++tunes_done_; }

void RenderProgress::print_above(std::FILE* stream, const std::string& line) {
    const std::lock_guard lock(drawing_);
    erase();
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
    last_drawn_ = {};  // the bar comes back at the next advance
}

void RenderProgress::finish(bool written, uint64_t bytes) {
    const std::lock_guard lock(drawing_);
    erase();
    // The summary follows only a bar that was drawn at least once, so a short rendering stays
    // silent.
    if (!shown_ || !written) return;
    const ProgressInfo info = snapshot();
    std::string line = name_ + "  " + format_time(info.done, rate_);
    if (bytes > 0) line += "  " + size_text(bytes);
    char taken[48];
    std::snprintf(taken, sizeof taken, "  in %.1f s", info.seconds);
    std::fprintf(stderr, "%s%s\n", line.c_str(), taken);
    std::fflush(stderr);
}

ProgressInfo RenderProgress::snapshot() const {
    ProgressInfo info;
    info.name = name_;
    info.done = done_;
    info.total = total_;
    info.rate = rate_;
    info.tunes = tunes_;
    info.tunes_done = tunes_done_;
    // Tunes of a set not opened yet are taken to be as long as those opened.
    const int opened = opened_;
    // With 4 of 10 tunes opened and 400 frames between them, the total is taken as 1,000.
    if (tunes_ > 0 && opened > 0 && opened < tunes_) info.total = info.total * static_cast<uint64_t>(tunes_) / static_cast<uint64_t>(opened);
    info.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    return info;
}

void RenderProgress::draw() {
    const auto now = std::chrono::steady_clock::now();
    if (now - started_ < shown_after || now - last_drawn_ < redraw_interval) return;
    if (!stderr_in_foreground()) return;  // the shell's prompt and commands are there
    last_drawn_ = now;
    const std::string line = format_progress(snapshot(), terminal_width());
    // A shorter line leaves the end of the longer one standing: from 60 to 55 characters, 5 spaces
    // cover it, and the line is printed again to bring the cursor back to its end.
    const size_t blank = drawn_width_ > line.size() ? drawn_width_ - line.size() : 0;
    std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(blank), "");
    if (blank) std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn_width_ = line.size();
    shown_ = true;
}

void RenderProgress::erase() {
    if (drawn_width_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_width_), "");
    std::fflush(stderr);
    // Nothing is left to blank, so another erase does nothing until draw has run again.
    drawn_width_ = 0;
}

}  // namespace zemplay
