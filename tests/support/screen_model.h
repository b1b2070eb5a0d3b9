// A tiny terminal of the tests: it takes the sequences the views write
// (the alternate screen, cursor addressing, clearing, reverse video) into a
// grid of a given size, and notes every character that would land outside
// it. A sequence it does not know is a failure of its own.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zemplay::test {

class ScreenModel {
public:
    ScreenModel(int width, int height) { resize(width, height); }

    // The terminal changed size (as a resize does: what is there is kept as far as it fits).
    void resize(int width, int height) {
        width_ = width;
        height_ = height;
        rows_.resize(static_cast<size_t>(height));
        highlighted_.resize(static_cast<size_t>(height));
        for (std::string& r : rows_) r.resize(static_cast<size_t>(width), ' ');
    }

    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\x1b') {
                i = sequence(bytes, i);
                continue;
            }
            if (c == '\r') { column_ = 0; continue; }
            if (c == '\n') { ++row_; continue; }
            if (!alternate_) continue;  // the normal screen's line is not modelled
            if (row_ < 0 || row_ >= height_ || column_ >= width_) {
                ++outside;
            } else {
                rows_[static_cast<size_t>(row_)][static_cast<size_t>(column_)] = c;
                if (column_ == 0) highlighted_[static_cast<size_t>(row_)] = reverse_;
            }
            ++column_;
        }
    }

    // Row `r` without its trailing blanks.
    std::string row(int r) const {
        std::string text = rows_[static_cast<size_t>(r)];
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    bool highlighted(int r) const { return highlighted_[static_cast<size_t>(r)]; }
    int height() const { return height_; }
    // The rows that contain `text`.
    int count(const std::string& text) const {
        int n = 0;
        for (const std::string& r : rows_) n += r.find(text) != std::string::npos;
        return n;
    }

    int outside = 0;        // characters written past the grid
    int unknown = 0;        // sequences this model does not know
    bool alternate_ = false;  // the alternate screen is up
    int entered = 0, left = 0;  // times it went up and down

private:
    size_t sequence(const std::string& b, size_t at) {
        if (at + 1 >= b.size() || b[at + 1] != '[') return ++unknown, at;
        size_t end = at + 2;
        while (end < b.size() && !(b[end] >= 0x40 && b[end] <= 0x7E)) ++end;
        if (end >= b.size()) return ++unknown, b.size();
        const std::string params = b.substr(at + 2, end - at - 2);
        const char final_byte = b[end];
        if (params == "?1049" && (final_byte == 'h' || final_byte == 'l')) {
            alternate_ = final_byte == 'h';
            (alternate_ ? entered : left) += 1;
        } else if (params == "?25" && (final_byte == 'h' || final_byte == 'l')) {
        } else if (final_byte == 'H') {
            int r = 1, c = 1;
            if (!params.empty() && std::sscanf(params.c_str(), "%d;%d", &r, &c) < 1) ++unknown;
            row_ = r - 1;
            column_ = c - 1;
        } else if (final_byte == 'J' && params == "2") {
            for (size_t r = 0; r < rows_.size(); ++r) rows_[r].assign(static_cast<size_t>(width_), ' '), highlighted_[r] = false;
        } else if (final_byte == 'K' && params.empty()) {
            if (row_ >= 0 && row_ < height_ && column_ < width_)
                rows_[static_cast<size_t>(row_)].replace(static_cast<size_t>(column_), std::string::npos,
                                                         static_cast<size_t>(width_ - column_), ' ');
            if (column_ == 0 && row_ >= 0 && row_ < height_) highlighted_[static_cast<size_t>(row_)] = false;
        } else if (final_byte == 'm') {
            reverse_ = params == "7";
        } else if (final_byte == 'A' || (final_byte == 'J' && params.empty())) {
            // The status line's own moves on the normal screen.
            if (alternate_) ++unknown;
        } else {
            ++unknown;
        }
        return end;
    }

    int width_ = 0, height_ = 0;
    int row_ = 0, column_ = 0;
    bool reverse_ = false;
    std::vector<std::string> rows_;
    std::vector<bool> highlighted_;
};

}  // namespace zemplay::test
