// The views' screen: the terminal's alternate screen, drawn row by row with
// cursor addressing. Only the rows that changed since the last drawing are
// written, each cut to the terminal's width, so nothing flickers and
// nothing is drawn past the screen's edge; a change of size clears once
// and draws every row again.
#pragma once

#include <string>
#include <vector>

namespace zemplay {

struct ScreenRow {
    std::string text;          // printable ASCII
    bool highlighted = false;  // drawn in reverse video
    bool operator==(const ScreenRow&) const = default;
};

class Screen {
public:
    Screen() = default;
    ~Screen() { close(); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Switches standard error's terminal to the alternate screen and hides
    // the cursor. False when the terminal cannot (a console without
    // terminal sequences).
    bool open();
    // Shows the cursor and goes back to the normal screen, whose text
    // (the shell's) comes back as it was. Harmless when not open.
    void close();
    bool is_open() const { return open_; }
    // Forgets what is on the screen: the next drawing writes every row.
    void invalidate() { drawn_.clear(); }

    // Draws `rows` from the top of a screen of `width` x `height`; rows past
    // the height are left out.
    void draw(const std::vector<ScreenRow>& rows, int width, int height);

    // The bytes that change the screen last drawn into `rows` (exposed for
    // the tests' screen model).
    std::string update(const std::vector<ScreenRow>& rows, int width, int height);

private:
    bool open_ = false;
    int width_ = 0, height_ = 0;
    std::vector<ScreenRow> drawn_;  // as they are on the screen, already cut
};

}  // namespace zemplay
