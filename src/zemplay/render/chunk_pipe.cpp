#include "zemplay/render/chunk_pipe.h"

#include <cerrno>

#include "cli/interrupt.h"

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <csignal>
#include <pthread.h>
#include <unistd.h>
#endif

namespace zemplay {

namespace {

constexpr size_t chunk_frames = 32768;  // 128 KiB: a write to the system per chunk
constexpr int chunk_count = 4;          // the renderer may run up to three chunks ahead

struct Chunk {
    int16_t samples[chunk_frames * 2];
    size_t frames;
};

Chunk chunks[chunk_count];

// Renders the next chunk of at most `left` frames; false when the stream gave fewer.
bool render_chunk(zemplay_player* player, uint64_t left, Chunk& chunk) {
    const size_t want = left < chunk_frames ? static_cast<size_t>(left) : chunk_frames;
    chunk.frames = zemplay_player_render(player, chunk.samples, want);
    return chunk.frames == want;
}

#ifdef _WIN32

// The toolchain's thread model has no std::thread: render and write in turn.
bool render_and_write(zemplay_player* player, uint64_t frames, ChunkSink& sink, RenderProgress* progress) {
    bool ok = true;
    for (uint64_t left = frames; left > 0 && ok && !caught_interrupt(); left -= chunks[0].frames) {
        ok = render_chunk(player, left, chunks[0]) && sink.write(chunks[0].samples, chunks[0].frames);
        if (progress) progress->advance(chunks[0].frames);
    }
    return ok;
}

#else

// The chunks in flight: rendered counts the chunks handed to the writer,
// written those it is done with; chunk n lives in chunks[n % chunk_count].
class ChunkQueue {
public:
    // The next chunk to render into, once the writer has freed it; null when
    // the writer has failed.
    Chunk* free_chunk() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || rendered_ - written_ < chunk_count; });
        return failed_ ? nullptr : &chunks[rendered_ % chunk_count];
    }
    void rendered() { update([&] { ++rendered_; }); }
    void finished() { update([&] { finished_ = true; }); }
    // The next chunk to write; null when none will come.
    Chunk* full_chunk() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return written_ < rendered_ || finished_; });
        return written_ < rendered_ ? &chunks[written_ % chunk_count] : nullptr;
    }
    // A failed write keeps its errno for the rendering thread to report.
    void written(bool ok, int error) {
        update([&] {
            if (ok) ++written_;
            else failed_ = true, error_ = error;
        });
    }
    // After the writer has ended: whether a write failed, and then its errno.
    bool failed(int& error) const {
        error = error_;
        return failed_;
    }

private:
    template <typename Change>
    void update(Change change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t rendered_ = 0, written_ = 0;
    bool finished_ = false, failed_ = false;
    int error_ = 0;
};

void write_chunks(ChunkQueue& queue, ChunkSink& sink) {
    while (Chunk* chunk = queue.full_chunk()) {
        errno = 0;
        const bool ok = sink.write(chunk->samples, chunk->frames);
        queue.written(ok, errno);
        if (!ok) return;
    }
}

// The threads started here block the signals the program catches, so that
// they reach the main thread, which looks for them.
template <typename... Args>
std::thread thread_without_signals(Args&&... args) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread(std::forward<Args>(args)...);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

bool render_and_write(zemplay_player* player, uint64_t frames, ChunkSink& sink, RenderProgress* progress) {
    ChunkQueue queue;
    std::thread writer = thread_without_signals(write_chunks, std::ref(queue), std::ref(sink));
    bool ok = true;
    for (uint64_t left = frames; left > 0 && ok && !caught_interrupt();) {
        Chunk* chunk = queue.free_chunk();
        ok = chunk != nullptr && render_chunk(player, left, *chunk);
        if (chunk && chunk->frames > 0) {
            left -= chunk->frames;
            queue.rendered();
            if (progress) progress->advance(chunk->frames);
        }
    }
    queue.finished();
    writer.join();
    int error = 0;
    if (!queue.failed(error)) return ok;
    errno = error;
    return false;
}

// One half of a rendering in two halves: its player, its frames, where they
// go in the file, its own chunk, and how it went.
struct Half {
    zemplay_player* player;
    uint64_t start;   // the half's first frame in the player's stream
    uint64_t frames;
    uint64_t offset;  // byte in the file of the half's first frame
    Chunk* chunk;
    RenderProgress* progress;  // null: none
    bool ok = true;
    int error = 0;  // errno of a failed write
};

// Renders the half's frames and writes them with pwrite at their place; stops
// at a short rendering, a failed write and an interrupt.
void render_half(int fd, Half& half) {
    // The second half's player is moved to its start here, on its own thread.
    if (zemplay_player_tell(half.player) != half.start) zemplay_player_seek(half.player, half.start);
    uint64_t offset = half.offset;
    bool& ok = half.ok;
    for (uint64_t left = half.frames; left > 0 && ok && !caught_interrupt();) {
        Chunk& chunk = *half.chunk;
        ok = render_chunk(half.player, left, chunk);
        const size_t bytes = chunk.frames * 4;
        const auto* data = reinterpret_cast<const char*>(chunk.samples);
        for (size_t done = 0; ok && done < bytes;) {
            const ssize_t n = pwrite(fd, data + done, bytes - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (n > 0) done += static_cast<size_t>(n);
        }
        if (!ok) half.error = errno ? errno : EIO;
        offset += bytes;
        left -= chunk.frames;
        if (half.progress) half.progress->advance(chunk.frames);
    }
}

#endif

}  // namespace

bool render_through(zemplay_player* player, uint64_t frames, ChunkSink& sink, RenderProgress* progress) {
    return render_and_write(player, frames, sink, progress);
}

#ifdef _WIN32

bool halves_run_together() { return false; }

bool render_in_halves(zemplay_player*, zemplay_player*, uint64_t, int, uint64_t, RenderProgress*) { return false; }

#else

bool halves_run_together() { return std::thread::hardware_concurrency() > 1; }

bool render_in_halves(zemplay_player* player, zemplay_player* second, uint64_t frames, int fd, uint64_t data_offset,
                      RenderProgress* progress) {
    const uint64_t first_frames = frames / 2, start = zemplay_player_tell(player);
    Half first{player, start, first_frames, data_offset, &chunks[0], progress};
    Half last{second, start + first_frames, frames - first_frames, data_offset + first_frames * 4, &chunks[1], progress};
    std::thread other = thread_without_signals(render_half, fd, std::ref(last));
    render_half(fd, first);
    other.join();
    for (const Half* half : {&first, &last}) {
        if (half->ok) continue;
        errno = half->error;
        return false;
    }
    return true;
}

#endif

}  // namespace zemplay
