// The command line of the player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/rates.h"
#include "zemplay/render/audio_format.h"

namespace zemplay {

constexpr uint32_t default_rate = 44100;
constexpr int32_t default_stereo_mode = 2;
constexpr uint64_t default_blocks = 222 * 50;  // 222 seconds of 1/50 s blocks

// What the terminal player shows while playing.
enum class View {
    line,     // the status line alone
    voices,   // a row per voice above it
    pattern,  // the steps around the row heard above it
};

struct Options {
    const char* tune_path = nullptr;   // --tune FILE; null: the built-in tune (or the tunes below)
    std::vector<const char*> tunes;    // tunes named as arguments, played or rendered in turn
    uint32_t subsong = 0;
    uint64_t blocks = default_blocks;  // length in 1/50 s blocks
    bool length_given = false;
    uint32_t loops = 0;                // play the song this many times, then end; 0: no end from passes
    bool loops_given = false;          // --loops N (0: forever); tunes as arguments play once without it
    bool shuffle = false;              // play the tunes as arguments in a random order
    bool repeat = false;               // start the list again after its last tune
    uint32_t jobs = 0;                 // renderings of many tunes at once; 0: one per core
    double fade_seconds = 0;           // fade out over the last seconds of what is rendered or played
    double start_seconds = 0;          // begin at this time of the subsong
    const char* format = nullptr;      // output format by name; null: by the target's extension
    AudioFormat output_format = AudioFormat::wav;  // what the target is written as
    uint32_t rate = default_rate;
    bool rate_given = false;           // false: a format with fixed rates takes its own (Opus: 48000)
    int32_t stereo_mode = default_stereo_mode;
    bool info = false;
    bool json = false;
    const char* export_path = nullptr;
    const char* device = nullptr;      // null: the system's default output
    bool quiet = false;
    bool watch = false;                // reload the tune file whenever it changes
    bool help = false;
    bool version = false;
    const char* target = nullptr;      // WAV path, "-" for standard output; null: play
    uint32_t muted_voices = 0;         // --mute: bit n for voice n + 1
    uint32_t solo_voices = 0;          // --solo: the voices heard, as above; 0: not given
    bool stems = false;                // render each voice alone, into a file of its own beside the target
    bool output_given = false;         // the target came with -o: every argument is a tune
    View view = View::line;            // --view: the view playing starts with
    bool bare = false;                 // no argument at all: the listing ends with the original usage lines
};

enum class ParseResult {
    ok,           // options filled in
    usage_error,  // `error` names the problem
};

ParseResult parse_command_line(int argc, char** argv, Options& options, std::string& error);
const char* usage_text();
// Whether a bare argument (without -o) names a target rather than a tune:
// "-" (standard output), a name whose extension is an audio format, or a
// name without extension that is not a tune file (a WAV rendering, as
// always). Anything else is a tune.
bool argument_is_target(const char* argument);
// Where each of many renderings goes: `output` ending in '/' is a folder
// that takes "NAME.wav" (the tune's file name with the extension of
// --format, else wav); a pattern with "%n" takes the tune's file name
// without its extension in its place. Empty when `output` is neither.
std::string rendering_path(const char* output, const char* tune_path, const char* format);
// The last component of a path, with '/' and '\' both separating.
const char* base_name(const char* path);

}  // namespace zemplay
