// From source text straight to image bytes, with every line a user sees.
#include "tune/tune_open.h"
#include "tune/tune_writer.h"
#include "tunelang/tune_source.h"

namespace zemplay {

bool compile_to_image(const std::string& text, const std::string& file_name, std::vector<uint8_t>& image,
                      std::vector<std::string>& messages, size_t* warnings) {
    CompiledSource compiled = compile_tune_source(text, file_name);
    messages = compiled.errors;
    messages.insert(messages.end(), compiled.warnings.begin(), compiled.warnings.end());
    if (warnings) *warnings = compiled.warnings.size();
    if (!compiled.song) return false;
    std::string error;
    const bool written = write_extended_image(*compiled.song, compiled.image_size, image, error);
    release_song(compiled.song);
    if (written) return true;
    // A size too small is the size line's fault; anything else belongs to the whole source.
    if (compiled.size_line && compiled.image_size && error.find("more than the size") != std::string::npos)
        messages.push_back(file_name + ":" + std::to_string(compiled.size_line) + ": error: " + error);
    else
        messages.push_back(file_name + ": error: " + error);
    image.clear();
    return false;
}

}  // namespace zemplay
