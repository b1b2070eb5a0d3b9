/*
 * Turns a path into a tune image in memory and gathers the lines a composer should see. load_tune
 * comes first; the message functions work on its result and give nothing unless a source was
 * compiled.
 */
#include "cli/tune_loading.h"

#include "cli/api_owners.h"
#include "cli/level_check.h"
#include "zemplay/zemplay.h"

namespace zemplay {

bool is_tune_source(const char* path, const std::vector<uint8_t>& bytes) {
    return zemplay_identify(bytes.data(), bytes.size(), path) == ZEMPLAY_KIND_SOURCE;
}

LoadedTune load_tune(const char* path) {
    LoadedTune loaded;
    std::vector<uint8_t> bytes;
    loaded.read = read_tune_file(path, bytes);
    // `compiled` is still true on this return, so callers must look at `read` before it.
    if (loaded.read != FileReadStatus::ok) return loaded;
    if (!is_tune_source(path, bytes)) {
        loaded.image = std::move(bytes);
        return loaded;
    }
    loaded.source = true;
    loaded.gain_line = gain_line_of(std::string(bytes.begin(), bytes.end()));
    unsigned char* image = nullptr;
    size_t image_length = 0;
    char* messages = nullptr;
    const zemplay_status status = zemplay_compile(reinterpret_cast<const char*>(bytes.data()), bytes.size(), path,
                                                  &image, &image_length, &messages);
    const OwnedLibraryMemory<unsigned char> owned_image(image);
    const OwnedLibraryMemory<char> owned_messages(messages);
    if (messages) loaded.messages = messages;
    // Errors in the source leave `read` at ok and clear only `compiled`; running out of memory
    // changes both.
    loaded.compiled = status == ZEMPLAY_OK;
    if (loaded.compiled) loaded.image.assign(image, image + image_length);
    else if (status == ZEMPLAY_ERROR_MEMORY) loaded.read = FileReadStatus::out_of_memory;
    return loaded;
}

std::string level_messages(const char* path, const LoadedTune& loaded) {
    if (!loaded.source || !loaded.compiled) return "";
    std::string text;
    for (const std::string& line : level_lines(path, loaded.image, loaded.gain_line, false).lines) text += line + "\n";
    return text;
}

std::vector<std::string> source_warnings(const char* path, const LoadedTune& loaded) {
    std::vector<std::string> lines;
    if (!loaded.source || !loaded.compiled) return lines;
    // Splits at newlines: "a\nb\n" gives "a" and "b", since start reaches 4, the size, after the
    // second. A last line without a newline is kept too.
    for (size_t start = 0; start < loaded.messages.size();) {
        size_t end = loaded.messages.find('\n', start);
        if (end == std::string::npos) end = loaded.messages.size();
        lines.push_back(loaded.messages.substr(start, end - start));
        start = end + 1;
    }
    // The loop keeps the temporary LevelLines alive to its end, so its strings can be moved out.
    for (std::string& line : level_lines(path, loaded.image, loaded.gain_line, false).lines)
        lines.push_back(std::move(line));
    return lines;
}

// Without a newline, find gives npos and substr returns the whole text.
std::string first_line(const std::string& messages) { return messages.substr(0, messages.find('\n')); }

}  // namespace zemplay
