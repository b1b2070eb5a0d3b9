// Rendering on one thread while another writes what was rendered.
#pragma once

#include <cstddef>
#include <cstdint>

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
bool render_through(zemplay_player* player, uint64_t frames, ChunkSink& sink);

}  // namespace zemplay
