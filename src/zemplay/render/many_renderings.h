// Renderings of many tunes, each into its own file, several at once.
#pragma once

#include <cstdint>
#include <functional>

#include "zemplay/listed_tune.h"
#include "zemplay/options.h"

namespace zemplay {

// Opens the tune at `path` with a player at `rate`, set up for a rendering;
// false, with `tune.error`, when it does not open.
using TuneOpener = std::function<bool(const char* path, uint32_t rate, ListedTune& tune)>;

// Renders every tune of `o.tunes` into the file rendering_path gives it from
// `o.target`, on `o.jobs` threads (default: one per core), each with its
// own player; every file is written whole or not at all, and never over a
// tune. Prints a line per file written (name, length, size) on standard
// output and one per failure on standard error. Gives the exit status: 0
// when every file was written, 1 when one was not, 2 for a usage error.
int render_many(const Options& o, const TuneOpener& open_tune);

}  // namespace zemplay
