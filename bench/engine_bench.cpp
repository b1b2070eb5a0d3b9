// Micro-benchmarks of the engine, each next to the straightforward reference
// path (tests/support/reference_render.*) so one run gives both figures and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "cli/rates.h"
#include "engine/engine.h"
#include "mix/mixer.h"
#include "reference_render.h"
#include "synth/tables.h"
#include "test_util.h"
#include "tune/tune_open.h"
#include "zemplay/zemplay.h"

namespace {

using namespace zemplay;

constexpr uint32_t rate = 44100;
constexpr int blocks_222_seconds = 222 * 50;
int16_t block[max_frames_per_block * 2];

bool tables_ready = [] {
    build_tables();
    return true;
}();

test::OpenTune open_bench_tune(const std::string& name) {
    test::OpenTune tune = test::play(test::open_image(test::tune_image(name)), rate);
    if (!tune) {
        std::fprintf(stderr, "cannot open %s\n", name.c_str());
        std::exit(1);
    }
    return tune;
}

void BM_build_tables(benchmark::State& state) {
    for (auto _ : state) {
        build_tables();
        benchmark::DoNotOptimize(waveform_memory);
    }
}
BENCHMARK(BM_build_tables)->Unit(benchmark::kMillisecond);

// As the straightforward build did it: the filter seeds computed by their rule
// (three warm-up passes over every wave) before the filtered sets.
void BM_build_tables_reference(benchmark::State& state) {
    for (auto _ : state) {
        build_filter_seeds(unfiltered_waves());
        build_tables();
        benchmark::DoNotOptimize(waveform_memory);
    }
}
BENCHMARK(BM_build_tables_reference)->Unit(benchmark::kMillisecond);

void BM_open_builtin(benchmark::State& state) {
    for (auto _ : state) {
        ReadResult result;
        Song* song = open_song(embedded_tune_image(), embedded_tune_length, 2, result);
        benchmark::DoNotOptimize(song);
        release_song(song);
    }
}
BENCHMARK(BM_open_builtin)->Unit(benchmark::kMicrosecond);

// The whole 222-second rendering, block by block, as the WAV path makes it.
using RenderFn = uint32_t (*)(const Song&, Player&, int16_t*, int16_t*, uint32_t);

void render_whole(benchmark::State& state, const std::string& name, RenderFn render) {
    test::OpenTune tune = open_bench_tune(name);
    for (auto _ : state) {
        state.PauseTiming();
        select_subsong(*tune.song, *tune, 0);
        state.ResumeTiming();
        for (int b = 0; b < blocks_222_seconds; ++b) render(*tune.song, *tune, block, block + 1, 4);
        benchmark::DoNotOptimize(block);
    }
    // Seconds of music per second of rendering.
    state.counters["x_realtime"] = benchmark::Counter(222.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(render_whole, builtin_engine, std::string("builtin"), &render_frame)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_whole, builtin_reference, std::string("builtin"), &reference::render_frame)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_whole, ring16_engine, std::string("ring16.ext"), &render_frame)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_whole, ring16_reference, std::string("ring16.ext"), &reference::render_frame)
    ->Unit(benchmark::kMillisecond);

// The same 222 seconds through the library's API, in calls of 882 frames as an
// audio callback would make them: as a plain player, with every voice's
// scope recorded, and with half of the voices muted.
enum class Listening { plain, scopes, half_muted };

