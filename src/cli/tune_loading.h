// Reading the tune a command line names: a tune image as it is, or a tune
// source compiled in memory through the library, as zemc compiles it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/tune_file.h"

namespace zemplay {

// True when `bytes` read from `path` are a tune source, by the library's
// rule (zemplay_identify): what the page and every program tell apart alike.
bool is_tune_source(const char* path, const std::vector<uint8_t>& bytes);

struct LoadedTune {
    FileReadStatus read = FileReadStatus::ok;  // other than ok: the file could not be read
    bool source = false;                       // compiled from a tune source
    bool compiled = true;                      // false: the source has errors
    std::vector<uint8_t> image;                // the image (of a source: what compiling gave)
    std::string messages;                      // the compiler's lines ("song.zem:12: ..."), each ending in a newline
    int gain_line = 0;                         // of a source: the line that gives the gain, 0 if none
};

// Reads the file at `path`; a source is compiled with `path` naming it in
// the messages. The image is not opened here.
LoadedTune load_tune(const char* path);

// The level check's lines for a compiled source, as zemc gives them (see
// cli/level_check.h), each ending in a newline; "" for an image.
std::string level_messages(const char* path, const LoadedTune& loaded);

// The lines a compiled source gives the composer, without their newlines:
// the compiler's warnings, then the level check's. Empty for an image.
std::vector<std::string> source_warnings(const char* path, const LoadedTune& loaded);

// The first line of `messages`, without its newline.
std::string first_line(const std::string& messages);

}  // namespace zemplay
