// Playing on the device as a person at a terminal does: keys that pause,
// seek, change the subsong and the volume; the status line; and, with
// --watch, the tune reloaded whenever its file is saved.
#pragma once

#include <atomic>

#include "zemplay/options.h"
#include "zemplay/play/audio_device.h"
#include "zemplay/zemplay.h"

namespace zemplay {

struct SessionSetup {
    const zemplay_song* song = nullptr;  // borrowed; outlives the session
    zemplay_player* player = nullptr;    // borrowed, set up by the caller (start, end, fade)
    const Options* options = nullptr;
    bool read_keys = false;              // read keys from the terminal, if there is one
    bool show_status = false;            // draw the status line on standard error
    const char* watch_path = nullptr;    // reload this file when it changes; null: no watching
};

// Plays until the player's end, the quit key, `stop`, or a device failure.
// The terminal's modes and the status line are as before when it returns.
// Gives true when the sound still queued is to be discarded (playing was
// stopped rather than ended).
bool play_session(const SessionSetup& setup, AudioDevice& device, const std::atomic<bool>& stop);

}  // namespace zemplay
