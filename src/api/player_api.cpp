// The C API's players: rendering in any chunk size, seeking, length, repeats
// and fade. The engine works in engine frames (ticks) of a fixed number of
// output frames; a tick that a call cannot take whole is kept in the player
// and handed out over the following calls.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/handles.h"
#include "api/timeline.h"
#include "engine/engine.h"
#include "synth/tables.h"

using namespace zemplay;

namespace {

constexpr uint64_t no_end = UINT64_MAX;
constexpr uint64_t ring_out_blocks = ZEMPLAY_RING_OUT_SECONDS * 50ull;
constexpr size_t float_chunk_frames = 256;

void set_status(zemplay_status* status, zemplay_status value) {
    if (status) *status = value;
}

void restart(zemplay_player& p) {
    const uint32_t frequency = p.engine.frequency, subsong = p.engine.subsong;
    start_player(*p.song, p.engine, frequency);
    select_subsong(*p.song, p.engine, subsong);
    p.ticks_done = 0;
    p.next_frame = 0;
    p.held_from = 0;
    p.held_to = 0;
}

// magnitude x remaining / fade, rounded down, for remaining <= fade: at most
// magnitude. A product below 2^64 is taken at once; a larger one, of counts
// past 2^48, bit by bit from the top of magnitude, keeping the quotient and
// the remainder (below fade) of the sum so far, so that nothing overflows.
// (A 128-bit division would read shorter, but brings the runtime's division
// routine into the web module: 5 KB, a tenth of its size.)
uint64_t scale_down(uint32_t magnitude, uint64_t remaining, uint64_t fade) {
    constexpr uint32_t magnitude_bits = 16;  // 0..32768
    if (remaining <= UINT64_MAX >> magnitude_bits) return magnitude * remaining / fade;
    uint64_t quotient = 0, remainder = 0;
    for (int bit = magnitude_bits - 1; bit >= 0; --bit) {
        quotient *= 2;  // the sum so far doubled
        if (remainder >= fade - remainder) {
            remainder -= fade - remainder;
            ++quotient;
        } else {
            remainder += remainder;
        }
        if (!(magnitude >> bit & 1)) continue;
        if (remainder >= fade - remaining) {  // plus remaining
            remainder -= fade - remaining;
            ++quotient;
        } else {
            remainder += remaining;
        }
    }
    return quotient;
}

// sample x remaining / fade, rounded toward zero, exactly for counts of any size.
int16_t faded(int16_t sample, uint64_t remaining, uint64_t fade) {
    const auto magnitude = static_cast<uint32_t>(sample < 0 ? -sample : sample);
    const auto scaled = static_cast<int32_t>(scale_down(magnitude, remaining, fade));
    return static_cast<int16_t>(sample < 0 ? -scaled : scaled);
}

// Scales the frames of the fade: frame f of the last fade_frames before the
// end by (end - f) / fade_frames.
void apply_fade(const zemplay_player& p, int16_t* stereo, size_t frames) {
    if (p.fade_frames == 0 || p.end_frame == no_end) return;
    const uint64_t fade_start = p.end_frame > p.fade_frames ? p.end_frame - p.fade_frames : 0;
    const uint64_t first = p.next_frame;
    if (first + frames <= fade_start) return;
    for (size_t i = 0; i < frames; ++i) {
        const uint64_t f = first + i;
        if (f < fade_start) continue;
        const uint64_t remaining = p.end_frame - f;  // 1..fade_frames: f is before the end
        stereo[2 * i] = faded(stereo[2 * i], remaining, p.fade_frames);
        stereo[2 * i + 1] = faded(stereo[2 * i + 1], remaining, p.fade_frames);
    }
}

// 16.16 factor of a gain in millibels, rounded to nearest.
uint32_t gain_factor(int millibels) {
    return static_cast<uint32_t>(std::lround(65536.0 * std::pow(10.0, millibels / 2000.0)));
}

// Scales every sample by the gain factor, rounding to nearest (halves up),
// clipped to 16 bits. Gain 0 (factor 65536) leaves the samples as they are.
void apply_gain(const zemplay_player& p, int16_t* stereo, size_t frames) {
    if (p.gain_factor == 65536) return;
    for (size_t i = 0; i < 2 * frames; ++i) {
        const int64_t scaled = (int64_t{stereo[i]} * p.gain_factor + 32768) >> 16;
        stereo[i] = static_cast<int16_t>(scaled > 32767 ? 32767 : scaled < -32768 ? -32768 : scaled);
    }
}

// One more engine frame computed.
void count_tick(zemplay_player& p) {
    ++p.ticks_done;
    keep_snapshot_if_due(p);
}

size_t take_held(zemplay_player& p, int16_t* stereo, size_t frames) {
    size_t n = p.held_to - p.held_from;
    if (n > frames) n = frames;
    std::memcpy(stereo, p.tick_samples + 2 * p.held_from, n * 2 * sizeof(int16_t));
    p.held_from += static_cast<uint32_t>(n);
    return n;
}

void render_held_tick(zemplay_player& p) {
    render_tick(*p.song, p.engine, p.tick_samples, p.tick_samples + 1, 4, p.muted_voices);
    p.tick_heard = 1;
    count_tick(p);
    p.held_from = 0;
    p.held_to = p.tick_frames;
}

// The frames of the stream from the next on; frame i of them is frame
// scope_first + i of the scopes.
size_t render_into(zemplay_player& p, int16_t* stereo, size_t frames, size_t scope_first) {
    if (p.end_frame != no_end) {
        const uint64_t left = p.end_frame > p.next_frame ? p.end_frame - p.next_frame : 0;
        if (frames > left) frames = static_cast<size_t>(left);
    }
    size_t written = 0;
    while (written < frames) {
        int16_t* out = stereo + 2 * written;
        size_t n;
        if (p.held_from < p.held_to) {
            const uint32_t tick_first = p.held_from;
            n = take_held(p, out, frames - written);
            if (p.scopes) record_scopes(p, scope_first + written, tick_first, n);
        } else if (frames - written >= p.tick_frames) {
            n = render_tick(*p.song, p.engine, out, out + 1, 4, p.muted_voices);
            p.tick_heard = 1;
            count_tick(p);
            p.held_from = p.held_to = 0;
            if (p.scopes) record_scopes(p, scope_first + written, 0, n);
        } else {
            render_held_tick(p);
            continue;
        }
        apply_fade(p, out, n);
        apply_gain(p, out, n);
        p.next_frame += n;
        written += n;
    }
    return written;
}

// The frame at which a song that holds its last row (its loop is one engine
// frame) has rung out, counted from the subsong's start: the first engine
// frame from the end of its first pass on at which every voice is at volume
// 0, or the cap past that end. 0 for a song that loops, or when memory runs out.
uint64_t ring_out_end(const zemplay_player& p, uint64_t length, uint64_t loop_start) {
    if (length - loop_start != p.tick_frames) return 0;
    auto* scratch = static_cast<Player*>(std::malloc(sizeof(Player)));
    if (!scratch) return 0;
    start_player(*p.song, *scratch, p.engine.frequency);
    select_subsong(*p.song, *scratch, p.engine.subsong);
    const uint64_t length_ticks = length / p.tick_frames;
    const uint64_t tail = measure_ring_out(*p.song, *scratch, length_ticks, ring_out_blocks * p.song->speed_multiplier);
    std::free(scratch);
    return (length_ticks + tail) * p.tick_frames;
}

}  // namespace

