/*
 * Turns the command line into an Options value, or into one error text. parse_command_line first
 * walks the arguments, finds each option in option_table and hands it to apply_option, which
 * checks and stores its value; plain arguments are set aside. After that walk it sorts them into
 * tunes and a target, fills in what follows from the combination, and refuses options that do not
 * go together. The number and time parsers only return false on bad text; apply_option words the
 * message.
 */
#include "zemplay/options.h"

#include "cli/tune_target.h"
#include "zemplay/render/audio_format.h"
#include "zemplay/voice_list.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zemplay {

namespace {

// Longest length accepted at all; a WAV rendering is further bounded by its 4 GiB header.
constexpr double max_seconds = 1e7;

// Reads a whole decimal number from 0 to max, and writes value only on success. A leading sign is
// refused here because strtoull accepts a minus and wraps the number round to a huge one.
bool parse_unsigned(const char* text, uint64_t max, uint64_t& value) {
    if (!text || !*text || *text == '-' || *text == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // errno tells of a number too large for the type, and a nonzero *end of text left over, as in
    // "12x".
    if (errno != 0 || *end != '\0' || v > max) return false;
    value = v;
    return true;
}

// Gives the length in blocks of a fiftieth of a second, rounded to the nearest: "2.5" becomes 125.
// The test of the first character keeps out signs and the words "inf" and "nan", which strtod
// would accept.
bool parse_seconds(const char* text, uint64_t& blocks) {
    if (!text || !*text || !(std::isdigit(static_cast<unsigned char>(*text)) || *text == '.')) return false;
    errno = 0;
    char* end = nullptr;
    const double s = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !(s >= 0) || s > max_seconds) return false;
    blocks = static_cast<uint64_t>(std::llround(s * 50));
    return true;
}

// Seconds with decimals ("95", "95.5"), or minutes and seconds ("1:35", "1:35.5").
bool parse_time(const char* text, double& seconds) {
    if (!text || !*text) return false;
    const char* colon = std::strchr(text, ':');
    uint64_t minutes = 0;
    const char* rest = text;
    if (colon) {
        const std::string head(text, static_cast<size_t>(colon - text));
        // 166666 minutes are 9999960 seconds, the last whole minute within max_seconds.
        if (!parse_unsigned(head.c_str(), 166666, minutes)) return false;
        rest = colon + 1;
        // The tests run from left to right and stop at the first failure, so none reads past the
        // terminating zero. "1:05" passes; "1:5" and "1:005" do not.
        if (!std::isdigit(static_cast<unsigned char>(rest[0])) || !std::isdigit(static_cast<unsigned char>(rest[1])) ||
            (rest[2] != '\0' && rest[2] != '.'))
            return false;  // two digits of seconds after the colon
    }
    if (!std::isdigit(static_cast<unsigned char>(*rest)) && *rest != '.') return false;
    errno = 0;
    char* end = nullptr;
    const double s = std::strtod(rest, &end);
    // After a colon the seconds must stay below 60: "1:75" is refused, while "75" alone is fine.
    if (errno != 0 || *end != '\0' || !(s >= 0) || (colon && s >= 60)) return false;
    // "1:35.5" gives 1 * 60 + 35.5 = 95.5. The sum is checked once more, since "166666:59" passes
    // both parts and yet exceeds max_seconds.
    seconds = static_cast<double>(minutes) * 60 + s;
    return seconds <= max_seconds;
}

// A new option needs an id here, a row in option_table and a case in apply_option.
enum class OptionId {
    tune, subsong, seconds, loops, fade, start, rate, stereo, info, json, export_tune, format, device, quiet, watch,
    help, version, mute, solo, stems, output, shuffle, repeat, jobs, view
};

struct OptionInfo {
    const char* long_name;
    char short_name;  // 0: none
    bool takes_value;
    OptionId id;
};

// takes_value decides how the parser reads what follows an option, and whether apply_option gets a
// value or null. The order of the rows does not matter, as no long or short name occurs twice.
constexpr OptionInfo option_table[] = {
    {"tune", 't', true, OptionId::tune},
    {"subsong", 's', true, OptionId::subsong},
    {"seconds", 'l', true, OptionId::seconds},
    {"loops", 0, true, OptionId::loops},
    {"fade", 0, true, OptionId::fade},
    {"start", 0, true, OptionId::start},
    {"rate", 'r', true, OptionId::rate},
    {"stereo", 0, true, OptionId::stereo},
    {"info", 'i', false, OptionId::info},
    {"json", 0, false, OptionId::json},
    {"export-tune", 0, true, OptionId::export_tune},
    {"format", 0, true, OptionId::format},
    {"device", 'd', true, OptionId::device},
    {"quiet", 'q', false, OptionId::quiet},
    {"watch", 'w', false, OptionId::watch},
    {"output", 'o', true, OptionId::output},
    {"shuffle", 0, false, OptionId::shuffle},
    {"repeat", 0, false, OptionId::repeat},
    {"jobs", 'j', true, OptionId::jobs},
    {"help", 'h', false, OptionId::help},
    {"version", 'V', false, OptionId::version},
    {"mute", 0, true, OptionId::mute},
    {"solo", 0, true, OptionId::solo},
    {"stems", 0, false, OptionId::stems},
    {"view", 0, true, OptionId::view},
};

// The length is passed because the name may run on into "=value": for "stereo=2" it is 6. Both
// lengths must match, so a shortened name such as "--sub" is not found.
const OptionInfo* find_long(const char* name, size_t length) {
    for (const OptionInfo& option : option_table)
        if (std::strlen(option.long_name) == length && std::strncmp(option.long_name, name, length) == 0) return &option;
    return nullptr;
}

// Options without a short name hold 0, which cannot match: the parser stops at the terminating
// zero before it looks a letter up.
const OptionInfo* find_short(char c) {
    for (const OptionInfo& option : option_table)
        if (option.short_name == c) return &option;
    return nullptr;
}

// Checks and stores one option. The value is null for an option that takes none, so those cases
// must not touch it; for the others the parser has made sure that there is one. Paths and names
// are stored as the pointers given, without a copy, so the argument texts have to outlive the
// Options.
bool apply_option(const OptionInfo& option, const char* value, Options& o, std::string& error) {
    const std::string name = std::string("--") + option.long_name;
    uint64_t n = 0;
    switch (option.id) {
    case OptionId::tune: o.tune_path = value; return true;
    case OptionId::subsong:
        // The comma expression stores the message and then returns false; the other cases and the
        // parser fail in the same way.
        if (!parse_unsigned(value, 255, n)) return error = name + ": not a subsong number: '" + value + "'", false;
        o.subsong = static_cast<uint32_t>(n);
        return true;
    case OptionId::seconds:
        if (!parse_seconds(value, o.blocks)) return error = name + ": not a length in seconds: '" + value + "'", false;
        // Noted apart from the value, so that the parser can tell a length that was asked for from
        // the default.
        o.length_given = true;
        return true;
    case OptionId::loops:
        if (!parse_unsigned(value, 1000000, n))
            return error = name + ": not a number of times (0: forever): '" + value + "'", false;
        o.loops = static_cast<uint32_t>(n);
        o.loops_given = true;
        return true;
    case OptionId::fade:
        if (!parse_time(value, o.fade_seconds)) return error = name + ": not a length in seconds: '" + value + "'", false;
        return true;
    case OptionId::start:
        if (!parse_time(value, o.start_seconds))
            return error = name + ": not a time (95, 1:35 or 1:35.5): '" + value + "'", false;
        return true;
    case OptionId::format:
        if (!format_named(value, o.output_format))
            return error = name + ": unknown format '" + value + "' (known: " + known_format_names() + ")", false;
        o.format = value;
        return true;
    case OptionId::rate:
        // parse_unsigned knows only an upper limit, so the lower one is tested here, once n is
        // known to hold a number.
        if (!parse_unsigned(value, max_rate, n) || n < min_rate)
            return error = name + ": rate must be " + std::to_string(min_rate) + " to " + std::to_string(max_rate) +
                           " Hz: '" + value + "'",
                   false;
        o.rate = static_cast<uint32_t>(n);
        o.rate_given = true;
        return true;
    case OptionId::stereo:
        if (!parse_unsigned(value, 4, n)) return error = name + ": stereo mode must be 0 to 4: '" + value + "'", false;
        o.stereo_mode = static_cast<int32_t>(n);
        return true;
    case OptionId::info: o.info = true; return true;
    case OptionId::json: o.json = true; return true;
    case OptionId::export_tune: o.export_path = value; return true;
    case OptionId::device: o.device = value; return true;
    case OptionId::quiet: o.quiet = true; return true;
    case OptionId::watch: o.watch = true; return true;
    case OptionId::output:
        // A second -o is an error, unlike a second --rate, which replaces the first.
        if (o.target) return error = "two targets: '" + std::string(o.target) + "' and '" + value + "'", false;
        o.target = value;
        o.output_given = true;
        return true;
    case OptionId::shuffle: o.shuffle = true; return true;
    case OptionId::repeat: o.repeat = true; return true;
    case OptionId::jobs:
        // 0 passes parse_unsigned, so it is refused separately.
        if (!parse_unsigned(value, 256, n) || n == 0) return error = name + ": not a number from 1 to 256: '" + value + "'", false;
        o.jobs = static_cast<uint32_t>(n);
        return true;
    case OptionId::help: o.help = true; return true;
    case OptionId::version: o.version = true; return true;
    case OptionId::mute:
    case OptionId::solo: {
        // Both options take the same kind of list; the reference picks the field that the parser
        // fills.
        uint32_t& voices = option.id == OptionId::mute ? o.muted_voices : o.solo_voices;
        if (!parse_voice_list(value, voices))
            return error = name + ": not a list of voices from 1 (such as 1,3 or 2-4): '" + value + "'", false;
        return true;
    }
    case OptionId::stems: o.stems = true; return true;
    case OptionId::view:
        if (std::strcmp(value, "line") == 0) o.view = View::line;
        else if (std::strcmp(value, "voices") == 0) o.view = View::voices;
        else if (std::strcmp(value, "pattern") == 0) o.view = View::pattern;
        else return error = name + ": line, voices or pattern: '" + value + "'", false;
        return true;
    }
    // Each id returns from its own case; this gives the function a value on the path after the
    // switch.
    return true;
}

}  // namespace

