// Rendering a tune into a WAV file or onto standard output.
#pragma once

#include <cstdint>

#include "zemplay/render/progress.h"
#include "zemplay/zemplay.h"

namespace zemplay {

// Writes the header and `frames` frames of the player's stream to `target`
// ("-" is standard output), whole or not at all (see output_file.h). On a
// failure or an interrupt prints one line on standard error, leaves an
// earlier file at the target as it was, and returns false; caught_interrupt()
// then tells an interrupt apart. `second`: null, or a player set up as
// `player` is (same song, rate, subsong, start, end and fade), which a long
// rendering into a regular file moves to the middle and renders the second
// half with at the same time on another core; the bytes are the same.
// `progress`, when not null, is advanced as frames are rendered.
bool render_to_wav(zemplay_player* player, const char* target, uint64_t frames, zemplay_player* second = nullptr,
                   RenderProgress* progress = nullptr);

}  // namespace zemplay