void api_render_whole(benchmark::State& state, const std::string& name, Listening listening) {
    const std::vector<uint8_t> image = test::tune_image(name);
    const test::ApiTune tune(image, rate);
    zemplay_player* player = tune.player;
    const int channels = zemplay_song_channels(tune.song);
    std::vector<int16_t> scopes(static_cast<size_t>(channels) * 882);
    if (listening == Listening::scopes) zemplay_player_set_scopes(player, scopes.data(), 882);
    if (listening == Listening::half_muted)
        for (int v = 0; v < channels; v += 2) zemplay_player_set_voice_mute(player, v, 1);
    const uint64_t frames = uint64_t{rate} * 222;
    for (auto _ : state) {
        state.PauseTiming();
        zemplay_player_seek(player, 0);
        state.ResumeTiming();
        for (uint64_t done = 0; done < frames; done += 882) zemplay_player_render(player, block, 882);
        benchmark::DoNotOptimize(block);
        benchmark::DoNotOptimize(scopes.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(222.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(api_render_whole, builtin_api_882, std::string("builtin"), Listening::plain)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(api_render_whole, builtin_api_882_scopes, std::string("builtin"), Listening::scopes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(api_render_whole, builtin_api_882_half_muted, std::string("builtin"), Listening::half_muted)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(api_render_whole, ring16_api_882, std::string("ring16.ext"), Listening::plain)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(api_render_whole, ring16_api_882_scopes, std::string("ring16.ext"), Listening::scopes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(api_render_whole, ring16_api_882_half_muted, std::string("ring16.ext"), Listening::half_muted)
    ->Unit(benchmark::kMillisecond);

// The length of the built-in tune, and a seek to 3:00 of it, against
// rendering the same 180 s.
void BM_length_builtin(benchmark::State& state) {
    const std::vector<uint8_t> image = test::tune_image("builtin");
    zemplay_song* song = zemplay_song_open(image.data(), image.size(), 2, nullptr);
    zemplay_player* player = zemplay_player_new(song, rate, 0, nullptr);
    uint64_t length = 0, loop = 0;
    for (auto _ : state) {
        // A player measures once and keeps the answer: a fresh one each time.
        state.PauseTiming();
        zemplay_player_free(player);
        player = zemplay_player_new(song, rate, 0, nullptr);
        state.ResumeTiming();
        zemplay_player_length(player, &length, &loop);
        benchmark::DoNotOptimize(length);
    }
    zemplay_player_free(player);
    zemplay_song_close(song);
}
BENCHMARK(BM_length_builtin)->Unit(benchmark::kMillisecond);

// Seeks within the built-in tune's 3 minutes once its length is measured,
// each from the snapshot at or before the target. range(0) 0: targets
// spread at random over 0..3:00, back and forth; 1: the worst, each target
// just before the next snapshot (5.12 s of music to run), alternately near
// the start and near the end so that every seek restores one.
void BM_seek_builtin_measured(benchmark::State& state) {
    const std::vector<uint8_t> image = test::tune_image("builtin");
    zemplay_song* song = zemplay_song_open(image.data(), image.size(), 2, nullptr);
    zemplay_player* player = zemplay_player_new(song, rate, 0, nullptr);
    zemplay_player_length(player, nullptr, nullptr);
    std::vector<uint64_t> targets;
    uint64_t x = 12345;
    for (int i = 0; i < 256; ++i) {
        if (state.range(0) == 0) {
            x = x * 6364136223846793005u + 1442695040888963407u;
            targets.push_back((x >> 33) % (uint64_t{rate} * 180));
        } else {
            const uint64_t snapshot = uint64_t{rate} * 512 / 100;  // 5.12 s
            targets.push_back((i % 2 ? 34 : 2) * snapshot - 1);
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        zemplay_player_seek(player, targets[i++ % targets.size()]);
        benchmark::DoNotOptimize(player);
    }
    zemplay_player_free(player);
    zemplay_song_close(song);
}
BENCHMARK(BM_seek_builtin_measured)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_seek_builtin_to_3_00(benchmark::State& state) {
    const std::vector<uint8_t> image = test::tune_image("builtin");
    zemplay_song* song = zemplay_song_open(image.data(), image.size(), 2, nullptr);
    zemplay_player* player = zemplay_player_new(song, rate, 0, nullptr);
    for (auto _ : state) {
        zemplay_player_seek(player, 0);
        zemplay_player_seek(player, uint64_t{rate} * 180);
        benchmark::DoNotOptimize(player);
    }
    zemplay_player_free(player);
    zemplay_song_close(song);
}
BENCHMARK(BM_seek_builtin_to_3_00)->Unit(benchmark::kMillisecond);

void BM_render_builtin_first_3_00(benchmark::State& state) {
    const std::vector<uint8_t> image = test::tune_image("builtin");
    zemplay_song* song = zemplay_song_open(image.data(), image.size(), 2, nullptr);
    zemplay_player* player = zemplay_player_new(song, rate, 0, nullptr);
    for (auto _ : state) {
        zemplay_player_seek(player, 0);
        for (int b = 0; b < 180 * 50; ++b) zemplay_player_render(player, block, 882);
        benchmark::DoNotOptimize(block);
    }
    zemplay_player_free(player);
    zemplay_song_close(song);
}
BENCHMARK(BM_render_builtin_first_3_00)->Unit(benchmark::kMillisecond);

// One block of 882 frames with every voice audible; range(0) voices, range(1)
// 1 when every voice is ring-modulated.
using MixFn = void (*)(std::span<MixVoice* const>, int32_t, uint32_t, int16_t*, int16_t*, int32_t);

void mix_block(benchmark::State& state, MixFn mix) {
    test::OpenTune tune = open_bench_tune("ring16.ext");
    for (int b = 0; b < 200; ++b) render_frame(*tune.song, *tune, block, block + 1, 4);  // fill the buffers
    const auto voice_count = static_cast<size_t>(state.range(0));
    MixVoice* voices[max_voices];
    for (size_t i = 0; i < voice_count; ++i) {
        Voice& v = tune->voices[i];
        v.mix_volume = static_cast<uint8_t>(40 + i);
        v.sample_step = 3000 + 1700 * static_cast<uint32_t>(i);
        v.ring_step = 2000 + 900 * static_cast<uint32_t>(i);
        v.ring_source = state.range(1) ? v.ring_buffer : nullptr;
        voices[i] = &v;
    }
    for (auto _ : state) {
        mix({voices, voice_count}, tune.song->mix_gain, 882, block, block + 1, 4);
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(state.iterations() * 882);  // output frames
}

void mix_plain(std::span<MixVoice* const> voices, int32_t gain, uint32_t count, int16_t* left, int16_t* right,
               int32_t stride) {
    mix_samples_on(MixPath::plain, voices, gain, count, left, right, stride);
}

void BM_mix_engine(benchmark::State& state) { mix_block(state, &mix_samples); }
// The mixer's compilation for any x86-64 processor, which mix_samples takes
// where the processor has no AVX2.
void BM_mix_plain(benchmark::State& state) { mix_block(state, &mix_plain); }
void BM_mix_reference(benchmark::State& state) { mix_block(state, &reference::mix_samples); }
BENCHMARK(BM_mix_engine)->ArgsProduct({{4, 8, 16}, {0, 1}})->ArgNames({"voices", "ring"});
BENCHMARK(BM_mix_plain)->ArgsProduct({{4, 8, 16}, {0, 1}})->ArgNames({"voices", "ring"});
BENCHMARK(BM_mix_reference)->ArgsProduct({{4, 8, 16}, {0, 1}})->ArgNames({"voices", "ring"});

}  // namespace

BENCHMARK_MAIN();
