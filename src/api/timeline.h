// Cheap seeks and row frames: what the first measure of a player's length
// keeps, and how seeks and rendering use it.
#pragma once

#include "api/handles.h"

namespace zemplay {

constexpr uint64_t snapshot_interval_blocks = 256;  // 5.12 s of tune time, or a power of two times it
constexpr uint64_t max_snapshots = 256;             // per player: 7 MB at most (16 voices)

// The player's timeline, measured on the first call: the length run, then
// the song's engine frames up to its length without mixing, keeping a
// snapshot at every interval and the first start of every row. Null when
// the song is stuck or memory runs out.
const Timeline* measure_timeline(const zemplay_player& player);

// Keeps a snapshot of the player when its engine frame count has just
// reached the next one the storage is waiting for. Allocates nothing: for
// rendering and seeking.
void keep_snapshot_if_due(zemplay_player& player);

// Puts the player back to the latest snapshot at or before engine frame
// `tick`, when that is nearer than where it is (it is past `tick`, or
// before the snapshot). Returns whether it did.
bool go_to_snapshot(zemplay_player& player, uint64_t tick);

// A copy of `from`'s timeline for a clone at `to`'s address, or null when
// memory runs out (or `from` has none).
Timeline* copy_timeline(const zemplay_player& from, const zemplay_player& to);

}  // namespace zemplay
