/*
 * Renders a list of tunes in parallel, each completely in memory before its file is written.
 * render_many first turns every tune into a Job and checks them all, so that a usage error comes
 * before a folder or file is made. Then the worker threads, the calling one among them, draw job
 * numbers from a shared counter; each opens its tune, has render_bytes build the file's bytes, and
 * takes one mutex to write the file and report. A tune that fails changes the exit status but does
 * not stop the others.
 */
#include "zemplay/render/many_renderings.h"

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/output_file.h"
#include "cli/tune_target.h"
#include "zemplay/render/audio_format.h"
#include "zemplay/render/progress.h"
#include "zemplay/render/sound_file_output.h"
#include "zemplay/terminal/status_line.h"
#include "zemplay/zemplay.h"

namespace zemplay {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr size_t render_chunk_frames = 32768;

// `tune` is borrowed from the options, which must outlive the jobs; the workers only read a job.
struct Job {
    const char* tune = nullptr;
    std::string path;  // the file it is rendered into
    AudioFormat format = AudioFormat::wav;
    uint32_t rate = 0;
};

// The whole rendering of one tune as the bytes of its file; false, with `error`, when it fails.
bool render_bytes(const Job& job, ListedTune& tune, std::vector<uint8_t>& bytes, uint64_t& frames, std::string& error,
                  RenderProgress& progress) {
    zemplay_player* player = tune.player.get();
    const uint64_t start = zemplay_player_tell(player), end = zemplay_player_end(player);
    // The test keeps the unsigned subtraction from wrapping when the player stands past its end.
    frames = end > start ? end - start : 0;
    progress.add_length(frames);
    if (job.format == AudioFormat::wav && frames > ZEMPLAY_WAV_MAX_FRAMES)
        return error = "too long for a WAV file (4 GiB; w64 and rf64 hold more)", false;
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (uint64_t done = 0; done < frames;) {
        // 100,000 frames go in three steps of 32,768 and one of 1,696, so that the progress moves
        // while a tune renders.
        const uint64_t want = frames - done < render_chunk_frames ? frames - done : render_chunk_frames;
        const size_t got = zemplay_player_render(player, samples.data() + 2 * done, static_cast<size_t>(want));
        if (got != want) return error = "the song's stream ended early", false;
        done += got;
        progress.advance(got);
    }
    if (job.format != AudioFormat::wav)
        return encode_sound_file(samples.data(), frames, job.rate, job.format, zemplay_song_name(tune.song.get()),
                                 bytes, error);
    // Two bytes a sample and two samples a frame: 1,000 frames add 4,000 bytes to the header.
    bytes.resize(ZEMPLAY_WAV_HEADER_SIZE + samples.size() * 2);
    if (zemplay_wav_header(bytes.data(), job.rate, frames) != ZEMPLAY_OK) return error = "no WAV header", false;
    // WAV holds little-endian samples: the engine's own order on the machines it is built for.
    std::memcpy(bytes.data() + ZEMPLAY_WAV_HEADER_SIZE, samples.data(), samples.size() * 2);
    return true;
}

}  // namespace

int render_many(const Options& o, const TuneOpener& open_tune) {
    if (o.loops_given && o.loops == 0) {
        std::fprintf(stderr, "zemplay: --loops 0 plays without end; a rendering needs an end\nTry 'zemplay --help'.\n");
        return exit_usage;
    }
    std::vector<Job> jobs;
    for (const char* tune : o.tunes) {
        Job job;
        job.tune = tune;
        job.path = rendering_path(o.target, tune, o.format);
        job.format = o.output_format;
        // With --format given the extension is not looked at, and an unknown one is no error.
        if (!o.format && !format_of_path(job.path.c_str(), job.format)) {
            std::fprintf(stderr, "zemplay: '%s': unknown extension (known: %s; or choose with --format)\nTry 'zemplay --help'.\n",
                         job.path.c_str(), known_format_names());
            return exit_usage;
        }
        const char* why = nullptr;
        if (!format_available(job.format)) {
            std::fprintf(stderr, "zemplay: this build writes WAV only\n");
            return exit_usage;
        }
        job.rate = o.rate;
        // A format that refuses the default rate gets 48000 instead, but a rate the user gave is
        // kept; the test after this one judges whichever rate stands.
        if (!o.rate_given && !format_takes_rate(job.format, o.rate, why)) job.rate = 48000;
        if (!format_takes_rate(job.format, job.rate, why)) {
            std::fprintf(stderr, "zemplay: %s\nTry 'zemplay --help'.\n", why);
            return exit_usage;
        }
        // Never over a tune: neither one of the list nor another.
        for (const char* other : o.tunes)
            if (refuse_writing_over("zemplay", other, job.path.c_str())) return exit_usage;
        if (content_of_target(job.path.c_str()) != TargetContent::other) {
            std::fprintf(stderr, "zemplay: %s holds a tune; it is not written over\n", job.path.c_str());
            return exit_usage;
        }
        jobs.push_back(job);
    }
    // A folder named with '/' is made when it is not there yet.
    const std::string target = o.target;
    if (target.back() == '/' || target.back() == '\\') {
        // Passing an error_code keeps create_directories from throwing, so the run goes on to the
        // renderings either way.
        std::error_code error;
        std::filesystem::create_directories(target, error);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    // No more threads than jobs: 3 tunes on 8 cores start 3. hardware_concurrency may give 0 when
    // it cannot tell, which counts as one core.
    const size_t threads = std::min<size_t>(jobs.size(), o.jobs ? o.jobs : cores > 0 ? cores : 1);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex output;  // one file written and one line printed at a time
    RenderProgress progress(std::to_string(jobs.size()) + (jobs.size() == 1 ? " tune" : " tunes"), jobs[0].rate, 0,
                            static_cast<int>(jobs.size()));
    std::atomic<uint64_t> written_bytes{0};
    auto work = [&] {
        // The atomic increment gives each index to one worker only; a worker ends when its number
        // is past the last job.
        for (size_t i; (i = next++) < jobs.size();) {
            const Job& job = jobs[i];
            ListedTune tune;
            std::vector<uint8_t> bytes;
            std::string error;
            uint64_t frames = 0;
            // Done before the lock is taken, so that the slow part runs in parallel; only writing
            // and reporting wait for each other.
            const bool rendered = open_tune(job.tune, job.rate, tune) && render_bytes(job, tune, bytes, frames, error, progress);
            const std::lock_guard lock(output);
            // Failed tunes count too, so that the count still reaches the number of jobs.
            progress.tune_done();
            for (const std::string& warning : tune.warnings) progress.print_above(stderr, warning);
            if (!rendered) {
                // An empty tune.error means that the tune did open, and the reason is the one
                // render_bytes left in `error`.
                progress.print_above(stderr, tune.error.empty() ? "zemplay: " + std::string(job.tune) + ": " + error
                                                                : tune.error);
                failed = true;
            } else if (!write_output("zemplay", job.path.c_str(), bytes.data(), bytes.size())) {
                failed = true;
            } else {
                progress.print_above(stdout, job.path + "  " + format_time(frames, job.rate) + "  " + size_text(bytes.size()));
                written_bytes += bytes.size();
            }
        }
    };
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread does a worker's share itself.
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    progress.finish(!failed, written_bytes);
    return failed ? exit_failure : exit_ok;
}

}  // namespace zemplay
