// Text put together piece by piece.
#pragma once

#include <string>

namespace zemplay {

// Appends the pieces to one string. A literal plus a temporary string
// ("row " + std::to_string(n)) makes g++ 12 raise a false -Wrestrict alarm;
// appending does not.
template <typename... Pieces>
std::string joined(const Pieces&... pieces) {
    std::string out;
    ((out += pieces), ...);
    return out;
}

}  // namespace zemplay
