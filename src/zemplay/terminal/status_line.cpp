#include "zemplay/terminal/status_line.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "zemplay/terminal/terminal.h"

namespace zemplay {

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100);
constexpr size_t min_bar_width = 12;  // brackets included
constexpr size_t max_bar_width = 32;
constexpr const char* separator = "  ";

struct Field {
    std::string text;
    int drop_rank;  // fields go in rising rank when the width is short; 0: never
};

// The time within the song and the pass through it: after the first pass the
// song plays from its loop start again, and the line counts the passes.
void place_in_song(const StatusInfo& info, uint64_t& in_song, uint64_t& pass) {
    in_song = info.frame;
    pass = 1;
    if (!info.has_length || info.frame < info.length || info.length <= info.loop_start) return;
    const uint64_t loop = info.length - info.loop_start;
    pass = 2 + (info.frame - info.length) / loop;
    in_song = info.loop_start + (info.frame - info.length) % loop;
}

std::string bar(uint64_t in_song, uint64_t length, size_t width) {
    const size_t inner = width - 2;
    const size_t filled = length ? static_cast<size_t>(std::min<uint64_t>(in_song, length) * inner / length) : 0;
    std::string text(1, '[');
    text.append(filled, '#');
    text.append(inner - filled, '-');
    text += ']';
    return text;
}

std::string joined(const std::vector<Field>& fields) {
    std::string line;
    for (const Field& f : fields) {
        if (f.text.empty()) continue;
        if (!line.empty()) line += separator;
        line += f.text;
    }
    return line;
}

}  // namespace

std::string format_time(uint64_t frames, uint32_t rate) {
    const uint64_t tenths = rate ? frames * 10 / rate : 0;
    char text[40];
    std::snprintf(text, sizeof text, "%llu:%02u.%u", static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned>(tenths % 600 / 10), static_cast<unsigned>(tenths % 10));
    return text;
}

std::string format_status(const StatusInfo& info, int width) {
    const size_t room = width > 1 ? static_cast<size_t>(width - 1) : 1;
    uint64_t in_song = 0, pass = 1;
    place_in_song(info, in_song, pass);
    char text[96];
    std::vector<Field> fields;
    fields.push_back({info.name, 2});
    std::snprintf(text, sizeof text, "%d/%d", info.tune, info.tunes);
    fields.push_back({info.tunes > 0 ? std::string(text) : std::string(), 3});
    std::string time = format_time(in_song, info.rate);
    time += " / ";
    time += info.has_length ? format_time(info.length, info.rate) : std::string("-:--.-");
    fields.push_back({time, 0});
    std::snprintf(text, sizeof text, "loop %llu", static_cast<unsigned long long>(pass));
    fields.push_back({pass > 1 ? std::string(text) : std::string(), 3});
    const size_t bar_at = fields.size();
    std::snprintf(text, sizeof text, "pos %d/%d row %d/%d", info.position + 1, info.positions, info.row + 1, info.rows);
    fields.push_back({text, 4});
    std::snprintf(text, sizeof text, "subsong %d of %d", info.subsong + 1, info.subsongs + 1);
    fields.push_back({info.subsongs > 0 ? std::string(text) : std::string(), 1});
    fields.push_back({info.paused ? "paused" : "", 0});
    fields.push_back({info.muted ? "muted" : "", 0});
    if (info.volume_db != 0 || info.clipped) {
        std::snprintf(text, sizeof text, "vol %+d dB%s", info.volume_db, info.clipped ? " clip" : "");
        fields.push_back({text, 0});
    }
    const size_t message_at = fields.size();
    fields.push_back({info.message, 0});

    bool dropped = false;
    for (int rank = 1; rank <= 4 && joined(fields).size() > room; ++rank) {
        for (Field& f : fields)
            if (f.drop_rank == rank) f.text.clear();
        dropped = true;
    }
    std::string line = joined(fields);
    if (line.size() > room && !info.message.empty()) {
        // The message is cut to what is left; with no room for it at all it goes.
        const size_t over = line.size() - room;
        std::string& message = fields[message_at].text;
        if (over < message.size()) message.resize(message.size() - over);
        else message.clear();
        line = joined(fields);
    }
    if (line.size() > room) return line.substr(0, room);

    // The bar takes what room is left, up to its widest, when nothing else had to go.
    if (info.has_length && !dropped && line.size() + std::string(separator).size() + min_bar_width <= room) {
        const size_t width_left = room - line.size() - std::string(separator).size();
        fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(bar_at),
                      Field{bar(in_song, info.length, std::min(width_left, max_bar_width)), 0});
        line = joined(fields);
    }
    return line;
}

void StatusLine::update(const StatusInfo& info) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (last_drawn_ != std::chrono::steady_clock::time_point{} && now - last_drawn_ < redraw_interval) return;
    if (!stderr_in_foreground()) return;  // the shell's prompt and commands are there
    last_drawn_ = now;
    const int width = terminal_width();
    const std::string line = format_status(info, width);
    // A line drawn wider than the terminal now is wrapped over rows: up to its first, and clear below.
    const size_t rows_up = width > 0 && drawn_width_ >= static_cast<size_t>(width) ? drawn_width_ / static_cast<size_t>(width) : 0;
    if (rows_up > 0) std::fprintf(stderr, "\x1b[%zuA\r\x1b[J", rows_up);
    // Spaces blank out what a longer line drawn before left behind.
    const size_t blank = drawn_width_ > line.size() && rows_up == 0 ? drawn_width_ - line.size() : 0;
    std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(blank), "");
    if (blank) std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    drawn_width_ = line.size();
}

void StatusLine::print_above(const std::string& line) {
    const size_t blank = drawn_width_ > line.size() ? drawn_width_ - line.size() : 0;
    std::fprintf(stderr, "\r%s%*s\n", line.c_str(), static_cast<int>(blank), "");
    std::fflush(stderr);
    drawn_width_ = 0;
    last_drawn_ = {};  // the status line comes back at once
}

void StatusLine::erase() {
    if (!shown_ || drawn_width_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_width_), "");
    std::fflush(stderr);
    drawn_width_ = 0;
}

}  // namespace zemplay
