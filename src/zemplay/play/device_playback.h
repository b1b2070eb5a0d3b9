// Playing a tune on the sound device.
#pragma once

#include "zemplay/options.h"
#include "zemplay/zemplay.h"

namespace zemplay {

// Opens the device, prints the listing and the usage lines, and plays until
// the length in `options` (when given) has played or the user interrupts.
// Returns the exit status: 0 after playing, 1 when the device does not open
// or fails while playing (one line on standard error says why).
int play_on_device(const zemplay_song* song, zemplay_player* player, const Options& options,
                   const char* program_name);

}  // namespace zemplay
