// Playing must not allocate: once a tune is open, rendering runs on the tune's
// block and static storage only. This binary counts every heap allocation made
// while a window is open: under AddressSanitizer through its allocator hooks,
// elsewhere by replacing the C allocation functions, which the C++ operator
// new also goes through.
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

void note_allocation() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(ZEMPLAY_ASAN)
// From the sanitizer runtime (declared here: its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                        void (*free_hook)(const volatile void*));

namespace {
void on_malloc(const volatile void*, size_t) { note_allocation(); }
void on_free(const volatile void*) {}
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
    note_allocation();
    return __libc_realloc(p, size);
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
void free(void* p) { __libc_free(p); }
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
namespace {
const bool hooks_installed = true;
}  // namespace
#endif

namespace zemplay {
namespace {

constexpr uint32_t rate = 44100;

// Counts the allocations made by `work`.
template <typename Work>
long allocations_during(Work work) {
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations.load();
}

TEST(Allocation, CounterSeesMallocAndNew) {
    ASSERT_TRUE(hooks_installed);
    const long counted = allocations_during([] {
        void* volatile block = std::malloc(40);
        std::free(block);
        int* volatile number = new int(7);
        delete number;
        std::vector<int> grown;
        grown.push_back(1);
    });
    EXPECT_GE(counted, 3);
}

// Through the library's API, as an audio callback would call it: calls of
// odd sizes, a seek back to the start and one forward.
TEST(Allocation, RenderingAllocatesNothingAfterThePlayerIsMade) {
    struct Case {
        const char* tune;
        int seconds;
    };
    for (const Case& c : {Case{"builtin", 222}, Case{"ring16.ext", 60}, Case{"speed4.ext", 60},
                          Case{"classic.kro", 60}}) {
        SCOPED_TRACE(c.tune);
        const std::vector<uint8_t> image = test::tune_image(c.tune);
        test::ApiTune tune(image, rate);
        ASSERT_NE(tune.song, nullptr);
        ASSERT_NE(tune.player, nullptr);
        zemplay_player* player = tune.player;
        static int16_t block[2 * 5000];
        const size_t sizes[] = {1, 7, 882, 5000, 441};
        const long counted = allocations_during([&] {
            const uint64_t frames = uint64_t{rate} * static_cast<uint64_t>(c.seconds);
            for (uint64_t done = 0, k = 0; done < frames; ++k) done += zemplay_player_render(player, block, sizes[k % 5]);
            zemplay_player_seek(player, 0);  // starting over is part of playing, too
            zemplay_player_seek(player, 12345);
            for (int b = 0; b < 50; ++b) zemplay_player_render(player, block, 882);
        });
        EXPECT_EQ(counted, 0);
    }
}

}  // namespace
}  // namespace zemplay
