// What the first measure of a player's length keeps: snapshots of the
// player every 256 blocks, so that a seek replays at most that much music,
// and the engine frame at which each row first starts.
#include "api/timeline.h"

#include <cstdlib>
#include <cstring>

#include "engine/engine.h"

namespace zemplay {

namespace {

unsigned char* slot(const Timeline& t, uint32_t index) { return t.snapshots + index * t.snapshot_bytes; }

// Room for the snapshots of the song played twice (its length, then one
// loop) and for the row starts, in one block after the record.
// A song longer than max_snapshots intervals takes intervals twice as long
// as often as needed to fit.
Timeline* allocate_timeline(const Song& song, const SongLength& length, uint64_t interval_ticks) {
    const uint64_t covered = length.length_ticks + (length.length_ticks - length.loop_start_ticks);
    while (covered / interval_ticks + 1 > max_snapshots) interval_ticks *= 2;
    const uint64_t capacity = covered / interval_ticks + 1;
    const size_t rows = static_cast<size_t>(song.position_count) * max_steps;
    const size_t snapshot_bytes = played_bytes(song.channel_count);
    void* block = std::malloc(sizeof(Timeline) + rows * sizeof(uint64_t) + capacity * snapshot_bytes);
    if (!block) return nullptr;
    auto* t = static_cast<Timeline*>(block);
    t->length_ticks = length.length_ticks;
    t->loop_start_ticks = length.loop_start_ticks;
    t->interval_ticks = interval_ticks;
    t->capacity = static_cast<uint32_t>(capacity);
    t->count = 0;
    t->snapshot_bytes = snapshot_bytes;
    t->rows_per_position = max_steps;
    t->row_starts = reinterpret_cast<uint64_t*>(t + 1);
    t->snapshots = reinterpret_cast<unsigned char*>(t->row_starts + rows);
    for (size_t i = 0; i < rows; ++i) t->row_starts[i] = UINT64_MAX;
    return t;
}

// A snapshot of `scratch` as it would read at the player's own address.
void keep_scratch(Timeline& t, Player& scratch, const Player& home, int channels) {
    relocate_player(scratch, &scratch, &home, channels);
    std::memcpy(slot(t, t.count), &scratch, t.snapshot_bytes);
    relocate_player(scratch, &home, &scratch, channels);
    ++t.count;
}

// Plays the song's engine frames up to its length without mixing, keeping
// the snapshots and the row starts on the way.
void walk_song(const Song& song, Player& scratch, const Player& home, Timeline& t) {
    for (uint64_t tick = 0;; ++tick) {
        if (tick % t.interval_ticks == 0) keep_scratch(t, scratch, home, song.channel_count);
        if (tick == t.length_ticks) return;
        if (row_starts_next(scratch)) {
            const size_t key = static_cast<size_t>(scratch.position) * max_steps + (static_cast<uint32_t>(scratch.step_index) & (max_steps - 1));
            if (t.row_starts[key] == UINT64_MAX) t.row_starts[key] = tick;
        }
        skip_tick(song, scratch);
    }
}

}  // namespace

const Timeline* measure_timeline(const zemplay_player& p) {
    if (p.timeline) return p.timeline;
    auto* scratch = static_cast<Player*>(std::malloc(sizeof(Player)));
    if (!scratch) return nullptr;
    start_player(*p.song, *scratch, p.engine.frequency);
    select_subsong(*p.song, *scratch, p.engine.subsong);
    const SongLength length = measure_song_length(*p.song, *scratch);
    Timeline* t = length.stuck ? nullptr : allocate_timeline(*p.song, length, snapshot_interval_blocks * p.song->speed_multiplier);
    if (t) {
        start_player(*p.song, *scratch, p.engine.frequency);
        select_subsong(*p.song, *scratch, p.engine.subsong);
        walk_song(*p.song, *scratch, p.engine, *t);
    }
    std::free(scratch);
    p.timeline = t;
    return t;
}

void keep_snapshot_if_due(zemplay_player& p) {
    Timeline* t = p.timeline;
    if (!t || t->count == t->capacity || p.ticks_done != t->count * t->interval_ticks) return;
    std::memcpy(slot(*t, t->count), &p.engine, t->snapshot_bytes);
    ++t->count;
}

bool go_to_snapshot(zemplay_player& p, uint64_t tick) {
    const Timeline* t = p.timeline;
    if (!t || t->count == 0) return false;
    uint64_t index = tick / t->interval_ticks;
    if (index >= t->count) index = t->count - 1;
    const uint64_t snapshot_tick = index * t->interval_ticks;
    if (p.ticks_done <= tick && p.ticks_done >= snapshot_tick) return false;  // playing on is nearer
    std::memcpy(&p.engine, slot(*t, static_cast<uint32_t>(index)), t->snapshot_bytes);
    p.ticks_done = snapshot_tick;
    return true;
}

Timeline* copy_timeline(const zemplay_player& from, const zemplay_player& to) {
    const Timeline* t = from.timeline;
    if (!t) return nullptr;
    const size_t rows = static_cast<size_t>(from.song->position_count) * max_steps;
    const size_t bytes = sizeof(Timeline) + rows * sizeof(uint64_t) + t->capacity * t->snapshot_bytes;
    auto* copy = static_cast<Timeline*>(std::malloc(bytes));
    if (!copy) return nullptr;
    std::memcpy(copy, t, bytes);
    copy->row_starts = reinterpret_cast<uint64_t*>(copy + 1);
    copy->snapshots = reinterpret_cast<unsigned char*>(copy->row_starts + rows);
    // The snapshots point into `from`'s record; a scratch record at `to`'s
    // address is not at hand, so each is moved through one on the heap.
    auto* scratch = static_cast<Player*>(std::malloc(sizeof(Player)));
    if (!scratch) {
        std::free(copy);
        return nullptr;
    }
    const int channels = from.song->channel_count;
    for (uint32_t i = 0; i < copy->count; ++i) {
        std::memcpy(scratch, slot(*copy, i), copy->snapshot_bytes);
        relocate_player(*scratch, &from.engine, &to.engine, channels);
        std::memcpy(slot(*copy, i), scratch, copy->snapshot_bytes);
    }
    std::free(scratch);
    return copy;
}

}  // namespace zemplay
