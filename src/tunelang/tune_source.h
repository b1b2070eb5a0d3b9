// The tune language: a plain-text form of a tune, laid out the way a tracker
// shows it (header values, instruments with their programs, tracks as rows,
// the position list). docs/tune-language.md describes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tune/tune.h"

namespace zemplay {

// What compiling a source gives: the song (null when the source has errors),
// the image size the source asks for (0: no padding), and the lines for the
// composer, each "file:line: error: what is wrong" or "file:line: warning:
// what will not sound as written". Warnings come only once there are no errors.
struct CompiledSource {
    Song* song = nullptr;  // release with release_song
    uint32_t image_size = 0;
    int size_line = 0;     // the line that gives the size, 0 if none
    int gain_line = 0;     // the line that gives the gain, 0 if none
    int last_line = 0;     // the last line that holds anything, where problems of the whole tune are reported
    std::vector<std::string> errors;    // at most 20, then a line saying there are more
    std::vector<std::string> warnings;
};

// Reads a whole source. `file_name` only labels the lines. The song is
// what a reader would give for the image the source describes.
CompiledSource compile_tune_source(const std::string& text, const std::string& file_name);

// What compiling a source to extended image bytes gives.
struct CompiledImage {
    bool ok = false;                    // false: the source has errors, or its song cannot be written
    std::vector<uint8_t> image;         // empty unless ok
    std::vector<std::string> messages;  // every line for the user: the errors, or the warnings and,
                                        // when the song cannot be written, a last error
    size_t warnings = 0;                // how many of the messages are warnings
    int gain_line = 0;                  // the line that gives the gain, 0 if none
};
CompiledImage compile_image(const std::string& text, const std::string& file_name);

// The same, for callers that need only the bytes and the lines: false when
// the source has errors or its song cannot be written as an image.
bool compile_to_image(const std::string& text, const std::string& file_name, std::vector<uint8_t>& image,
                      std::vector<std::string>& messages);

// Prints the source of a song: every value that an image carries, so that
// compiling the text gives back the same song, in the short form: only the
// rows that hold something, each with its number. `image_size` above 0 is
// written as the size to pad to.
std::string print_tune_source(const Song& song, uint32_t image_size);

}  // namespace zemplay
