#include "app/chunk_pipe.h"

#include <cerrno>

#include "app/interrupt.h"

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#include <thread>

#include <csignal>
#include <pthread.h>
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
bool render_and_write(zemplay_player* player, uint64_t frames, ChunkSink& sink) {
    bool ok = true;
    for (uint64_t left = frames; left > 0 && ok && !caught_interrupt(); left -= chunks[0].frames)
        ok = render_chunk(player, left, chunks[0]) && sink.write(chunks[0].samples, chunks[0].frames);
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

// The writer blocks the signals the program catches, so that they reach the
// rendering thread, which looks for them.
std::thread start_writer(ChunkQueue& queue, ChunkSink& sink) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread writer(write_chunks, std::ref(queue), std::ref(sink));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return writer;
}

bool render_and_write(zemplay_player* player, uint64_t frames, ChunkSink& sink) {
    ChunkQueue queue;
    std::thread writer = start_writer(queue, sink);
    bool ok = true;
    for (uint64_t left = frames; left > 0 && ok && !caught_interrupt();) {
        Chunk* chunk = queue.free_chunk();
        ok = chunk != nullptr && render_chunk(player, left, *chunk);
        if (chunk && chunk->frames > 0) {
            left -= chunk->frames;
            queue.rendered();
        }
    }
    queue.finished();
    writer.join();
    int error = 0;
    if (!queue.failed(error)) return ok;
    errno = error;
    return false;
}

#endif

}  // namespace

bool render_through(zemplay_player* player, uint64_t frames, ChunkSink& sink) {
    return render_and_write(player, frames, sink);
}

}  // namespace zemplay
