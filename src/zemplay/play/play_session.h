// Playing on the device as a person at a terminal does: keys that pause,
// seek, change the subsong and the volume; the status line; and, with
// --watch, the tune reloaded whenever its file is saved.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "zemplay/listed_tune.h"

#include "zemplay/options.h"
#include "zemplay/play/audio_device.h"
#include "zemplay/zemplay.h"

namespace zemplay {

// What ended the session.
enum class SessionEnd {
    played,   // the player's end (of the last tune of a list)
    stopped,  // the quit key or `stop`
    failed,   // the device failed (device.failure() says why)
};

struct SessionSetup {
    const zemplay_song* song = nullptr;  // borrowed; outlives the session
    zemplay_player* player = nullptr;    // borrowed, set up by the caller (start, end, fade)
    const Options* options = nullptr;
    bool read_keys = false;              // read keys from the terminal, if there is one
    bool show_status = false;            // draw the status line on standard error
    const char* watch_path = nullptr;    // reload this file when it changes; null: no watching
    // A list of tunes instead of `song` and `player`: opens tune `index`
    // (0..tune_count - 1) into `tune`; false, with `tune.error`, when it does
    // not open. The session plays them in turn (from the start again with
    // `repeat`), and < and > move in the list.
    size_t tune_count = 0;
    std::function<bool(size_t index, ListedTune& tune)> open_tune;
    bool repeat = false;
};

// Plays until the player's end, the quit key, `stop`, or a device failure.
// The terminal's modes and the status line are as before when it returns.
// The sound still queued is to be discarded unless it gives `played`; a
// list none of whose tunes opened gives `failed` with no device failure.
SessionEnd play_session(const SessionSetup& setup, AudioDevice& device, const std::atomic<bool>& stop);

}  // namespace zemplay
