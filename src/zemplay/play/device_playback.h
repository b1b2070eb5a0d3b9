// Playing a tune on the sound device.
#pragma once

#include <cstddef>
#include <functional>

#include "zemplay/options.h"
#include "zemplay/play/play_session.h"
#include "zemplay/zemplay.h"

namespace zemplay {

// Opens the device, prints the listing (followed by the original usage
// lines when the program was run without arguments), and plays until the
// length in `options` (when given) has played or the user interrupts.
// Returns the exit status: 0 after playing, 1 when the device does not open
// (one line on standard error says so and what to do instead) or fails
// while playing (one line says why).
int play_on_device(const zemplay_song* song, zemplay_player* player, const Options& options,
                   const char* program_name);

// Plays the `count` tunes `open_tune` opens, in turn, on one opening of the
// device (see SessionSetup). 1 when the device does not open or fails, or
// none of the tunes opened.
int play_list_on_device(size_t count, const std::function<bool(size_t, ListedTune&)>& open_tune,
                        const Options& options);

}  // namespace zemplay
