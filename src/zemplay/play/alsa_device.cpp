// The device layer on Linux: an ALSA playback PCM.
//
// ALSA copies samples into its ring buffer when they are written, so a block
// is "held" while its frames are still in that buffer, not yet taken by the
// hardware. The buffer is sized for the eight blocks, and the wake-up
// threshold is set so that a wait ends when one more block has been taken.
// An error that cannot be mended, from any call, ends the device: it is kept
// as the failure the play loop asks after.
//
// Pausing uses the hardware's pause where it has one. Elsewhere the queued
// blocks play out and the stream starts again on going on: dropping them
// would need the exact frame the hardware had reached at the moment of the
// drop, which no device reports atomically, and a frame lost or repeated is
// a click.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "zemplay/play/audio_device.h"

namespace zemplay {

namespace {

// Longest sleep in one wait: a stalled device or a missed interrupt costs at
// most this before the loop looks again.
constexpr int wait_timeout_ms = 100;
// Mended errors in a row, with no frame accepted between them, after which the
// device counts as failed: an underrun or an interrupted call now and then
// is part of playing; one at every call is a device that no longer plays.
constexpr int max_mended_in_a_row = 32;

// The first message alsa-lib reported since the device began opening. Its
// own printing to standard error is replaced by this, so a failure shows one
// line of detail instead of alsa-lib's trail of messages.
char alsa_message[256];

void keep_alsa_message(const char*, int, const char*, int, const char* format, ...) {
    if (alsa_message[0]) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(alsa_message, sizeof alsa_message, format, args);
    va_end(args);
}

class AlsaDevice final : public AudioDevice {
public:
    bool open(const char* name, uint32_t rate, uint32_t block_frames);
    void close(bool discard);

    void queue_block(uint32_t index, const int16_t* samples, uint32_t frames) override;
    bool block_held(uint32_t index) override;
    void wait_for_signal() override;
    void clear_signal() override {}  // the wake-up threshold is the signal; nothing to clear
    void pause(bool paused) override;
    const char* failure() const override { return failure_[0] ? failure_ : nullptr; }

private:
    bool configure(uint32_t rate, uint32_t block_frames, const char*& step);
    void write_frames(const int16_t* samples, uint32_t frames);
    bool recover(int err);

    snd_pcm_t* pcm_ = nullptr;
    char failure_[128]{};                      // alsa-lib's text for an unrecoverable error; empty while it works
    snd_pcm_uframes_t buffer_frames_ = 0;      // size of ALSA's ring buffer
    bool can_pause_ = false;                   // the hardware pauses where it is
    bool paused_ = false;                      // paused by snd_pcm_pause
    bool drained_ = false;                     // played out for a pause; prepared again on going on
    uint64_t frames_queued_ = 0;               // frames accepted since opening
    int mended_in_a_row_ = 0;                  // errors mended since a frame was last accepted
    uint64_t block_end_[device_block_count]{};  // frames_queued_ after each block's last frame
    uint32_t rate_ = 0;                        // frames per second
    snd_pcm_uframes_t wake_frames_ = 0;        // the wake-up threshold: room that ends a wait
    uint64_t frames_ahead_ = 0;                // frames to play before the block last asked after is taken
    snd_pcm_uframes_t room_ = 0;               // free frames in the ring buffer when last asked
};

AlsaDevice alsa_device;

bool AlsaDevice::configure(uint32_t rate, uint32_t block_frames, const char*& step) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm_, hw);
    step = "no playback configuration";
    if (err < 0) return false;
    step = "cannot play 16-bit stereo at the tune's rate";
    if (snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE) < 0 ||
        snd_pcm_hw_params_set_channels(pcm_, hw, 2) < 0 || snd_pcm_hw_params_set_rate_resample(pcm_, hw, 1) < 0 ||
        snd_pcm_hw_params_set_rate(pcm_, hw, rate, 0) < 0)
        return false;
    // One period per block and room for the eight blocks; the device may
    // round both, which the wake-up threshold below allows for.
    snd_pcm_uframes_t period = block_frames;
    snd_pcm_uframes_t buffer = snd_pcm_uframes_t{block_frames} * device_block_count;
    snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer);
    step = "cannot set the playback parameters";
    if (snd_pcm_hw_params(pcm_, hw) < 0 || snd_pcm_hw_params_get_buffer_size(hw, &buffer_frames_) < 0) return false;
    can_pause_ = snd_pcm_hw_params_can_pause(hw) != 0;

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    // Start as soon as one block is in; wake when the ring buffer has room
    // for an eighth block beyond seven queued ones, that is when the oldest
    // of eight queued blocks has been taken.
    const snd_pcm_uframes_t seven_blocks = snd_pcm_uframes_t{block_frames} * (device_block_count - 1);
    const snd_pcm_uframes_t wake = buffer_frames_ > seven_blocks + block_frames ? buffer_frames_ - seven_blocks : block_frames;
    step = "cannot set the start and wake-up thresholds";
    rate_ = rate;
    wake_frames_ = std::min(wake, buffer_frames_);
    return snd_pcm_sw_params_current(pcm_, sw) >= 0 &&
           snd_pcm_sw_params_set_start_threshold(pcm_, sw, std::min<snd_pcm_uframes_t>(block_frames, buffer_frames_)) >= 0 &&
           snd_pcm_sw_params_set_avail_min(pcm_, sw, wake_frames_) >= 0 &&
           snd_pcm_sw_params(pcm_, sw) >= 0;
}

