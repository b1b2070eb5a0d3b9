// The lines `zemc FILE -o IMAGE` prints on standard error for a source (the
// compiler's, then the level check's), for the studio's check worker
// (web/js/check-worker.js) through zemplay-check.wasm (cmake/web.cmake). Not
// part of the library's API: every pointer it hands out is the caller's to
// free with the module's free.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/level_check.h"
#include "tunelang/tune_source.h"
#include "web/copied_text.h"
#include "zemplay/zemplay.h"

namespace {

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

extern "C" {

// Compiles a source (`length` bytes) named `file_name` and checks it as zemc
// does. Returns ZEMPLAY_OK with the image in *image (*image_length bytes),
// or ZEMPLAY_ERROR_SOURCE when the source has errors (no image). *lines gets
// every line zemc prints, each ending in a newline (null when there are
// none); counts[0] how many are errors and counts[1] how many warnings.
zemplay_status zemplay_web_check(const char* source, size_t length, const char* file_name, unsigned char** image,
                                 size_t* image_length, char** lines, int* counts) {
    *image = nullptr;
    *image_length = 0;
    const std::string name = file_name ? file_name : "source";
    zemplay::CompiledImage compiled = zemplay::compile_image(std::string(source ? source : "", length), name);
    std::vector<std::string> all = compiled.messages;
    size_t warnings = compiled.warnings;
    if (compiled.ok) {
        const zemplay::LevelLines levels = zemplay::level_lines(name, compiled.image, compiled.gain_line, false);
        all.insert(all.end(), levels.lines.begin(), levels.lines.end());
        warnings += levels.warnings;
    }
    *lines = zemplay::copied_text(joined_lines(all));
    counts[0] = static_cast<int>(compiled.messages.size() - compiled.warnings);
    counts[1] = static_cast<int>(warnings);
    if (!compiled.ok) return ZEMPLAY_ERROR_SOURCE;
    *image = static_cast<unsigned char*>(std::malloc(compiled.image.size()));
    if (!*image) return ZEMPLAY_ERROR_MEMORY;
    std::memcpy(*image, compiled.image.data(), compiled.image.size());
    *image_length = compiled.image.size();
    return ZEMPLAY_OK;
}

}  // extern "C"