// Works in two passes, since a plain argument cannot be classed until the options after it are
// known. The first error ends the parsing, and by then the options before it are already stored in
// o.
ParseResult parse_command_line(int argc, char** argv, Options& o, std::string& error) {
    bool options_ended = false;
    o.bare = argc <= 1;
    std::vector<const char*> arguments;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" is a plain argument, meaning standard output, and so is everything after
        // "--", even when it begins with a dash.
        if (options_ended || arg[0] != '-' || arg[1] == '\0') {
            arguments.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
            continue;
        }
        const OptionInfo* option = nullptr;
        const char* value = nullptr;
        if (arg[1] == '-') {
            const char* name = arg + 2;
            const char* equals = std::strchr(name, '=');
            // The name ends at the equals sign if there is one, and the rest becomes the value.
            option = find_long(name, equals ? static_cast<size_t>(equals - name) : std::strlen(name));
            if (!option) return error = std::string("unknown option '") + arg + "'", ParseResult::usage_error;
            if (equals) {
                if (!option->takes_value)
                    return error = std::string("option '--") + option->long_name + "' takes no value",
                           ParseResult::usage_error;
                // "--format=" gives an empty value, not a null one, so the next argument is not
                // taken in its place.
                value = equals + 1;
            }
        } else {
            // Short options may be grouped (-qi) and take a value attached (-s1) or next.
            for (const char* c = arg + 1; *c; ++c) {
                option = find_short(*c);
                if (!option) return error = std::string("unknown option '-") + *c + "'", ParseResult::usage_error;
                if (option->takes_value) {
                    // In "-qs1" q is applied at once, then s takes the rest, "1", as its value. In
                    // "-s 1" nothing follows the letter, so the value stays null and is fetched
                    // from the next argument below.
                    if (c[1]) value = c + 1;
                    break;
                }
                if (!apply_option(*option, nullptr, o, error)) return ParseResult::usage_error;
                // Cleared because this flag is already applied; otherwise a group such as "-qi"
                // would have its last flag applied again after the loop.
                option = nullptr;
            }
            if (!option) continue;
        }
        if (option->takes_value && !value) {
            if (i + 1 >= argc)
                return error = std::string("option '--") + option->long_name + "' needs a value",
                       ParseResult::usage_error;
            // The next argument is taken whatever it looks like, which lets "-o -" name standard
            // output. Advancing i keeps it from being read again as an argument.
            value = argv[++i];
        }
        if (!apply_option(*option, value, o, error)) return ParseResult::usage_error;
    }
    // Told apart once -o is known: with it every argument is a tune.
    // With --tune they are targets, as they have always been: the first
    // counts and the others are ignored (a tune among them is refused as a
    // target, never written over).
    for (const char* arg : arguments) {
        if (!o.tune_path && (o.output_given || !argument_is_target(arg))) o.tunes.push_back(arg);
        else if (!o.target) o.target = arg;
    }
    if (o.tunes.size() > 1 && (o.info || o.export_path))
        return error = "--info and --export-tune take one tune", ParseResult::usage_error;
    // Only whether the path comes back empty matters here, so "x" can serve as the tune's name.
    // "-" is left out because it has a message of its own below.
    if (o.tunes.size() > 1 && o.target && std::string(o.target) != "-" && rendering_path(o.target, "x", nullptr).empty())
        return error = std::string("many tunes go into a folder ('") + o.target +
                       "/') or a pattern with %n ('%n.flac'), not into one file",
               ParseResult::usage_error;
    if (o.tunes.size() > 1 && o.target && std::string(o.target) == "-")
        return error = "many tunes cannot all go to standard output", ParseResult::usage_error;
    // --watch follows one file, played as --tune plays it: without end.
    if (o.watch && !o.tune_path && o.tunes.size() == 1) {
        // Moving the tune empties the list, so the rule below does not set it to play once. This
        // has to stay ahead of that rule and of the check that --watch has a tune; with two tunes
        // nothing moves and that check refuses them.
        o.tune_path = o.tunes[0];
        o.tunes.clear();
    }
    // A tune named as an argument plays once, as long as it is, unless told otherwise.
    if (!o.tunes.empty() && !o.loops_given && !o.length_given) o.loops = 1;
    if (o.json && !o.info) return error = "--json needs --info", ParseResult::usage_error;
    if (o.loops_given && o.length_given) return error = "--loops and --seconds do not go together", ParseResult::usage_error;
    if (o.watch && !o.tune_path) return error = "--watch needs one tune file", ParseResult::usage_error;
    if (o.watch && (o.target || o.info || o.export_path))
        return error = "--watch is for playing: not with a target, --info or --export-tune", ParseResult::usage_error;
    // The stems take their names from the target file, and "-" has no name to build on.
    if (o.stems && (!o.target || std::strcmp(o.target, "-") == 0 || o.info || o.export_path))
        return error = "--stems needs a target file to write beside", ParseResult::usage_error;
    return ParseResult::ok;
}

