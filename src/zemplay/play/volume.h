// The output volume of the terminal player, in whole decibels: the gain
// every player of the session is given (zemplay_player_set_gain), so the
// library scales and clips the samples before they reach the device.
#pragma once

#include "zemplay/zemplay.h"

namespace zemplay {

constexpr int min_volume_db = -60;
constexpr int max_volume_db = 20;
static_assert(min_volume_db * 100 >= ZEMPLAY_MIN_GAIN && max_volume_db * 100 <= ZEMPLAY_MAX_GAIN,
              "the volume's range is within the library's gain");

// The gain in millibels of the volume `db`; muted, the lowest gain, at
// which every sample rounds to 0.
constexpr int volume_millibels(int db, bool muted) { return muted ? ZEMPLAY_MIN_GAIN : db * 100; }

}  // namespace zemplay
