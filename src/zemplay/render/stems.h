// Renderings of each voice alone ("stems"), one file per voice beside the
// target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "cli/api_owners.h"
#include "zemplay/render/audio_format.h"

namespace zemplay {

// The file of voice `voice` (counted from 1) beside `target`: its name with
// "-v01" .. "-v16" before the extension ("out/song.wav" gives
// "out/song-v03.wav"; a name without one just gains the suffix).
std::string stem_path(const char* target, int voice);

// A player set up as the whole rendering's is (song, rate, subsong, start,
// end, fade, no voice muted yet); null when none could be made.
using StemPlayerMaker = std::function<OwnedPlayer()>;

// Renders `frames` frames of each voice of `voices` (bit n for voice n + 1)
// alone, everything else as `make_player` sets it up, into stem_path(target,
// n + 1) in `format`, naming each file on `messages` first as the whole
// rendering does. Refuses a stem that would replace a tune file, or the tune
// being read (`tune_path`, null for the built-in tune). Stops at the first
// file not written and returns false (after its one line).
bool render_stems(const char* target, const char* tune_path, AudioFormat format, uint64_t frames, uint32_t voices,
                  const char* title, const StemPlayerMaker& make_player,
                  std::FILE* messages);

}  // namespace zemplay
