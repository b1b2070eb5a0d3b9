// Rendering on one thread while another writes what was rendered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zemplay/render/progress.h"
#include "zemplay/zemplay.h"

namespace zemplay {

// Takes `frames` frames of 16-bit stereo (sample pairs of the player's
// stream, in order) and writes them somewhere; false when it could not.
class ChunkSink {
public:
    virtual bool write(const int16_t* samples, size_t frames) = 0;

protected:
    ~ChunkSink() = default;
};

// Renders `frames` frames of the player's stream and hands them, in order,
// to `sink` in chunks of up to 16,384 frames. Where threads are available the
// sink runs on a second thread, so that on two cores writing a large file no
// longer waits for the rendering (and the other way round); the sink is
// called from one thread at a time either way. Returns false at the first
// failed write (errno as the sink left it) or a short rendering; stops early
// at an interrupt (caught_interrupt()) and returns true when nothing failed.
// The bytes written are those of rendering and writing block by block.
// Each chunk rendered advances `progress` when there is one.
bool render_through(zemplay_player* player, uint64_t frames, ChunkSink& sink, RenderProgress* progress = nullptr);

// Whether render_in_halves can use a thread of its own here: the build has
// threads and the machine more than one core.
bool halves_run_together();

// The same stream rendered in two halves at once, into the regular file
// `fd` from byte `data_offset` on: `player` renders the first half on this
// thread, `second` (a player set up as `player` is: same song, rate,
// subsong, end and fade; moved to the middle on its own thread) the second
// half on another, each writing its frames at their place. The bytes are those of
// one player writing the whole stream in order. Stops early at an interrupt;
// returns false at a short rendering or a failed write (errno says why).
// Both halves advance `progress` when there is one.
bool render_in_halves(zemplay_player* player, zemplay_player* second, uint64_t frames, int fd, uint64_t data_offset,
                      RenderProgress* progress = nullptr);

}  // namespace zemplay
