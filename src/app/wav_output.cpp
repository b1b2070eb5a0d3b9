#include "app/wav_output.h"

#include <cstdio>

#include "app/interrupt.h"
#include "app/output_file.h"
#include "app/wav_writer.h"
#include "engine/engine.h"

namespace zemplay {

namespace {

int16_t block_samples[max_frames_per_block * 2];
// A larger buffer than the stream's own: one write to the system per 16
// blocks or so instead of about one per block.
char file_buffer[1 << 16];

}  // namespace

uint64_t wav_data_bytes(const Tune& tune, uint64_t blocks) { return blocks * frames_per_render(tune) * 4; }

bool render_to_wav(Tune& tune, const char* target, uint64_t blocks) {
    OutputFile out;
    if (!open_output(out, target)) return false;
    std::setvbuf(out.stream, file_buffer, _IOFBF, sizeof file_buffer);
    write_wav_header(out.stream, static_cast<uint32_t>(wav_data_bytes(tune, blocks)), tune.frequency);
    bool ok = !std::ferror(out.stream);
    for (uint64_t b = 0; b < blocks && ok && !caught_interrupt(); ++b) {
        const uint32_t frames = render_frame(tune, block_samples, block_samples + 1, 4);
        ok = std::fwrite(block_samples, 4, frames, out.stream) == frames;
    }
    return finish_output(out, ok);
}

}  // namespace zemplay
