// The source zemc prints for a tune image (zemc --decompile), as one value,
// so that the web page shows the same text zemc writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zemplay {

struct DecompiledSource {
    bool ok = false;      // false: the bytes are not a tune image that opens
    std::string text;     // the source, with its two or three comment lines first; empty unless ok
    std::string message;  // the line for the user without the program's name: why it failed, or, when
                          // ok, that the source cannot be compiled back as it is; empty when all is well
};

// Decompiles the image of a file named `file` (which only labels the text).
DecompiledSource decompile_image(const std::vector<uint8_t>& image, const std::string& file);

}  // namespace zemplay
