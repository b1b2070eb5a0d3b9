// zemc: compiles tune language sources into extended tune images, and prints
// the source of any tune image.
//   zemc SOURCE -o IMAGE
//   zemc --decompile IMAGE [-o SOURCE]
// Exit status: 0 success; 1 a file that cannot be read or written, or an image
// that does not open; 2 a usage error, a source with errors, an output that
// is the input itself, or an output that is a tune of the other kind (an image
// is not written over a source, nor a source over an image); 128 + the signal's number when SIGINT, SIGTERM or
// SIGHUP interrupted writing a file. A file is written whole or not at all
// (see cli/output_file.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/decompiled_source.h"
#include "cli/output_file.h"
#include "cli/tune_file.h"
#include "cli/tune_target.h"
#include "tunelang/tune_source.h"
// The build compiles the built-in tune, which the library embeds, with a
// zemc of its own (zemc_bootstrap) before the library exists; that one has
// no level check, which plays songs through the library.
#ifndef ZEMC_WITHOUT_LEVEL_CHECK
#include "cli/level_check.h"
#endif

namespace {

constexpr int exit_ok = 0;
constexpr int exit_file = 1;
constexpr int exit_usage = 2;

constexpr const char* version_text = "zemc " ZEMPLAY_VERSION "\n";

constexpr const char* usage =
    "Usage: zemc SOURCE -o IMAGE          compile a tune source into an extended tune image\n"
    "       zemc --decompile IMAGE [-o SOURCE]\n"
    "                                     print the source of a tune image (extended or classic)\n"
    "\n"
    "  -o, --output FILE   write to FILE ('-' for standard output)\n"
    "  -d, --decompile     print the source of an image\n"
    "      --Werror        treat warnings as errors: no image is written\n"
    "      --levels        give the peak level of every song, not only of those that clip\n"
    "  -h, --help          show this help, and exit\n"
    "  -V, --version       show the version, and exit\n"
    "\n"
    "Warnings (compiling still succeeds; each goes once what it points at is fixed):\n"
    "  - an instrument without an 'envelope' line (silent), or with an attack of 0 frames\n"
    "  - an instrument without a 'wave' line (4-sample waves, three octaves up)\n"
    "  - an instrument whose program sets no waveform or no note\n"
    "  - an instrument or a track that is used but never defined\n"
    "  - a track effect or a program command that does nothing\n"
    "  - a note that cannot sound as written: above B-5, or taken out of C-1..B-5\n"
    "    by a transpose or a program\n"
    "  - a song whose first pass runs on into a subsong's start without a jump\n"
    "  - a note without an instrument after a slide, which plays bent by it\n"
    "  - a song that clips: zemc plays two passes of the main song and of each\n"
    "    subsong and names the time, the place and the loudest channels\n"
    "The tune language is described in docs/tune-language.md.\n";

struct Arguments {
    const char* input = nullptr;
    const char* output = nullptr;
    bool decompile = false;
    bool help = false;
    bool version = false;
    bool warnings_are_errors = false;
    bool levels = false;
};

// Where the image or the source goes: a decompiled source goes to standard
// output unless -o says otherwise.
const char* output_of(const Arguments& a) { return a.output ? a.output : "-"; }

// Refuses to put one kind of tune file over the other: an image over a
// source (or any text, which reads as one) loses what the image was compiled
// from; a source over an image loses the image. An image over an earlier
// image is a rebuild, and a source over an earlier source a new decompiling.
bool refuse_other_kind(const Arguments& a) {
    const zemplay::TargetContent content = zemplay::content_of_target(output_of(a));
    if (!a.decompile && content == zemplay::TargetContent::source) {
        std::fprintf(stderr, "zemc: %s is text, a tune source; an image is not written over it\n", output_of(a));
        return true;
    }
    if (a.decompile && content == zemplay::TargetContent::image) {
        std::fprintf(stderr, "zemc: %s is a tune image; a source is not written over it\n", output_of(a));
        return true;
    }
    return false;
}

int usage_error(const std::string& problem) {
    std::fprintf(stderr, "zemc: %s\n%s", problem.c_str(), usage);
    return exit_usage;
}

bool parse_arguments(int argc, char** argv, Arguments& a, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) a.help = true;
        else if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) a.version = true;
        else if (std::strcmp(arg, "--Werror") == 0) a.warnings_are_errors = true;
        else if (std::strcmp(arg, "--levels") == 0) a.levels = true;
        else if (std::strcmp(arg, "--decompile") == 0 || std::strcmp(arg, "-d") == 0) a.decompile = true;
        else if (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--output") == 0) {
            if (++i >= argc) return problem = std::string(arg) + " needs a file name", false;
            if (a.output) return problem = "only one output file", false;
            a.output = argv[i];
        } else if (arg[0] == '-' && arg[1] != 0) {
            return problem = std::string("unknown option '") + arg + "'", false;
        } else if (a.input) {
            return problem = std::string("only one input file; '") + arg + "' is one too many", false;
        } else {
            a.input = arg;
        }
    }
    if (a.help || a.version) return true;
    if (!a.input) return problem = "no input file", false;
    if (!a.decompile && !a.output) return problem = "no output image (-o IMAGE)", false;
    return true;
}

