#include "cli/decompiled_source.h"

#include "tune/tune_open.h"
#include "tune/tune_writer.h"
#include "tunelang/tune_source.h"

namespace zemplay {

namespace {

// The size to print: the image's length when it is the writer's own output
// followed by nothing but zero bytes, so that compiling gives it back whole.
uint32_t padded_size(const Song& song, const std::vector<uint8_t>& image, std::string& problem) {
    std::vector<uint8_t> natural;
    if (!write_extended_image(song, 0, natural, problem)) return 0;
    if (natural.size() >= image.size()) return 0;
    for (size_t i = 0; i < image.size(); ++i)
        if (image[i] != (i < natural.size() ? natural[i] : 0)) return 0;
    return static_cast<uint32_t>(image.size());
}

}  // namespace

DecompiledSource decompile_image(const std::vector<uint8_t>& image, const std::string& file) {
    DecompiledSource out;
    ReadResult read;
    // Images past 4 GiB cannot be ours: every offset in them is 16 bits.
    Song* song = image.size() > 0xFFFFFFFFu
                     ? nullptr
                     : open_song(image.data(), static_cast<uint32_t>(image.size()), 2, read);
    if (!song) {
        out.message = file + " is not a tune image that opens";
        return out;
    }
    std::string problem;
    const uint32_t size = padded_size(*song, image, problem);
    if (!problem.empty()) out.message = "warning: " + file + " cannot be compiled back as it is: " + problem;
    const bool classic = is_classic_image(image.data(), static_cast<uint32_t>(image.size()));
    out.text = std::string("; ") + (classic ? "classic" : "extended") + " tune image " + file + ", decompiled by zemc\n";
    if (classic) out.text += "; stereo mode 2 was chosen when it was opened; the gain follows from it\n";
    out.text += print_tune_source(*song, size);
    release_song(song);
    out.ok = true;
    return out;
}

}  // namespace zemplay
