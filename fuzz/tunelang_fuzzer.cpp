// Fuzz target: the tune language and its decompiler. Every input is tried
// both ways:
// - as source text: it compiles, with warnings at most, or gives errors;
//   every message is one line "fuzz.zem:LINE: error: what is wrong" or
//   "fuzz.zem:LINE: warning: ...", only the line that says there are too
//   many errors names no line, and the error of a source that holds nothing
//   but blanks and comments, which has no line to name; a compiled image
//   opens to the song the compiler built;
// - as a tune image: when it opens (and for every compiled image), printing
//   its source and compiling that gives an image that opens to the same song,
//   and the same bytes when the image is the writer's own output.
// The round trip has two fixed exceptions, where the compiler refuses the
// printed source with its line-numbered message:
// - a step with note 63 (a classic image can hold one; in an extended image
//   that byte marks an empty step);
// - song data longer than the extended image's 16-bit name offset allows
//   (a classic image stores steps in 3 bytes, the extended image in 5; an
//   extended image may also point its names into its own data).
// Address and undefined-behaviour checks come from the build.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "synth/tables.h"
#include "tune/tune_open.h"
#include "tune/tune_writer.h"
#include "tunelang/tune_source.h"
#include "zemc_song_compare.h"

namespace {

using namespace zemplay;

[[noreturn]] void fail(const std::string& what, const std::string& detail = "") {
    std::fprintf(stderr, "tunelang_fuzzer: %s\n%s\n", what.c_str(), detail.c_str());
    std::abort();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

enum class Kind { error, warning, error_without_line, malformed };

// "FILE:LINE: KIND: TEXT" with LINE a positive decimal number, KIND "error"
// or "warning", TEXT not empty, and no control byte anywhere (a line break
// or a carriage return would break the line, a zero byte cut it).
Kind kind_of(const std::string& message, const std::string& file) {
    for (const char c : message)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return Kind::malformed;
    if (message.compare(0, file.size() + 1, file + ":") != 0) return Kind::malformed;
    if (message.compare(file.size(), 9, ": error: ") == 0 && message.size() > file.size() + 9)
        return Kind::error_without_line;
    size_t i = file.size() + 1;
    const size_t digits = i;
    while (i < message.size() && message[i] >= '0' && message[i] <= '9') ++i;
    if (i == digits || message[digits] == '0' || message.compare(i, 2, ": ") != 0) return Kind::malformed;
    const std::string rest = message.substr(i + 2);
    if (rest.rfind("error: ", 0) == 0 && rest.size() > 7) return Kind::error;
    if (rest.rfind("warning: ", 0) == 0 && rest.size() > 9) return Kind::warning;
    return Kind::malformed;
}

// True when every line of `text` is blank or a comment.
bool holds_nothing(const std::string& text) {
    bool line_start = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') line_start = true;
        else if (line_start && c == ';') line_start = false, i = std::min(text.find('\n', i), text.size()) - 1;
        else if (!std::isspace(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Every message has its form; a source that compiled has warnings only, a
// refused one at least one error. After 20 errors one line, naming no line,
// says there are more.
void check_messages(const std::vector<std::string>& messages, const std::string& file, bool compiled,
                    const std::string& source) {
    const std::string too_many = file + ": too many errors; the first 20 are shown";
    int errors = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        const std::string& m = messages[i];
        if (m == too_many && errors == 20) continue;
        Kind kind = kind_of(m, file);
        if (kind == Kind::error_without_line && holds_nothing(source)) kind = Kind::error;
        if (kind != Kind::error && kind != Kind::warning)
            fail("a message without its file, line and kind: " + m, source);
        if (kind == Kind::error) ++errors;
    }
    if (compiled && errors > 0) fail("a source compiled with errors", joined(messages));
    if (!compiled && errors == 0) fail("a source was refused without an error", joined(messages) + source);
}

struct SongHolder {
    Song* song;
    ~SongHolder() { release_song(song); }
};

bool has_note_63(const Song& song) {
    for (int t = 0; t <= song.track_count; ++t)
        for (int s = 0; s < song.track_length; ++s)
            if (song.tracks[t][s].note == 63) return true;
    return false;
}

// Decompiles `song`, read from `image`, compiles the print and opens the
// result. The size to print follows zemc: the image's length when it is the
// writer's own output followed by nothing but zero bytes.
void round_trip(const Song& song, const uint8_t* image, size_t length) {
    std::vector<uint8_t> natural;
    std::string write_error;
    const bool writable = write_extended_image(song, 0, natural, write_error);
    bool writers_own = writable && natural.size() <= length;
    for (size_t i = 0; writers_own && i < length; ++i)
        writers_own = image[i] == (i < natural.size() ? natural[i] : 0);
    const uint32_t size = writers_own && length > natural.size() ? static_cast<uint32_t>(length) : 0;

    const std::string text = print_tune_source(song, size);
    std::vector<uint8_t> again;
    std::vector<std::string> messages;
    const bool compiled = compile_to_image(text, "printed.zem", again, messages);
    check_messages(messages, "printed.zem", compiled, text);
    if (!compiled) {
        const bool note_63 = has_note_63(song);
        const bool too_long = write_error.find("the names must start within") != std::string::npos;
        if (writable || (!note_63 && !too_long))
            fail("the printed source does not compile", write_error + "\n" + joined(messages) + text);
        const char* expected = note_63 ? "(63) cannot be stored" : "the names must start within";
        if (joined(messages).find(expected) == std::string::npos)
            fail("the printed source was refused for another reason", joined(messages) + text);
        return;
    }
    if (!writable) fail("a song the writer refuses compiled from its print", write_error + "\n" + text);
    ReadResult result;
    SongHolder back{open_song(again.data(), static_cast<uint32_t>(again.size()), 2, result)};
    if (!back.song) fail("the image compiled from a print does not open", text);
    const std::string difference = test::song_difference(song, *back.song);
    if (!difference.empty()) fail("decompiling and compiling changed the " + difference, text);
    natural.resize(size > natural.size() ? size : natural.size(), 0);
    if (again != natural) fail("the compiled print is not the writer's image of the song", text);
    if (writers_own && !std::equal(again.begin(), again.end(), image, image + length))
        fail("the writer's own image did not come back byte for byte", text);
}

void try_as_source(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> image;
    std::vector<std::string> messages;
    const bool compiled = compile_to_image(text, "fuzz.zem", image, messages);
    check_messages(messages, "fuzz.zem", compiled, text);
    if (!compiled) return;
    ReadResult result;
    SongHolder opened{open_song(image.data(), static_cast<uint32_t>(image.size()), 2, result)};
    if (!opened.song) fail("a compiled image does not open");
    const CompiledSource built = compile_tune_source(text, "fuzz.zem");
    SongHolder direct{built.song};
    if (!direct.song) fail("a source compiled to an image but not to a song");
    const std::string difference = test::song_difference(*direct.song, *opened.song);
    if (!difference.empty()) fail("the compiled image holds another " + difference + " than the source");
    round_trip(*opened.song, image.data(), image.size());
}

void try_as_image(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return;
    ReadResult result;
    // The stereo mode of a classic image varies with the length, so the image stays as it is.
    SongHolder song{open_song(data, static_cast<uint32_t>(size), static_cast<int32_t>(size % 5), result)};
    if (song.song) round_trip(*song.song, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ensure_tables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try_as_source(data, size);
    try_as_image(data, size);
    return 0;
}