// Ranges and defaults are typed into this text by hand, so a change to option_table or to a limit
// in apply_option has to be made here as well.
const char* usage_text() {
    return "Usage: zemplay [OPTION]... [TUNE]... [TARGET]\n"
           "Plays the tunes in turn on the sound device, each once; without a tune, the built-in tune without end.\n"
           "With a TARGET, renders into it instead ('-' for standard output; 222 s of the built-in tune).\n"
           "An argument is a TARGET when its extension names an audio format (out.wav, song.flac) or it has no\n"
           "extension and is no tune file; any other argument is a TUNE (a tune image or a tune source).\n"
           "With -o every argument is a TUNE.\n"
           "While playing on a terminal: space or p pauses, arrows seek, < > change the tune, [ ] the subsong,\n"
           "- + the volume, m mutes, 1-9 0 mute a voice (Tab: voices 11-16), s then a digit solos, u unmutes\n"
           "all, v changes the view, h shows the keys, q quits.\n"
           "\n"
           "  -t, --tune FILE         play FILE (a tune image or a tune source) without end\n"
           "  -o, --output TARGET     render into TARGET; with many tunes DIR/ or a pattern such as %n.flac\n"
           "  -j, --jobs N            render N tunes at once (default: one per core)\n"
           "  -s, --subsong N         start subsong N (0 is the main song)\n"
           "  -l, --seconds S         length of a rendering (default 222); while playing, stop after S\n"
           "      --loops N           play each song N times, then end (0: without end; tunes as arguments: 1)\n"
           "      --shuffle           play the tunes in a random order\n"
           "      --repeat            start the list again after its last tune\n"
           "      --fade S            fade out over the last S seconds\n"
           "      --start T           begin at time T of the subsong (95, 1:35 or 1:35.5)\n"
           "  -r, --rate HZ           output rate, 8000 to 192000 (default 44100; Opus 48000)\n"
           "      --stereo MODE       stereo mode 0 to 4 for classic tunes (default 2)\n"
           "  -i, --info              print the tune's name and instrument names, and exit\n"
           "      --json              with --info: describe the tune as one JSON object\n"
           "      --export-tune FILE  write the tune's image to FILE, and exit\n"
           "      --format NAME       write the rendering as NAME (default: by TARGET's extension):\n"
           "                          wav, flac, ogg, oga, opus, mp3, aiff, w64, rf64\n"
           "      --mute LIST         leave voices out, counted from 1: 1,3 or 2-4\n"
           "      --solo LIST         hear only these voices\n"
           "      --stems             render each voice alone, to NAME-v01.EXT ... beside TARGET\n"
           "  -d, --device NAME       play on this output device (default: the system's default)\n"
           "      --view VIEW         while playing, show line (the status line), voices or pattern\n"
           "  -q, --quiet             no status line and no keys while playing\n"
           "  -w, --watch             while playing, reload the tune file whenever it is saved\n"
           "  -h, --help              show this help, and exit\n"
           "  -V, --version           show the version, and exit\n";
}

