// Fuzz target: any byte string as a tune image. When it opens, every subsong
// is selected in turn and rendered for a few seconds; after each block the
// voices must be inside their buffers and the block must be exactly as long
// as promised. Address and undefined-behaviour checks come from the build.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/engine.h"
#include "synth/tables.h"
#include "tune/tune_open.h"
#include "voice_bounds.h"

namespace {

using namespace zemplay;

// Two seconds for the main song; the subsongs share two more seconds, with at
// least a tenth of a second each, so a tune with 255 subsongs stays quick.
constexpr uint32_t main_song_blocks = 100;
constexpr uint32_t subsong_budget_blocks = 100;
constexpr uint32_t min_subsong_blocks = 5;

// The rate and stereo mode vary with the input's length, so that the image
// itself stays an unmodified tune image the corpus can share with the player.
// Mixing dominates the time of a run, so the low rates come up most often;
// the rates test covers every rate up to 192,000 Hz.
constexpr uint32_t rates[] = {8000, 8000, 11025, 8000, 22050, 8000, 44100, 8000};

[[noreturn]] void fail(const char* what, uint32_t subsong, uint32_t block) {
    std::fprintf(stderr, "tune_fuzzer: %s (subsong %u, block %u)\n", what, subsong, block);
    std::abort();
}

void render_blocks(const Song& song, Player& player, uint32_t subsong, uint32_t blocks) {
    const uint32_t frames = frames_per_render(song, player);
    // Exactly one block plus a guard frame: the address checker catches writes
    // beyond the vector, the guard catches a block longer than announced.
    std::vector<int16_t> samples(2 * (frames + 1));
    for (uint32_t b = 0; b < blocks; ++b) {
        samples[2 * frames] = 0x5A5A;
        samples[2 * frames + 1] = 0x5A5A;
        if (render_frame(song, player, samples.data(), samples.data() + 1, 4) != frames)
            fail("render_frame wrote another number of frames", subsong, b);
        if (samples[2 * frames] != 0x5A5A || samples[2 * frames + 1] != 0x5A5A)
            fail("render_frame wrote past its block", subsong, b);
        if (const char* problem = test::voice_bounds_problem(song, player)) fail(problem, subsong, b);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    build_tables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    const uint32_t rate = rates[size % std::size(rates)];
    const auto stereo_mode = static_cast<int32_t>(size % 5);
    ReadResult result;
    Song* song = open_song(data, static_cast<uint32_t>(size), stereo_mode, result);
    if (!song) return 0;
    static Player player;  // large (its wave buffers): kept out of the stack
    start_player(*song, player, rate);
    if (frames_per_render(*song, player) > 192000 / 50) fail("block longer than at the highest rate", 0, 0);
    const uint32_t subsongs = song->subsong_count;
    for (uint32_t s = 0; s <= subsongs; ++s) {
        if (!select_subsong(*song, player, s)) fail("a listed subsong was refused", s, 0);
        uint32_t blocks = main_song_blocks;
        if (s > 0) blocks = subsong_budget_blocks / subsongs > min_subsong_blocks ? subsong_budget_blocks / subsongs
                                                                                 : min_subsong_blocks;
        render_blocks(*song, player, s, blocks);
    }
    if (select_subsong(*song, player, subsongs + 1)) fail("a subsong past the list was accepted", subsongs + 1, 0);
    release_song(song);
    return 0;
}
