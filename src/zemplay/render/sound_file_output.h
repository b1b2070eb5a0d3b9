// Renderings in the formats the sound file library writes (everything but
// our own WAV writer's format).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zemplay/render/audio_format.h"
#include "zemplay/render/progress.h"
#include "zemplay/zemplay.h"

namespace zemplay {

// Writes `frames` frames of the player's stream to `target` ("-" is standard
// output, for the formats that can be written as a stream), whole or not at
// all, as render_to_wav does. On failure prints one line and returns false.
// FLAC, Ogg, Opus and MP3 carry `title` (the song's name; none when empty)
// and "zemplay VERSION" as the software that wrote them. `progress`, when
// not null, is advanced as frames are rendered.
bool render_to_sound_file(zemplay_player* player, const char* target, uint64_t frames, AudioFormat format,
                          const char* title, RenderProgress* progress = nullptr);

// The same encoding of `frames` frames already rendered at `rate`, into
// `bytes`, for renderings made on threads of their own (nothing here is
// shared between calls). False, with `error` saying why, when it fails.
bool encode_sound_file(const int16_t* samples, uint64_t frames, uint32_t rate, AudioFormat format, const char* title,
                       std::vector<uint8_t>& bytes, std::string& error);

}  // namespace zemplay