// With an extension the name alone decides, so the target need not exist yet; without one,
// content_of_target is asked what is there.
bool argument_is_target(const char* argument) {
    if (std::strcmp(argument, "-") == 0) return true;
    const char* name = base_name(argument);
    const char* dot = std::strrchr(name, '.');
    AudioFormat format{};
    // A dot that begins the name starts no extension, so ".wav" goes on to the check below. Dots
    // in folder names do not count, as only the last part of the path is searched. The format
    // found is dropped; what counts is whether it is known.
    if (dot && dot != name) return format_named(dot + 1, format);
    return content_of_target(argument) == TargetContent::other;
}

// Gives the file that one tune is rendered to, or "" when output is neither a folder nor a
// pattern; the parser relies on that empty result to refuse many tunes for one file.
std::string rendering_path(const char* output, const char* tune_path, const char* format) {
    const std::string out = output;
    std::string name = base_name(tune_path);
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "song.v2.mod" becomes "song.v2". A name whose only dot comes
    // first is kept whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    // A closing slash of either kind means a folder: "out/" with "a/b.mod" and format "FLAC" gives
    // "out/b.flac", and without a format "out/b.wav".
    if (!out.empty() && (out.back() == '/' || out.back() == '\\')) {
        std::string extension = format ? format : "wav";
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out + name + "." + extension;
    }
    const size_t at = out.find("%n");
    if (at == std::string::npos) return "";
    // Replaces the first %n only and takes the extension from the pattern, not from format:
    // "r-%n.flac" with "a/b.mod" gives "r-b.flac".
    return out.substr(0, at) + name + out.substr(at + 2);
}

// Returns a pointer into path, not a copy, so it lasts as long as path does. Both kinds of slash
// separate, and a path that ends in one gives an empty name.
const char* base_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

}  // namespace zemplay
