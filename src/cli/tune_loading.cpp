#include "cli/tune_loading.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "cli/api_owners.h"
#include "zemplay/zemplay.h"

namespace zemplay {

namespace {

// The image formats begin with "KRO" (classic) or "ZEM" (extended); a file
// that begins so, or is cut inside those letters, is an image to the reader
// (which says whether it opens), whatever its name.
bool looks_like_image(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    const size_t n = std::min<size_t>(bytes.size(), 3);
    return std::memcmp(bytes.data(), "KRO", n) == 0 || std::memcmp(bytes.data(), "ZEM", n) == 0;
}

bool named_as_source(const char* path) {
    const size_t length = std::strlen(path);
    if (length < 4) return false;
    std::string extension(path + length - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".zem";
}

// Text of lines: no byte below a space but tabs, line ends and form feeds,
// and a line end somewhere (no source fits on one line).
bool is_text(const std::vector<uint8_t>& bytes) {
    return std::find(bytes.begin(), bytes.end(), '\n') != bytes.end() && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) {
        return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' || b == '\f';
    });
}

}  // namespace

bool is_tune_source(const char* path, const std::vector<uint8_t>& bytes) {
    return !looks_like_image(bytes) && (named_as_source(path) || is_text(bytes));
}

LoadedTune load_tune(const char* path) {
    LoadedTune loaded;
    std::vector<uint8_t> bytes;
    loaded.read = read_tune_file(path, bytes);
    if (loaded.read != FileReadStatus::ok) return loaded;
    if (!is_tune_source(path, bytes)) {
        loaded.image = std::move(bytes);
        return loaded;
    }
    loaded.source = true;
    unsigned char* image = nullptr;
    size_t image_length = 0;
    char* messages = nullptr;
    const zemplay_status status = zemplay_compile(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path,
                                                  &image, &image_length, &messages);
    const OwnedLibraryMemory<unsigned char> owned_image(image);
    const OwnedLibraryMemory<char> owned_messages(messages);
    if (messages) loaded.messages = messages;
    loaded.compiled = status == ZEMPLAY_OK;
    if (loaded.compiled) loaded.image.assign(image, image + image_length);
    else if (status == ZEMPLAY_ERROR_MEMORY) loaded.read = FileReadStatus::out_of_memory;
    return loaded;
}

std::string first_line(const std::string& messages) { return messages.substr(0, messages.find('\n')); }

}  // namespace zemplay
