// Texts the web modules' entries hand to the page: the caller frees them
// with the module's free.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace zemplay {

// A copy of `text` with its terminating zero, in memory from malloc; null
// for an empty text, or when none could be had.
inline char* copied_text(const std::string& text) {
    if (text.empty()) return nullptr;
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace zemplay
