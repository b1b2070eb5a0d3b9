// The tune language: a plain-text form of a tune, laid out the way a tracker
// shows it (header values, instruments with their programs, tracks as rows,
// the position list). docs/tune-language.md describes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tune/tune.h"

namespace zemplay {

// What compiling a source gives: the tune (null when the source has errors),
// the image size the source asks for (0: no padding), and the errors, each
// "file:line: what is wrong".
struct CompiledSource {
    Tune* tune = nullptr;  // release with release_tune
    uint32_t image_size = 0;
    int size_line = 0;     // the line that gives the size, 0 if none
    std::vector<std::string> errors;
};

// Reads a whole source. `file_name` only labels the errors. The tune comes
// back opened at subsong 0, as a reader would leave it, for `frequency`.
CompiledSource compile_tune_source(const std::string& text, const std::string& file_name,
                                   uint32_t frequency = 44100);

// Prints the source of a tune: every value that an image carries, so that
// compiling the text gives back the same tune. `image_size` above 0 is
// written as the size to pad to.
std::string print_tune_source(const Tune& tune, uint32_t image_size);

}  // namespace zemplay
