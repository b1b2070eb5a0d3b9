// A voice's own samples, read back after mixing: what each frame added to
// the sums before panning. The wave and ring buffers, the steps and the
// volume stay as they were mixed until the engine's next tick, and the
// positions were moved by a known number of frames, so the frames of the
// last mix can be read again exactly, when someone asks (scopes, meters),
// at no cost to the mixing itself.
#include "mix/mixer.h"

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

uint32_t next_position(uint32_t pos, uint32_t step) {
    pos += step;
    return pos >= buffer_wrap ? pos - buffer_wrap : pos;
}

}  // namespace

void mixed_samples(const MixVoice& voice, uint32_t mixed, uint32_t first, uint32_t count, int16_t* out) {
    const int32_t volume = voice.mix_volume;
    if (volume == 0) {  // the mixer read nothing and added nothing
        for (uint32_t f = 0; f < count; ++f) out[f] = 0;
        return;
    }
    const uint32_t back = mixed - 1 - first;  // frames from `first` to the last one mixed
    uint32_t pos = read_position(voice.sample_pos, voice.sample_step, back);
    if (!voice.ring_source) {
        for (uint32_t f = 0; f < count; ++f) {
            out[f] = static_cast<int16_t>(voice.mix_source[pos >> 16] * volume);
            pos = next_position(pos, voice.sample_step);
        }
        return;
    }
    uint32_t ring = read_position(voice.ring_pos, voice.ring_step, back);
    for (uint32_t f = 0; f < count; ++f) {
        const int32_t product = (voice.mix_source[pos >> 16] * voice.ring_source[ring >> 16]) >> 7;
        out[f] = static_cast<int16_t>(product * volume);
        pos = next_position(pos, voice.sample_step);
        ring = next_position(ring, voice.ring_step);
    }
}

}  // namespace zemplay
