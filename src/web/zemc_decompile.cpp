// The source `zemc --decompile IMAGE` prints, for the web page through
// zemplay-compiler.wasm (cmake/web.cmake). Not part of the library's API:
// every pointer it hands out is the caller's to free with the module's free.
#include <string>
#include <vector>

#include "cli/decompiled_source.h"
#include "web/copied_text.h"

extern "C" {

// The source of the tune image (`length` bytes) of a file named `file_name`
// as zemc prints it: 1 with the text in *source, 0 when the bytes are not
// an image that opens. *message gets zemc's line for the user without
// "zemc: " (why it failed, or a warning), or null when it prints none.
int zemplay_web_decompile(const unsigned char* image, size_t length, const char* file_name, char** source,
                          char** message) {
    const std::vector<uint8_t> bytes(image, image + length);
    const zemplay::DecompiledSource decompiled =
        zemplay::decompile_image(bytes, file_name ? file_name : "image");
    *source = zemplay::copied_text(decompiled.text);
    *message = zemplay::copied_text(decompiled.message);
    return decompiled.ok ? 1 : 0;
}

}  // extern "C"
