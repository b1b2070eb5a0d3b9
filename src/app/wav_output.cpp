#include "app/wav_output.h"

#include <cstdio>

#include "app/chunk_pipe.h"
#include "app/output_file.h"
#include "app/wav_writer.h"

namespace zemplay {

namespace {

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
    // Unbuffered: each chunk goes to the system in one write, not copied
    // through the stream's buffer first.
    std::setvbuf(out.stream, nullptr, _IONBF, 0);
    write_wav_header(out.stream, static_cast<uint32_t>(frames * 4), zemplay_player_rate(player));
    StreamSink sink(out.stream);
    const bool ok = !std::ferror(out.stream) && render_through(player, frames, sink);
    return finish_output(out, ok);
}

}  // namespace zemplay
