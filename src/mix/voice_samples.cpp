// A voice's own samples, read back after mixing: what each frame added to
// the sums before panning. The wave and ring buffers, the steps and the
// volume stay as they were mixed until the engine's next tick, and the
// positions were moved by a known number of frames, so the frames of the
// last mix can be read again exactly, when someone asks (scopes, meters),
// at no cost to the mixing itself.
#include "mix/mixer.h"

#include <algorithm>

namespace zemplay {

namespace {

// Where the read of the `back`-th frame before the end lay: the mixer's last
// read was one step behind the position it left (see position_after in the
// mixer), and every read lies a step after the one before, modulo the buffer.
uint32_t read_position(uint32_t end_pos, uint32_t step, uint32_t back) {
    const uint64_t last_read = end_pos - step;  // below buffer_wrap
    const uint64_t behind = uint64_t{back} * step % buffer_wrap;
    return static_cast<uint32_t>((last_read + buffer_wrap - behind) % buffer_wrap);
}

// Frames a position can read before it passes the buffer's last sample.
uint32_t frames_to_wrap(uint32_t pos, uint32_t step) { return (buffer_wrap - 1 - pos) / step + 1; }

uint32_t wrapped(uint32_t pos) { return pos >= buffer_wrap ? pos - buffer_wrap : pos; }

}  // namespace

void mixed_samples(const MixVoice& voice, uint32_t mixed, uint32_t first, uint32_t count, int16_t* out) {
    const int32_t volume = voice.mix_volume;
    if (volume == 0) {  // the mixer read nothing and added nothing
        for (uint32_t f = 0; f < count; ++f) out[f] = 0;
        return;
    }
    const uint32_t back = mixed - 1 - first;  // frames from `first` to the last one mixed
    uint32_t pos = read_position(voice.sample_pos, voice.sample_step, back);
    const uint32_t step = voice.sample_step;
    const int8_t* wave = voice.mix_source;
    // In stretches up to the next wrap of either position, so that the loops
    // over frames have no branch.
    if (!voice.ring_source) {
        while (count > 0) {
            const uint32_t run = std::min(count, frames_to_wrap(pos, step));
            for (uint32_t f = 0; f < run; ++f, pos += step) out[f] = static_cast<int16_t>(wave[pos >> 16] * volume);
            out += run;
            count -= run;
            pos = wrapped(pos);
        }
        return;
    }
    uint32_t ring = read_position(voice.ring_pos, voice.ring_step, back);
    const uint32_t ring_step = voice.ring_step;
    const int8_t* ring_wave = voice.ring_source;
    while (count > 0) {
        const uint32_t run = std::min({count, frames_to_wrap(pos, step), frames_to_wrap(ring, ring_step)});
        for (uint32_t f = 0; f < run; ++f, pos += step, ring += ring_step)
            out[f] = static_cast<int16_t>(((wave[pos >> 16] * ring_wave[ring >> 16]) >> 7) * volume);
        out += run;
        count -= run;
        pos = wrapped(pos);
        ring = wrapped(ring);
    }
}

}  // namespace zemplay
