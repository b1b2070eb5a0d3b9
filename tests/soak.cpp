// The long soak (run by scripts/soak.sh, not by ctest): hours of tune time
// through the play loop into a device of its own that takes every block at
// once, so the engine renders as fast as it can. Every subsong of the
// built-in tune and of the test tunes plays in turn, a new song and player
// each turn, until the tune time asked for has played. Prints the resident
// memory at the start, after the first round and at the end, the run time
// and the speed; exits 1 when the memory grew after the first round or a
// block came out short.
//
//     zemplay_soak HOURS TUNE...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "zemplay/play/audio_device.h"
#include "zemplay/play/play_loop.h"
#include "zemplay/zemplay.h"

namespace {

using namespace zemplay;

constexpr unsigned rate = 44100;
constexpr uint64_t turn_seconds = 600;            // tune time of one subsong per turn
constexpr long allowed_growth_kib = 1024;         // resident memory the run may add after its first round

// Takes every block the moment it is queued; keeps a checksum of the stream
// and counts the frames and the samples that are not silent.
class InstantDevice final : public AudioDevice {
public:
    void queue_block(uint32_t, const int16_t* samples, uint32_t frames) override {
        for (uint32_t i = 0; i < 2 * frames; ++i) {
            checksum = checksum * 31 + static_cast<uint16_t>(samples[i]);
            audible += samples[i] != 0;
        }
        this->frames += frames;
    }
    bool block_held(uint32_t) override { return false; }
    void wait_for_signal() override {}
    void clear_signal() override {}
    void pause(bool) override {}
    const char* failure() const override { return nullptr; }

    uint64_t frames = 0, audible = 0, checksum = 0;
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct Tune {
    std::string name;
    std::vector<uint8_t> image;
};

// Plays `seconds` of one subsong through the play loop; false when a block
// came out shorter than a block.
bool play_turn(const Tune& tune, int subsong, uint64_t seconds, InstantDevice& device) {
    zemplay_song* song = zemplay_song_open(tune.image.data(), tune.image.size(), 2, nullptr);
    zemplay_player* player = zemplay_player_new(song, rate, subsong, nullptr);
    if (!player) {
        std::fprintf(stderr, "zemplay_soak: %s subsong %d does not play\n", tune.name.c_str(), subsong);
        zemplay_song_close(song);
        return false;
    }
    const uint64_t block = zemplay_player_block_frames(player);
    const std::atomic<bool> stop{false};
    PlayLoop loop;
    bool whole = true;
    const uint64_t frames_before = device.frames;
    for (uint64_t frames = 0; frames < seconds * rate; frames += block) {
        play_block(loop, player, device, stop);
        whole = whole && device.frames - frames_before == frames + block;
    }
    drain_blocks(loop, device, stop);
    zemplay_player_free(player);
    zemplay_song_close(song);
    return whole;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zemplay_soak HOURS [TUNE...]\n");
        return 2;
    }
    const double hours = std::strtod(argv[1], nullptr);
    std::vector<Tune> tunes;
    size_t builtin_length = 0;
    const unsigned char* builtin = zemplay_builtin_image(&builtin_length);
    tunes.push_back({"built-in tune", std::vector<uint8_t>(builtin, builtin + builtin_length)});
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        tunes.push_back({argv[i], std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    struct Turn {
        const Tune* tune;
        int subsong;
    };
    std::vector<Turn> turns;
    for (const Tune& tune : tunes) {
        zemplay_song* song = zemplay_song_open(tune.image.data(), tune.image.size(), 2, nullptr);
        if (!song) {
            std::fprintf(stderr, "zemplay_soak: %s does not open\n", tune.name.c_str());
            return 1;
        }
        for (int s = 0; s <= zemplay_song_subsongs(song); ++s) turns.push_back({&tune, s});
        std::printf("%s: %d subsong(s) besides the main song\n", tune.name.c_str(), zemplay_song_subsongs(song));
        zemplay_song_close(song);
    }

    const auto total_seconds = static_cast<uint64_t>(hours * 3600);
    InstantDevice device;
    const long start_kib = resident_kib();
    const auto started = std::chrono::steady_clock::now();
    const double cpu_started = cpu_seconds();
    long first_round_kib = -1, highest_kib = 0;
    uint64_t played = 0, rounds = 0;
    bool whole = true;
    while (played < total_seconds) {
        for (const Turn& turn : turns) {
            const uint64_t seconds = std::min(turn_seconds, total_seconds - played);
            if (seconds == 0) break;
            whole = play_turn(*turn.tune, turn.subsong, seconds, device) && whole;
            played += seconds;
        }
        ++rounds;
        const long kib = resident_kib();
        if (first_round_kib < 0) first_round_kib = kib;
        if (kib > highest_kib) highest_kib = kib;
    }
    const double run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double run_cpu_seconds = cpu_seconds() - cpu_started;
    const long end_kib = resident_kib();

    std::printf("tune time:        %.2f h in %llu rounds of %zu turns (%llu s each) at %u Hz\n",
                static_cast<double>(played) / 3600, static_cast<unsigned long long>(rounds), turns.size(),
                static_cast<unsigned long long>(turn_seconds), rate);
    std::printf("frames:           %llu, %.1f%% of the samples not silent, checksum %016llx\n",
                static_cast<unsigned long long>(device.frames),
                100.0 * static_cast<double>(device.audible) / (2.0 * static_cast<double>(device.frames)),
                static_cast<unsigned long long>(device.checksum));
    std::printf("run time:         %.1f s (%.0fx real time); %.1f s of processor time (%.0fx)\n", run_seconds,
                static_cast<double>(played) / run_seconds, run_cpu_seconds,
                static_cast<double>(played) / run_cpu_seconds);
    std::printf("resident memory:  %ld KiB at the start, %ld KiB after the first round, %ld KiB at the end, "
                "%ld KiB at most\n", start_kib, first_round_kib, end_kib, highest_kib);
    const bool flat = end_kib - first_round_kib <= allowed_growth_kib;
    std::printf("verdict:          memory %s, blocks %s\n", flat ? "flat" : "GREW", whole ? "whole" : "SHORT");
    return flat && whole ? 0 : 1;
}
