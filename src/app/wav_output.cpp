#include "app/wav_output.h"

#include <cstdio>

#include "app/interrupt.h"
#include "app/output_file.h"
#include "app/wav_writer.h"

namespace zemplay {

namespace {

int16_t block_samples[max_frames_per_block * 2];
// A larger buffer than the stream's own: one write to the system per 16
// blocks or so instead of about one per block.
char file_buffer[1 << 16];

}  // namespace

bool render_to_wav(zemplay_player* player, const char* target, uint64_t frames) {
    OutputFile out;
    if (!open_output(out, target)) return false;
    std::setvbuf(out.stream, file_buffer, _IOFBF, sizeof file_buffer);
    write_wav_header(out.stream, static_cast<uint32_t>(frames * 4), zemplay_player_rate(player));
    bool ok = !std::ferror(out.stream);
    for (uint64_t left = frames; left > 0 && ok && !caught_interrupt();) {
        const size_t want = left < max_frames_per_block ? static_cast<size_t>(left) : max_frames_per_block;
        const size_t got = zemplay_player_render(player, block_samples, want);
        ok = got == want && std::fwrite(block_samples, 4, got, out.stream) == got;
        left -= got;
    }
    return finish_output(out, ok);
}

}  // namespace zemplay
