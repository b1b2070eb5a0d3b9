#include "zemplay/play/play_loop.h"

#include "cli/rates.h"

namespace zemplay {

namespace {

// Static, zero-filled blocks, each large enough for 1/50 s at the highest rate.
int16_t sample_blocks[device_block_count][max_frames_per_block * 2];

// Waits while the device holds block `index`, then clears the signal: the
// event may have been set by an earlier block, so it is cleared only once
// the block asked for is back. A device that fails meanwhile ends the wait
// at once; its answer about the block no longer means anything.
bool take_back_block(AudioDevice& device, uint32_t index, const std::atomic<bool>& stop) {
    for (;;) {
        const bool held = device.block_held(index);
        if (device.failure()) return false;
        if (!held) break;
        if (stop) return false;
        device.wait_for_signal();
        if (device.failure()) return false;
    }
    device.clear_signal();
    return true;
}

}  // namespace

bool play_block(PlayLoop& loop, zemplay_player* player, AudioDevice& device, const std::atomic<bool>& stop) {
    int16_t* block = sample_blocks[loop.next_block];
    // A block is what the engine computes in 1/50 s: with a speed multiplier
    // that does not divide it, a few frames fewer than 1/50 s of sound.
    const auto frames = static_cast<uint32_t>(zemplay_player_render(player, block, zemplay_player_block_frames(player)));
    device.queue_block(loop.next_block, block, frames);
    if (device.failure()) return false;  // the block did not reach the device: not counted
    loop.next_block = (loop.next_block + 1) % device_block_count;
    ++loop.blocks_written;
    if (loop.blocks_written < device_block_count) return true;
    return take_back_block(device, loop.next_block, stop);
}

bool drain_blocks(const PlayLoop& loop, AudioDevice& device, const std::atomic<bool>& stop) {
    for (uint32_t age = blocks_queued(loop); age > 0; --age)
        if (!take_back_block(device, (loop.next_block + device_block_count - age) % device_block_count, stop))
            return false;
    return true;
}

}  // namespace zemplay
