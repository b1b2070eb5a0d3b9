// The play loop: eight sample blocks circulating between the renderer and the
// sound device, each rendered only after the device has handed it back.
#pragma once

#include <atomic>
#include <cstdint>

#include "zemplay/play/audio_device.h"
#include "zemplay/zemplay.h"

namespace zemplay {

struct PlayLoop {
    uint32_t next_block = 0;      // block the next cycle renders into, 0..7
    uint64_t blocks_written = 0;  // blocks queued since playing began
};

// One cycle: renders 1/50 s into the next block, queues it, and once all
// eight blocks are out takes back the block the next cycle will fill,
// sleeping while the device holds it. Gives false when playing must end:
// `stop` was set while waiting (the block is then still the device's), or
// the device failed (device.failure() says why; a block it did not take is
// not counted in `blocks_written`).
bool play_block(PlayLoop& loop, zemplay_player* player, AudioDevice& device, const std::atomic<bool>& stop);

// Waits, oldest first, until the device has handed back every block still
// queued. Gives false when `stop` was set or the device failed first.
bool drain_blocks(const PlayLoop& loop, AudioDevice& device, const std::atomic<bool>& stop);

// Blocks the device still holds after the cycles so far: all of them until
// eight are out, then seven (each cycle takes one back).
inline uint32_t blocks_queued(const PlayLoop& loop) {
    return loop.blocks_written < device_block_count ? static_cast<uint32_t>(loop.blocks_written) : device_block_count - 1;
}

}  // namespace zemplay