bool AlsaDevice::open(const char* name, uint32_t rate, uint32_t block_frames) {
    alsa_message[0] = '\0';
    snd_lib_error_set_handler(keep_alsa_message);
    failure_[0] = '\0';
    frames_queued_ = 0;
    mended_in_a_row_ = 0;
    paused_ = drained_ = false;
    std::fill(std::begin(block_end_), std::end(block_end_), 0);
    const char* step = "cannot open";
    int err = snd_pcm_open(&pcm_, name, SND_PCM_STREAM_PLAYBACK, 0);
    if (err >= 0 && configure(rate, block_frames, step)) return true;
    // alsa-lib's own message names the cause best; the step says what failed otherwise.
    const char* reason = alsa_message[0] ? alsa_message : err < 0 ? snd_strerror(err) : step;
    std::fprintf(stderr, "zemplay: no sound device '%s' to play on (%s); choose one with -d NAME, or render into a file: "
                         "zemplay TUNE out.wav\n", name, reason);
    close(true);
    return false;
}

void AlsaDevice::close(bool discard) {
    if (pcm_) {
        // A failed device would never finish draining.
        if (discard || failure_[0]) snd_pcm_drop(pcm_);
        else snd_pcm_drain(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    snd_config_update_free_global();  // alsa-lib's configuration cache
}

// Underruns, suspends and interrupted calls recover, and a device not ready
// for more frames is waited for, unless such errors keep coming with no frame
// accepted between them; anything else (a card unplugged gives -ENODEV) is
// the end of the device, kept as its failure.
bool AlsaDevice::recover(int err) {
    if (++mended_in_a_row_ <= max_mended_in_a_row) {
        if (err == -EAGAIN) {
            snd_pcm_wait(pcm_, wait_timeout_ms);  // an error here shows again in the next call
            return true;
        }
        err = snd_pcm_recover(pcm_, err, 1);
    }
    // Copied: the text may come from strerror, whose buffer a later call can reuse.
    if (err < 0) std::snprintf(failure_, sizeof failure_, "%s", snd_strerror(err));
    return err >= 0;
}

void AlsaDevice::write_frames(const int16_t* samples, uint32_t frames) {
    while (frames > 0 && !failure_[0]) {
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples, frames);
        if (n < 0) {
            recover(static_cast<int>(n));
            continue;
        }
        samples += 2 * n;
        frames -= static_cast<uint32_t>(n);
        frames_queued_ += static_cast<uint64_t>(n);
        if (n > 0) mended_in_a_row_ = 0;
    }
}

void AlsaDevice::queue_block(uint32_t index, const int16_t* samples, uint32_t frames) {
    write_frames(samples, frames);
    block_end_[index] = frames_queued_;
}

bool AlsaDevice::block_held(uint32_t index) {
    if (failure_[0]) return false;
    const snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);  // brings the hardware position up to date
    if (avail < 0) {
        // After an underrun the buffer has run empty: nothing is held.
        recover(static_cast<int>(avail));
        return false;
    }
    const auto free_frames = static_cast<snd_pcm_uframes_t>(avail);
    room_ = free_frames;
    const uint64_t in_buffer = free_frames >= buffer_frames_ ? 0 : buffer_frames_ - free_frames;
    const uint64_t taken = frames_queued_ - std::min(in_buffer, frames_queued_);
    frames_ahead_ = block_end_[index] > taken ? block_end_[index] - taken : 0;
    return frames_ahead_ > 0;
}

void AlsaDevice::wait_for_signal() {
    if (failure_[0]) return;
    // A tail shorter than the start threshold would otherwise never start.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
    // While the last blocks play out (at the end, before a pause) the buffer
    // already has the room that ends a wait, so a wait would end at once and
    // the loop would spin: sleep instead until the block asked after should
    // have played. (The play loop asks after the block just before waiting.)
    if (room_ >= wake_frames_ && frames_ahead_ > 0 && rate_ > 0) {
        const uint64_t ms = std::min<uint64_t>(frames_ahead_ * 1000 / rate_ + 1, wait_timeout_ms);
        const timespec pause{0, static_cast<long>(ms) * 1000000L};
        nanosleep(&pause, nullptr);
        return;
    }
    const int err = snd_pcm_wait(pcm_, wait_timeout_ms);
    if (err < 0) recover(err);
}

void AlsaDevice::pause(bool paused) {
    if (failure_[0]) return;
    if (paused) {
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        if (can_pause_) {
            // A stream not yet started (or run dry) holds still by itself.
            if (state != SND_PCM_STATE_RUNNING) return;
            const int err = snd_pcm_pause(pcm_, 1);
            if (err < 0) recover(err);
            else paused_ = true;
            return;
        }
        if (state == SND_PCM_STATE_PREPARED && frames_queued_ > 0) snd_pcm_start(pcm_);
        const int err = snd_pcm_drain(pcm_);
        drained_ = true;  // even when interrupted: preparing again mends it
        if (err < 0 && err != -EINTR && err != -EAGAIN) recover(err);
        return;
    }
    if (paused_) {
        paused_ = false;
        const int err = snd_pcm_pause(pcm_, 0);
        if (err < 0) recover(err);
    }
    if (drained_) {
        drained_ = false;
        const int err = snd_pcm_prepare(pcm_);
        if (err < 0) recover(err);
    }
}

}  // namespace

AudioDevice* open_audio_device(const char* name, uint32_t rate, uint32_t block_frames) {
    return alsa_device.open(name ? name : "default", rate, block_frames) ? &alsa_device : nullptr;
}

void close_audio_device(AudioDevice* device, bool discard) {
    if (device == &alsa_device) alsa_device.close(discard);
}

}  // namespace zemplay
