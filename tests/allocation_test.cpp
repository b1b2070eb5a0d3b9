// Playing must not allocate: once a tune is open, rendering runs on the tune's
// block and static storage only; and closing gives back what opening took.
// This binary counts every heap allocation and release made while a window is
// open: under AddressSanitizer through its allocator hooks, elsewhere by
// replacing the C allocation functions, which the C++ operator new and delete
// also go through.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "synth/tables.h"
#include "test_util.h"
#include "zemplay/zemplay.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEMPLAY_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEMPLAY_ASAN 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> releases{0};  // blocks given back (freeing null gives back nothing)

void note_allocation() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

void note_release(const volatile void* p) {
    if (p && counting.load(std::memory_order_relaxed)) releases.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(ZEMPLAY_ASAN)
// From the sanitizer runtime (declared here: its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                        void (*free_hook)(const volatile void*));

namespace {
void on_malloc(const volatile void*, size_t) { note_allocation(); }
void on_free(const volatile void* p) { note_release(p); }
const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
}  // namespace
#elif defined(__GLIBC__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    // A new block for the old one: counted as both, so the balance holds.
    note_allocation();
    void* moved = __libc_realloc(p, size);
    if (p && (moved || size == 0)) note_release(p);
    return moved;
}
void* memalign(size_t alignment, size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    note_allocation();
    void* p = __libc_memalign(alignment, size);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) {
    note_release(p);
    __libc_free(p);
}
}
namespace {
const bool hooks_installed = true;
}  // namespace
#else
#include <new>
void* operator new(size_t size) {
    note_allocation();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    note_release(p);
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    note_release(p);
    std::free(p);
}
namespace {
const bool hooks_installed = true;
}  // namespace
#endif

namespace zemplay {
namespace {

constexpr uint32_t rate = 44100;

// The heap blocks `work` took and gave back.
struct HeapUse {
    long allocations = 0, releases = 0;
};

template <typename Work>
HeapUse heap_use_during(Work work) {
    allocations = 0;
    releases = 0;
    counting = true;
    work();
    counting = false;
    return HeapUse{allocations.load(), releases.load()};
}

// Counts the allocations made by `work`.
template <typename Work>
long allocations_during(Work work) {
    return heap_use_during(work).allocations;
}

TEST(Allocation, CounterSeesMallocAndNew) {
    ASSERT_TRUE(hooks_installed);
    const HeapUse counted = heap_use_during([] {
        void* volatile block = std::malloc(40);
        std::free(block);
        int* volatile number = new int(7);
        delete number;
        std::vector<int> grown;
        grown.push_back(1);
        void* volatile nothing = nullptr;
        std::free(nothing);  // gives back no block
    });
    EXPECT_GE(counted.allocations, 3);
    EXPECT_EQ(counted.releases, counted.allocations);
}

// Opening and closing songs and players, in the engine's terms and through
// the API, many times over: every block opening took is given back, and
// releasing nothing (a null song or player) gives back nothing. A song that
// kept a block, or a close that freed one twice, shows in the balance.
TEST(Allocation, ClosingGivesBackEveryBlockOpeningTook) {
    for (const char* name : {"builtin", "ring16.ext", "speed4.ext", "classic.kro"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> image = test::tune_image(name);
        ASSERT_FALSE(image.empty());
        test::open_image(image);  // the tables are built once, before counting
        int opened = 0;
        const HeapUse counted = heap_use_during([&] {
            for (int k = 0; k < 25; ++k) {
                if (test::SongPtr song = test::open_image(image)) ++opened;
                zemplay_song* song = zemplay_song_open(image.data(), image.size(), 2, nullptr);
                zemplay_player* player = zemplay_player_new(song, rate, 0, nullptr);
                if (song && player) ++opened;
                zemplay_player_free(player);
                zemplay_song_close(song);
            }
            release_song(nullptr);
            zemplay_player_free(nullptr);
            zemplay_song_close(nullptr);
        });
        EXPECT_EQ(opened, 50);
        EXPECT_GE(counted.allocations, 75);  // a song each, and a player for each API song
        EXPECT_EQ(counted.releases, counted.allocations);
    }
}

// Through the library's API, as an audio callback would call it: calls of
// odd sizes, a seek back to the start and one forward; and once more with
// the length measured (the snapshots kept, and more taken while rendering
// and seeking) and a gain.
TEST(Allocation, RenderingAllocatesNothingAfterThePlayerIsMade) {
    struct Case {
        const char* tune;
        int seconds;
    };
    for (const bool measured : {false, true})
    for (const Case& c : {Case{"builtin", 222}, Case{"ring16.ext", 60}, Case{"speed4.ext", 60},
                          Case{"classic.kro", 60}}) {
        SCOPED_TRACE(std::string(c.tune) + (measured ? ", length measured" : ""));
        const std::vector<uint8_t> image = test::tune_image(c.tune);
        test::ApiTune tune(image, rate);
        ASSERT_NE(tune.song, nullptr);
        ASSERT_NE(tune.player, nullptr);
        zemplay_player* player = tune.player;
        if (measured) {
            ASSERT_EQ(zemplay_player_length(player, nullptr, nullptr), 1);
            ASSERT_EQ(zemplay_player_set_gain(player, -600), ZEMPLAY_OK);
        }
        static int16_t block[2 * 5000];
        const size_t sizes[] = {1, 7, 882, 5000, 441};
        const long counted = allocations_during([&] {
            const uint64_t frames = uint64_t{rate} * static_cast<uint64_t>(c.seconds);
            for (uint64_t done = 0, k = 0; done < frames; ++k) done += zemplay_player_render(player, block, sizes[k % 5]);
            zemplay_player_seek(player, 0);  // starting over is part of playing, too
            zemplay_player_seek(player, 12345);
            for (int b = 0; b < 50; ++b) zemplay_player_render(player, block, 882);
            zemplay_player_seek(player, frames - 54321);  // back, past several snapshots
            zemplay_player_seek(player, 777);
        });
        EXPECT_EQ(counted, 0);
    }
}

// What a display asks for while it plays: voices muted and soloed, every
// voice's scope and state, the steps of the position playing.
TEST(Allocation, VoicesScopesAndStepsAllocateNothing) {
    for (const char* name : {"builtin", "ring16.ext"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> image = test::tune_image(name);
        test::ApiTune tune(image, rate);
        ASSERT_NE(tune.player, nullptr);
        zemplay_player* player = tune.player;
        const int channels = zemplay_song_channels(tune.song);
        static int16_t block[2 * 5000], scopes[16 * 1000];
        const size_t sizes[] = {1, 7, 882, 5000, 441};
        const long counted = allocations_during([&] {
            zemplay_player_set_scopes(player, scopes, 1000);
            zemplay_player_set_voice_mute(player, 1, 1);
            for (int k = 0; k < 3000; ++k) {
                if (k == 1500) zemplay_player_solo_voice(player, 0);
                zemplay_player_render(player, block, sizes[k % 5]);
                zemplay_state state;
                zemplay_player_state(player, &state);
                for (int v = 0; v < channels; ++v) {
                    zemplay_voice_state voice;
                    zemplay_player_voice_state(player, v, &voice);
                    zemplay_step step;
                    zemplay_song_step(tune.song, state.position, v, state.row, &step);
                }
            }
            zemplay_player_set_scopes(player, nullptr, 0);
        });
        EXPECT_EQ(counted, 0);
    }
}

}  // namespace
}  // namespace zemplay
