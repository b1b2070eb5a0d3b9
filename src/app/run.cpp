/*
 * Turns a command line into one action and an exit status. Help and version end the run early;
 * otherwise the tables are built, a tune is opened from a file or from the built-in image, and
 * run_mode hands it to the listing, the JSON description, the image export, the sound device or
 * the WAV rendering. OpenedTune carries the tune and its image bytes between these steps, and
 * run_player releases both on the way out.
 */
#include "app/run.h"

#include <cstdio>
#include <string>

#include "app/interrupt.h"
#include "app/listing.h"
#include "app/options.h"
#include "app/output_file.h"
#include "app/player.h"
#include "app/wav_output.h"
#include "app/wav_writer.h"
#include "synth/tables.h"
#include "tune/tune_open.h"

namespace zemplay {

namespace {

constexpr const char* version_text = "zemplay 1.0.0\n";
constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

int usage_error(const std::string& problem) {
    std::fprintf(stderr, "zemplay: %s\n%s", problem.c_str(), usage_text());
    return exit_usage;
}

// The tune that would play, with the image it came from.
struct OpenedTune {
    Tune* tune = nullptr;
    FileImage file;           // empty for the built-in tune
    // Borrowed: points into `file` or at the built-in image, so it is valid only until `file` is
    // released.
    const uint8_t* image = nullptr;
    uint32_t length = 0;
};

// On false, `opened.file` may still hold bytes that were read but did not open as a tune; the
// caller releases them.
bool open_requested_tune(const Options& o, OpenedTune& opened) {
    if (o.tune_path) {
        if (!read_tune_file(o.tune_path, opened.file)) return false;
        opened.image = opened.file.data;
        opened.length = opened.file.length;
    } else {
        opened.image = embedded_tune_image();
        opened.length = embedded_tune_length;
    }
    opened.tune = open_tune(opened.image, opened.length, o.rate, o.stereo_mode);
    return opened.tune != nullptr;
}

void close_tune(OpenedTune& opened) {
    release_tune(opened.tune);
    release_file_image(opened.file);
}

// Writes the image bytes as they were opened, so the subsong and rate options do not change the
// result. A short write reaches finish_output as false.
bool export_image(const OpenedTune& opened, const char* path) {
    OutputFile out;
    if (!open_output(out, path)) return false;
    return finish_output(out, std::fwrite(opened.image, 1, opened.length, out.stream) == opened.length);
}

// The status after an output that was not written: 1, or what a shell
// expects after the signal that interrupted it.
int output_failure_status() {
    const int signal = caught_interrupt();
    return signal ? interrupted_exit_status(signal) : exit_failure;
}

// The file this run would write, if any.
const char* output_path(const Options& o) { return o.info ? nullptr : o.export_path ? o.export_path : o.target; }

// Info wins over export, and export over a WAV target; with none of them the tune plays on the
// device. The subsong is selected before the modes part, so a bad number is a usage error even for
// a listing.
int run_mode(const Options& o, OpenedTune& opened, const char* program_name) {
    const char* output = output_path(o);
    if (output && o.tune_path && same_file(o.tune_path, output)) {
        std::fprintf(stderr, "zemplay: %s is the tune being read; it is not written over\n", output);
        return exit_usage;
    }
    Tune& tune = *opened.tune;
    if (!select_subsong(tune, o.subsong))
        return usage_error("the tune has no subsong " + std::to_string(o.subsong) + " (it has 0 to " +
                           std::to_string(tune.subsong_count) + ")");
    if (o.info) {
        if (o.json) print_tune_json(tune, opened.image, stdout);
        else print_listing(tune, stdout);
        return exit_ok;
    }
    if (o.export_path) return export_image(opened, o.export_path) ? exit_ok : output_failure_status();
    if (!o.target) return play_on_device(tune, o, program_name);
    // Checked before the output is opened, so a length that is refused leaves an existing target
    // untouched.
    if (wav_data_bytes(tune, o.blocks) > max_wav_data_bytes)
        return usage_error("a rendering of that length does not fit a WAV file (4 GiB)");
    // With the WAV on standard output, the message must stay out of the stream.
    const bool to_stdout = std::string(o.target) == "-";
    std::fprintf(to_stdout ? stderr : stdout, "Saving to: %s\n", o.target);
    std::fflush(to_stdout ? stderr : stdout);
    return render_to_wav(tune, o.target, o.blocks) ? exit_ok : output_failure_status();
}

}  // namespace

int run_player(int argc, char** argv) {
    Options o;
    std::string problem;
    if (parse_command_line(argc, argv, o, problem) != ParseResult::ok) return usage_error(problem);
    if (o.help) {
        std::fputs(usage_text(), stdout);
        return exit_ok;
    }
    if (o.version) {
        std::fputs(version_text, stdout);
        return exit_ok;
    }
    build_tables();
    OpenedTune opened;
    if (!open_requested_tune(o, opened)) {
        release_file_image(opened.file);
        return exit_failure;
    }
    // With argc 0 there is no argv[0] to take a name from, hence the fixed one.
    const int status = run_mode(o, opened, argc > 0 ? base_name(argv[0]) : "zemplay");
    close_tune(opened);
    return status;
}

}  // namespace zemplay
