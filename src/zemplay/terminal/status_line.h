// The status line of the terminal player: one line on standard error, redrawn
// in place, showing what is heard.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zemplay {

// What the line shows, taken at the frame being heard.
struct StatusInfo {
    uint64_t frame = 0;        // frames from the subsong's start
    uint32_t rate = 44100;     // Hz
    bool has_length = false;   // false: the song is stuck and has no length
    uint64_t length = 0;       // frames; see zemplay_player_length
    uint64_t loop_start = 0;   // frames
    int position = 0;          // 0..positions - 1 (shown from 1)
    int positions = 1;
    int row = 0;               // 0..rows - 1 (shown from 1)
    int rows = 64;             // rows of the song's tracks (zemplay_song_rows), 1..64
    int subsong = 0;           // 0..subsongs (shown from 1)
    int subsongs = 0;          // subsongs besides the main song; 0: not shown
    std::string name;          // the tune's; empty: not shown
    int tune = 0, tunes = 0;   // 1..tunes in a list; 0: not shown
    bool paused = false;
    bool muted = false;
    bool clipped = false;      // the player's gain (the volume) clipped a sample of the block heard
    int volume_db = 0;
    std::string message;       // a note such as a source error; empty: none
};

// "1:12.4": minutes, seconds and tenths (rounded down) of `frames` at `rate`.
std::string format_time(uint64_t frames, uint32_t rate);

// The text of the line, at most `width` - 1 characters (the last column is
// left free so that no terminal wraps). Fields, in order: the tune's name and
// its place in a list ("2/14"), the time heard and the song's length
// ("1:12.4 / 2:48.9"; after the first pass the time within the loop and
// "loop N"), a bar of progress through the length, position and row counted
// from 1 with their totals, the subsong ("subsong 1 of 2", for a tune that
// has more than one), "paused", "muted", the volume when not 0 dB (with
// "clip" while it clips), and the message. When the width is short, the bar
// goes first, then the subsong, the name, the loop count, position and row;
// the message is cut last.
std::string format_status(const StatusInfo& info, int width);

// Draws the line on standard error at most ten times a second, and not at
// all while the process is in the background of its terminal. After the
// terminal narrowed, the rows a wrapped earlier line took are cleared.
class StatusLine {
public:
    explicit StatusLine(bool shown) : shown_(shown) {}
    bool shown() const { return shown_; }
    // Redraws when a tenth of a second has passed since the last drawing.
    void update(const StatusInfo& info);
    // Prints `line` on a line of its own above the status line.
    void print_above(const std::string& line);
    // Clears the line, leaving the cursor at its start.
    void erase();

private:
    bool shown_;
    size_t drawn_width_ = 0;  // characters of the line last drawn
    std::chrono::steady_clock::time_point last_drawn_{};
};

}  // namespace zemplay
