// From source text straight to image bytes, with every line a user sees.
#include "tune/tune_open.h"
#include "tune/tune_writer.h"
#include "tunelang/tune_source.h"

#include <utility>

namespace zemplay {

CompiledImage compile_image(const std::string& text, const std::string& file_name) {
    CompiledImage out;
    CompiledSource compiled = compile_tune_source(text, file_name);
    out.messages = compiled.errors;
    out.messages.insert(out.messages.end(), compiled.warnings.begin(), compiled.warnings.end());
    out.warnings = compiled.warnings.size();
    out.gain_line = compiled.gain_line;
    if (!compiled.song) return out;
    std::string error;
    out.ok = write_extended_image(*compiled.song, compiled.image_size, out.image, error);
    release_song(compiled.song);
    if (out.ok) return out;
    // A size too small is the size line's fault; anything else belongs to the
    // whole source, reported at its last line as every message names a line.
    const bool size_too_small =
        compiled.size_line && compiled.image_size && error.find("more than the size") != std::string::npos;
    const int line = size_too_small ? compiled.size_line : compiled.last_line;
    out.messages.push_back(file_name + ":" + std::to_string(line) + ": error: " + error);
    out.image.clear();
    return out;
}

bool compile_to_image(const std::string& text, const std::string& file_name, std::vector<uint8_t>& image,
                      std::vector<std::string>& messages) {
    CompiledImage compiled = compile_image(text, file_name);
    image = std::move(compiled.image);
    messages = std::move(compiled.messages);
    return compiled.ok;
}

}  // namespace zemplay