#ifndef ZEMC_WITHOUT_LEVEL_CHECK
// The level check's lines (see cli/level_check.h). Gives the number of warnings.
size_t check_levels(const Arguments& a, const zemplay::CompiledImage& compiled) {
    const zemplay::LevelLines levels = zemplay::level_lines(a.input, compiled.image, compiled.gain_line, a.levels);
    for (const std::string& line : levels.lines) std::fprintf(stderr, "%s\n", line.c_str());
    return levels.warnings;
}
#endif

int compile(const Arguments& a) {
    std::vector<uint8_t> text;
    if (!zemplay::read_whole_stream(a.input, text)) {
        std::fprintf(stderr, "zemc: cannot read %s\n", a.input);
        return exit_file;
    }
    const zemplay::CompiledImage compiled = zemplay::compile_image(std::string(text.begin(), text.end()), a.input);
    for (const std::string& line : compiled.messages) std::fprintf(stderr, "%s\n", line.c_str());
    if (!compiled.ok) return exit_usage;
    size_t warnings = compiled.warnings;
#ifndef ZEMC_WITHOUT_LEVEL_CHECK
    warnings += check_levels(a, compiled);
#endif
    if (a.warnings_are_errors && warnings > 0) {
        std::fprintf(stderr, "zemc: warnings are treated as errors (--Werror); no image written\n");
        return exit_usage;
    }
    if (!zemplay::write_output("zemc", a.output, compiled.image.data(), compiled.image.size()))
        return zemplay::unwritten_output_status(exit_file);
    return exit_ok;
}

int decompile(const Arguments& a) {
    std::vector<uint8_t> image;
    if (!zemplay::read_whole_stream(a.input, image) || image.size() > 0xFFFFFFFFu) {
        std::fprintf(stderr, "zemc: cannot read %s\n", a.input);
        return exit_file;
    }
    const zemplay::DecompiledSource decompiled = zemplay::decompile_image(image, a.input);
    if (!decompiled.message.empty()) std::fprintf(stderr, "zemc: %s\n", decompiled.message.c_str());
    if (!decompiled.ok) return exit_file;
    const std::string& text = decompiled.text;
    if (!zemplay::write_output("zemc", output_of(a), text.data(), text.size()))
        return zemplay::unwritten_output_status(exit_file);
    return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    std::string problem;
    if (!parse_arguments(argc, argv, a, problem)) return usage_error(problem);
    if (a.help) {
        std::fputs(usage, stdout);
        return exit_ok;
    }
    if (a.version) {
        std::fputs(version_text, stdout);
        return exit_ok;
    }
    // Before anything is read or compiled: the refusal is the only line.
    if (zemplay::refuse_writing_over("zemc", a.input, output_of(a)) || refuse_other_kind(a)) return exit_usage;
    return a.decompile ? decompile(a) : compile(a);
}
