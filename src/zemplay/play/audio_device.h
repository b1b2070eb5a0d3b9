// The sound output as the play loop sees it: blocks of interleaved 16-bit
// stereo samples queued in order, each held by the device until it has
// taken the samples, and a signal whenever a block finishes.
#pragma once

#include <cstdint>

namespace zemplay {

// Blocks circulating between the renderer and the device.
constexpr uint32_t device_block_count = 8;

class AudioDevice {
public:
    // Queues block `index` (0..7): `frames` stereo frames, left first, played
    // after the blocks queued before it. The samples must stay untouched
    // until block_held(index) answers false.
    virtual void queue_block(uint32_t index, const int16_t* samples, uint32_t frames) = 0;
    // True while the device still holds block `index`; false hands it back.
    virtual bool block_held(uint32_t index) = 0;
    // Sleeps until the device signals a finished block, returning at once if
    // the signal is already set. It may also return early (an interrupting
    // signal, a timeout): callers ask block_held again either way.
    virtual void wait_for_signal() = 0;
    // Clears the signal once a block has been handed back.
    virtual void clear_signal() = 0;
    // Pauses the sound (true) where it is, or goes on with it (false),
    // keeping every queued frame: none is lost or played twice. A device
    // that cannot pause lets what it holds play out, and starts again on
    // going on. While paused no block is handed back, so the caller queues
    // nothing until it goes on.
    virtual void pause(bool paused) = 0;
    // Null while the device works; once it has failed for good (unplugged,
    // an error it cannot recover from), a short reason, kept until the
    // device is opened again. A failed device drops what it is given and
    // answers at once, so the caller asks after each call, stops playing
    // and closes the device, discarding.
    virtual const char* failure() const = 0;

protected:
    ~AudioDevice() = default;
};

// Opens the output `name` (null: the system's default) for 16-bit stereo at
// `rate` Hz, fed in blocks of `block_frames` frames. On failure prints at
// most one line of detail on standard error and gives null; the caller
// prints what the user sees.
AudioDevice* open_audio_device(const char* name, uint32_t rate, uint32_t block_frames);
// Closes the device. With `discard` the queued sound stops at once;
// otherwise what the device still plays is let to finish.
void close_audio_device(AudioDevice* device, bool discard);

}  // namespace zemplay
