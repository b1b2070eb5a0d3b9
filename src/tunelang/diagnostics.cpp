#include "tunelang/diagnostics.h"

#include <algorithm>

namespace zemplay {

namespace {

// Messages quote words of the source: control bytes among them are shown as
// \xNN, so that every message stays one line of text (a carriage return or
// a zero byte would cut it).
std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) {
            out += c;
            continue;
        }
        static const char hex[] = "0123456789ABCDEF";
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

}  // namespace

std::vector<std::string> Diagnostics::lines(std::vector<Entry> entries, const char* kind, size_t most) const {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.line < b.line; });
    std::vector<std::string> out;
    for (const Entry& e : entries) {
        if (out.size() == most) {
            out.push_back(file_ + ": too many errors; the first " + std::to_string(most) + " are shown");
            break;
        }
        // Appending piece by piece keeps clear of a false -Wrestrict alarm in g++ 12.
        std::string line = file_;
        if (e.line > 0) {
            line += ':';
            line += std::to_string(e.line);
        }
        line += ": ";
        line += kind;
        line += ": ";
        line += printable(e.text);
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> Diagnostics::error_lines() const { return lines(errors_, "error", max_errors); }

std::vector<std::string> Diagnostics::warning_lines() const { return lines(warnings_, "warning", warnings_.size()); }

}  // namespace zemplay
