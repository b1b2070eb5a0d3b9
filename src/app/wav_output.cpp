#include "app/wav_output.h"

#include <cstdio>

#include "app/chunk_pipe.h"
#include "app/output_file.h"
#include "app/wav_writer.h"

namespace zemplay {

namespace {

// A larger buffer than the stream's own, as large as a chunk: one write to
// the system per chunk.
char file_buffer[1 << 16];

class StreamSink final : public ChunkSink {
public:
    explicit StreamSink(std::FILE* stream) : stream_(stream) {}
    bool write(const int16_t* samples, size_t frames) override {
        return std::fwrite(samples, 4, frames, stream_) == frames;
    }

private:
    std::FILE* stream_;
};

}  // namespace

bool render_to_wav(zemplay_player* player, const char* target, uint64_t frames) {
    OutputFile out;
    if (!open_output(out, target)) return false;
    std::setvbuf(out.stream, file_buffer, _IOFBF, sizeof file_buffer);
    write_wav_header(out.stream, static_cast<uint32_t>(frames * 4), zemplay_player_rate(player));
    StreamSink sink(out.stream);
    const bool ok = !std::ferror(out.stream) && render_through(player, frames, sink);
    return finish_output(out, ok);
}

}  // namespace zemplay
