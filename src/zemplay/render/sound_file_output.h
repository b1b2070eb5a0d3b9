// Renderings in the formats the sound file library writes (everything but
// our own WAV writer's format).
#pragma once

#include <cstdint>

#include "zemplay/render/audio_format.h"
#include "zemplay/zemplay.h"

namespace zemplay {

// Writes `frames` frames of the player's stream to `target` ("-" is standard
// output, for the formats that can be written as a stream), whole or not at
// all, as render_to_wav does. On failure prints one line and returns false.
bool render_to_sound_file(zemplay_player* player, const char* target, uint64_t frames, AudioFormat format);

}  // namespace zemplay
