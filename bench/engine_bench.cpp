// Micro-benchmarks of the engine, each next to the straightforward reference
// path (tests/reference_render.*) so one run gives both figures and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/wav_output.h"
#include "engine/engine.h"
#include "mix/mixer.h"
#include "reference_render.h"
#include "synth/tables.h"
#include "tune/tune_open.h"

namespace {

using namespace zemplay;

constexpr uint32_t rate = 44100;
constexpr int blocks_222_seconds = 222 * 50;
int16_t block[max_frames_per_block * 2];

bool tables_ready = [] {
    build_tables();
    return true;
}();

Tune* open_bench_tune(const std::string& name) {
    if (name == "builtin") return open_embedded_tune(rate, 2);
    const std::string path = std::string(ZEMPLAY_TEST_DATA) + "/" + name;
    Tune* tune = open_tune_file(path.c_str(), rate, 2);
    if (!tune) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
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
        Tune* tune = open_embedded_tune(rate, 2);
        benchmark::DoNotOptimize(tune);
        release_tune(tune);
    }
}
BENCHMARK(BM_open_builtin)->Unit(benchmark::kMicrosecond);

// The whole 222-second rendering, block by block, as the WAV path makes it.
using RenderFn = uint32_t (*)(Tune&, int16_t*, int16_t*, uint32_t);

void render_whole(benchmark::State& state, const std::string& name, RenderFn render) {
    Tune* tune = open_bench_tune(name);
    for (auto _ : state) {
        state.PauseTiming();
        select_subsong(*tune, 0);
        state.ResumeTiming();
        for (int b = 0; b < blocks_222_seconds; ++b) render(*tune, block, block + 1, 4);
        benchmark::DoNotOptimize(block);
    }
    // Seconds of music per second of rendering.
    state.counters["x_realtime"] = benchmark::Counter(222.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    release_tune(tune);
}

BENCHMARK_CAPTURE(render_whole, builtin_engine, std::string("builtin"), &render_frame)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_whole, builtin_reference, std::string("builtin"), &reference::render_frame)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_whole, ring16_engine, std::string("ring16.ext"), &render_frame)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_whole, ring16_reference, std::string("ring16.ext"), &reference::render_frame)
    ->Unit(benchmark::kMillisecond);

// One block of 882 frames with every voice audible; range(0) voices, range(1)
// 1 when every voice is ring-modulated.
using MixFn = void (*)(Tune&, uint32_t, int16_t*, int16_t*, int32_t);

void mix_block(benchmark::State& state, MixFn mix) {
    Tune* tune = open_bench_tune("ring16.ext");
    for (int b = 0; b < 200; ++b) render_frame(*tune, block, block + 1, 4);  // fill the buffers
    tune->channel_count = static_cast<uint16_t>(state.range(0));
    for (int i = 0; i < tune->channel_count; ++i) {
        Voice& v = tune->voices[i];
        v.mix_volume = static_cast<uint8_t>(40 + i);
        v.sample_step = 3000 + 1700 * static_cast<uint32_t>(i);
        v.ring_step = 2000 + 900 * static_cast<uint32_t>(i);
        v.ring_source = state.range(1) ? v.ring_buffer : nullptr;
    }
    for (auto _ : state) {
        mix(*tune, 882, block, block + 1, 4);
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(state.iterations() * 882);  // output frames
    release_tune(tune);
}

void BM_mix_engine(benchmark::State& state) { mix_block(state, &mix_samples); }
void BM_mix_reference(benchmark::State& state) { mix_block(state, &reference::mix_samples); }
BENCHMARK(BM_mix_engine)->ArgsProduct({{4, 8, 16}, {0, 1}})->ArgNames({"voices", "ring"});
BENCHMARK(BM_mix_reference)->ArgsProduct({{4, 8, 16}, {0, 1}})->ArgNames({"voices", "ring"});

}  // namespace

BENCHMARK_MAIN();
