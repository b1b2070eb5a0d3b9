// The progress of a long rendering, as a bar on standard error.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace zemplay {

// "1.2 MiB", "340.0 KiB": a file's size for a person.
std::string size_text(uint64_t bytes);

// What the bar shows at one moment.
struct ProgressInfo {
    std::string name;           // the target, or "3 tunes"
    uint64_t done = 0;          // frames rendered
    uint64_t total = 0;         // frames to render (an estimate while tunes of a set are still opening)
    uint32_t rate = 44100;      // Hz of the frames
    int tunes_done = 0;         // tunes finished, of...
    int tunes = 0;              // ...the tunes of a set; 0: one rendering
    double seconds = 0;         // wall-clock time since the rendering began
};

// The bar's text, at most `width` - 1 characters: the name (and "2/5" for a
// set), a bar, the time rendered over the time to render, the speed as
// times real time ("12.3x") and the time left ("0:08 left"). The speed and
// the time left are left out until something has been rendered. When the
// width is short the bar goes first, then the name.
std::string format_progress(const ProgressInfo& info, int width);

// The bar of one rendering or of a set of renderings: shown on standard
// error when it is a terminal in the foreground, once the rendering has
// taken a second, redrawn at most ten times a second; cleared at the end
// and followed by a summary line (name, length, size, time taken) when it
// was shown. Nothing is printed when standard error is not a terminal.
// advance, add_length and tune_done may be called from any thread; a
// renderer never waits for the drawing.
class RenderProgress {
public:
    // `tunes`: the tunes of a set, whose lengths add_length gives as each
    // opens; 0 for one rendering of `total` frames.
    RenderProgress(std::string name, uint32_t rate, uint64_t total, int tunes = 0);
    RenderProgress(const RenderProgress&) = delete;
    RenderProgress& operator=(const RenderProgress&) = delete;

    void add_length(uint64_t frames);
    void advance(uint64_t frames);
    void tune_done();
    // Prints `line` (with its newline) on `stream`, above the bar.
    void print_above(std::FILE* stream, const std::string& line);
    // Clears the bar; when it was shown and the rendering `written`, prints
    // the summary with the `bytes` written (the size left out when 0).
    void finish(bool written, uint64_t bytes);

private:
    ProgressInfo snapshot() const;
    void draw();  // with drawing_ held
    void erase(); // with drawing_ held

    const std::string name_;
    const uint32_t rate_;
    const int tunes_;
    const bool terminal_;
    const std::chrono::steady_clock::time_point started_;
    std::atomic<uint64_t> done_{0};
    std::atomic<uint64_t> total_;
    std::atomic<int> opened_{0};
    std::atomic<int> tunes_done_{0};
    std::mutex drawing_;
    std::chrono::steady_clock::time_point last_drawn_{};  // with drawing_ held
    size_t drawn_width_ = 0;                               // with drawing_ held
    bool shown_ = false;                                   // with drawing_ held
};

}  // namespace zemplay