extern "C" {

zemplay_player* zemplay_player_new(const zemplay_song* song, unsigned rate, int subsong, zemplay_status* status) {
    if (!song) {
        set_status(status, ZEMPLAY_ERROR_ARGUMENT);
        return nullptr;
    }
    if (rate < lowest_rate || rate > highest_rate) {
        set_status(status, ZEMPLAY_ERROR_RATE);
        return nullptr;
    }
    if (subsong < 0 || subsong > song->song->subsong_count) {
        set_status(status, ZEMPLAY_ERROR_SUBSONG);
        return nullptr;
    }
    ensure_tables();
    auto* p = static_cast<zemplay_player*>(std::calloc(1, sizeof(zemplay_player)));
    if (!p) {
        set_status(status, ZEMPLAY_ERROR_MEMORY);
        return nullptr;
    }
    hold_song(song);
    p->song = song->song;
    p->owner = song;
    p->engine.frequency = rate;
    p->engine.subsong = static_cast<uint8_t>(subsong);
    restart(*p);
    p->tick_frames = frames_per_tick(*p->song, p->engine);
    p->end_frame = no_end;
    p->gain_factor = 65536;
    set_status(status, ZEMPLAY_OK);
    return p;
}

zemplay_player* zemplay_player_clone(const zemplay_player* player, zemplay_status* status) {
    if (!player) {
        set_status(status, ZEMPLAY_ERROR_ARGUMENT);
        return nullptr;
    }
    auto* p = static_cast<zemplay_player*>(std::malloc(sizeof(zemplay_player)));
    if (!p) {
        set_status(status, ZEMPLAY_ERROR_MEMORY);
        return nullptr;
    }
    std::memcpy(p, player, sizeof(zemplay_player));
    relocate_player(p->engine, &player->engine, &p->engine, player->song->channel_count);
    p->scopes = nullptr;  // the buffer belongs to the original's caller
    p->scope_frames = 0;
    p->timeline = copy_timeline(*player, *p);
    if (player->timeline && !p->timeline) {
        std::free(p);
        set_status(status, ZEMPLAY_ERROR_MEMORY);
        return nullptr;
    }
    hold_song(player->owner);
    set_status(status, ZEMPLAY_OK);
    return p;
}

void zemplay_player_free(zemplay_player* player) {
    if (!player) return;
    const zemplay_song* owner = player->owner;
    std::free(player->timeline);
    std::free(player);
    let_go_of_song(owner);
}

size_t zemplay_player_render(zemplay_player* player, int16_t* stereo, size_t frames) {
    if (!player || !stereo) return 0;
    return render_into(*player, stereo, frames, 0);
}

size_t zemplay_player_render_float(zemplay_player* player, float* stereo, size_t frames) {
    if (!player || !stereo) return 0;
    int16_t chunk[2 * float_chunk_frames];
    size_t written = 0;
    while (written < frames) {
        const size_t want = frames - written < float_chunk_frames ? frames - written : float_chunk_frames;
        const size_t got = render_into(*player, chunk, want, written);
        for (size_t i = 0; i < 2 * got; ++i) stereo[2 * written + i] = static_cast<float>(chunk[i]) / 32768.0f;
        written += got;
        if (got < want) break;
    }
    return written;
}

unsigned zemplay_player_rate(const zemplay_player* player) { return player ? player->engine.frequency : 0; }

size_t zemplay_player_block_frames(const zemplay_player* player) {
    return player ? frames_per_render(*player->song, player->engine) : 0;
}

void zemplay_player_state(const zemplay_player* player, zemplay_state* state) {
    if (!player || !state) return;
    state->subsong = player->engine.subsong;
    state->position = player->engine.position;
    state->row = player->engine.step_index;
    state->tempo = player->engine.tempo;
    state->loops = -1;
    if (const Timeline* t = player->timeline) {
        const uint64_t length = t->length_ticks * player->tick_frames;
        const uint64_t loop = (t->length_ticks - t->loop_start_ticks) * player->tick_frames;
        const uint64_t at = player->next_frame;
        const uint64_t loops = at < length ? 0 : 1 + (at - length) / loop;
        state->loops = loops > INT32_MAX ? INT32_MAX : static_cast<int>(loops);
    }
}

int zemplay_player_length(const zemplay_player* player, uint64_t* length_frames, uint64_t* loop_start_frames) {
    if (length_frames) *length_frames = 0;
    if (loop_start_frames) *loop_start_frames = 0;
    if (!player) return 0;
    const Timeline* t = measure_timeline(*player);
    if (!t) return 0;
    if (length_frames) *length_frames = t->length_ticks * player->tick_frames;
    if (loop_start_frames) *loop_start_frames = t->loop_start_ticks * player->tick_frames;
    return 1;
}

zemplay_status zemplay_player_row_frame(const zemplay_player* player, int position, int row, uint64_t* frame) {
    if (frame) *frame = no_end;
    if (!player || !frame || position < 0 || position >= player->song->position_count || row < 0 ||
        row >= player->song->track_length)
        return ZEMPLAY_ERROR_ARGUMENT;
    const Timeline* t = measure_timeline(*player);
    if (!t) return ZEMPLAY_ERROR_STUCK;
    const uint64_t tick = t->row_starts[static_cast<size_t>(position) * t->rows_per_position + static_cast<size_t>(row)];
    if (tick == no_end) return ZEMPLAY_ERROR_ARGUMENT;
    *frame = tick * player->tick_frames;
    return ZEMPLAY_OK;
}

zemplay_status zemplay_player_seek(zemplay_player* player, uint64_t frame) {
    if (!player) return ZEMPLAY_ERROR_ARGUMENT;
    zemplay_player& p = *player;
    // Past the end no rendering goes, and UINT64_MAX stands for no end: not
    // a frame to run the engine up to (it would take for ever).
    if (frame == no_end || frame > p.end_frame) return ZEMPLAY_ERROR_ARGUMENT;
    const uint64_t tick = frame / p.tick_frames;
    const auto offset = static_cast<uint32_t>(frame % p.tick_frames);
    // The tick held whole from the last call: no need to play anything again.
    if (p.held_to == p.tick_frames && p.ticks_done == tick + 1) {
        p.held_from = offset;
        p.next_frame = frame;
        return ZEMPLAY_OK;
    }
    if (go_to_snapshot(p, tick)) {
        p.tick_heard = 0;
    } else if (p.ticks_done > tick) {
        restart(p);
    }
    while (p.ticks_done < tick) {
        skip_tick(*p.song, p.engine);
        p.tick_heard = 0;
        count_tick(p);
    }
    p.held_from = p.held_to = 0;
    if (offset > 0) {
        render_held_tick(p);
        p.held_from = offset;
    }
    p.next_frame = frame;
    return ZEMPLAY_OK;
}

uint64_t zemplay_player_tell(const zemplay_player* player) { return player ? player->next_frame : 0; }

void zemplay_player_set_repeats(zemplay_player* player, unsigned times) {
    if (!player) return;
    player->repeats = times;
    uint64_t length = 0, loop_start = 0;
    if (times == 0 || !zemplay_player_length(player, &length, &loop_start)) {
        player->end_frame = no_end;
        return;
    }
    // An end past the last frame a 64-bit count can name is no end.
    const uint64_t loop = length - loop_start, more = times - 1u;
    player->end_frame = more > 0 && loop > (no_end - length) / more ? no_end : length + more * loop;
    if (player->ring_out && player->end_frame != no_end)
        player->end_frame = std::max(player->end_frame, ring_out_end(*player, length, loop_start));
}

void zemplay_player_set_end(zemplay_player* player, uint64_t frame) {
    if (!player) return;
    player->end_frame = frame;
    player->repeats = 0;
}

void zemplay_player_set_ring_out(zemplay_player* player, int on) {
    if (!player) return;
    player->ring_out = on != 0;
    if (player->repeats) zemplay_player_set_repeats(player, player->repeats);
}

int zemplay_player_ring_out(const zemplay_player* player) { return player && player->ring_out ? 1 : 0; }

unsigned zemplay_player_repeats(const zemplay_player* player) { return player ? player->repeats : 0; }

uint64_t zemplay_player_end(const zemplay_player* player) { return player ? player->end_frame : no_end; }

void zemplay_player_set_fade(zemplay_player* player, uint64_t frames) {
    if (player) player->fade_frames = frames;
}

uint64_t zemplay_player_fade(const zemplay_player* player) { return player ? player->fade_frames : 0; }

zemplay_status zemplay_player_set_gain(zemplay_player* player, int millibels) {
    if (!player || millibels < ZEMPLAY_MIN_GAIN || millibels > ZEMPLAY_MAX_GAIN) return ZEMPLAY_ERROR_ARGUMENT;
    player->gain_millibels = millibels;
    player->gain_factor = gain_factor(millibels);
    return ZEMPLAY_OK;
}

int zemplay_player_gain(const zemplay_player* player) { return player ? player->gain_millibels : 0; }

}  // extern "C"
