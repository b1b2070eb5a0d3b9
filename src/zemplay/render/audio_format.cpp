/*
 * Turns a format name or a path's extension into an AudioFormat: format_of_path cuts the extension
 * out of the path and leaves the lookup to format_named, which searches one table in lower case.
 */
#include "zemplay/render/audio_format.h"

#include <cctype>
#include <cstring>
#include <string>

namespace zemplay {

namespace {

struct FormatName {
    const char* name;
    AudioFormat format;
};

constexpr FormatName format_names[] = {
    {"wav", AudioFormat::wav},    {"flac", AudioFormat::flac}, {"ogg", AudioFormat::vorbis},
    {"oga", AudioFormat::vorbis}, {"opus", AudioFormat::opus}, {"mp3", AudioFormat::mp3},
    {"aiff", AudioFormat::aiff},  {"aif", AudioFormat::aiff},  {"w64", AudioFormat::w64},
    {"rf64", AudioFormat::rf64},
};

}  // namespace

bool format_named(const char* name, AudioFormat& format) {
    std::string lower;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (const char* p = name; *p; ++p) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    for (const FormatName& f : format_names)
        if (lower == f.name) {
            format = f.format;
            return true;
        }
    return false;
}

bool format_of_path(const char* path, AudioFormat& format) {
    // Set first, so that the early returns below mean WAV.
    format = AudioFormat::wav;
    if (std::strcmp(path, "-") == 0) return true;
    const char* name = path;
    // Only a dot after the last separator counts: "out.d/song" has no extension.
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name) return true;  // no extension: WAV, as always
    return format_named(dot + 1, format);
}

const char* known_format_names() { return "wav, flac, ogg, oga, opus, mp3, aiff, w64, rf64"; }

}  // namespace zemplay
