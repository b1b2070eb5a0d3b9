#include "zemplay/render/wav_output.h"

#include <cstdio>

#include "cli/output_file.h"
#include "zemplay/render/chunk_pipe.h"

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

// Below this many seconds a rendering is not split: starting the second
// half's thread and moving its player there would cost more than it saves.
constexpr uint64_t shortest_split_seconds = 10;

bool render_to_wav(zemplay_player* player, const char* target, uint64_t frames, zemplay_player* second,
                   RenderProgress* progress) {
    // The caller has refused lengths a WAV file cannot hold.
    unsigned char header[ZEMPLAY_WAV_HEADER_SIZE];
    if (zemplay_wav_header(header, zemplay_player_rate(player), frames) != ZEMPLAY_OK) return false;
    OutputFile out;
    if (!open_output(out, target, "zemplay")) return false;
    // Unbuffered: each chunk goes to the system in one write, not copied
    // through the stream's buffer first.
    std::setvbuf(out.stream, nullptr, _IONBF, 0);
    bool ok = std::fwrite(header, 1, sizeof header, out.stream) == sizeof header;
    StreamSink sink(out.stream);
    // Only a regular file (written through a temporary file) can take the
    // second half at its place before the first half is there.
    const bool split = second && !out.temp_path.empty() && halves_run_together() &&
                       frames >= shortest_split_seconds * zemplay_player_rate(player);
    const long data_offset = split ? std::ftell(out.stream) : -1;
    if (ok && split && data_offset > 0)
        ok = render_in_halves(player, second, frames, fileno(out.stream), static_cast<uint64_t>(data_offset), progress);
    else if (ok)
        ok = render_through(player, frames, sink, progress);
    return finish_output(out, ok);
}

}  // namespace zemplay
