// The lines a compile gives the composer: errors, which stop the image, and
// warnings, which do not. Each is one line, "FILE:LINE: error: TEXT" or
// "FILE:LINE: warning: TEXT", the way C compilers write them, in the order
// of their lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zemplay {

constexpr int max_errors = 20;  // then one line says there are more

class Diagnostics {
public:
    explicit Diagnostics(std::string file_name) : file_(std::move(file_name)) {}

    // `line` 0 names no line: "FILE: error: TEXT".
    void error(int line, const std::string& text) { errors_.push_back({line, text}); }
    void warning(int line, const std::string& text) { warnings_.push_back({line, text}); }
    bool has_errors() const { return !errors_.empty(); }

    // The first max_errors errors by line, then "FILE: too many errors ..." if there are more.
    std::vector<std::string> error_lines() const;
    std::vector<std::string> warning_lines() const;

private:
    struct Entry {
        int line;
        std::string text;
    };
    std::vector<std::string> lines(std::vector<Entry> entries, const char* kind, size_t most) const;

    std::string file_;
    std::vector<Entry> errors_;
    std::vector<Entry> warnings_;
};

}  // namespace zemplay
