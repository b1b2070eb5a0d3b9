// The C API's view of the voices and the song's cells: muting, each voice's
// state, its own samples for scopes, and the steps a pattern view shows.
// The samples of a voice are read back from its buffers after mixing
// (mixed_samples), so a player that asks for none pays nothing for them.
#include <algorithm>

#include "api/handles.h"
#include "mix/mixer.h"

using namespace zemplay;

namespace {

bool has_voice(const zemplay_player* player, int voice) {
    return player && voice >= 0 && voice < player->song->channel_count;
}

// The largest magnitude of a voice's samples over the last tick mixed.
int voice_level(const zemplay_player& p, const Voice& voice) {
    if (p.ticks_done == 0 || !p.tick_heard) return 0;
    constexpr uint32_t piece = 256;
    int16_t samples[piece];
    int peak = 0;
    for (uint32_t first = 0; first < p.tick_frames; first += piece) {
        const uint32_t count = std::min(piece, p.tick_frames - first);
        mixed_samples(voice, p.tick_frames, first, count, samples);
        for (uint32_t i = 0; i < count; ++i) peak = std::max(peak, samples[i] < 0 ? -samples[i] : int{samples[i]});
    }
    return peak;
}

}  // namespace

namespace zemplay {

void record_scopes(const zemplay_player& p, size_t scope_first, uint32_t tick_first, size_t count) {
    if (scope_first >= p.scope_frames) return;
    const auto n = static_cast<uint32_t>(std::min(count, p.scope_frames - scope_first));
    for (int v = 0; v < p.song->channel_count; ++v) {
        int16_t* row = p.scopes + static_cast<size_t>(v) * p.scope_frames + scope_first;
        mixed_samples(p.engine.voices[v], p.tick_frames, tick_first, n, row);
    }
}

}  // namespace zemplay

extern "C" {

zemplay_status zemplay_player_set_voice_mute(zemplay_player* player, int voice, int muted) {
    if (!has_voice(player, voice)) return ZEMPLAY_ERROR_ARGUMENT;
    const uint32_t bit = uint32_t{1} << voice;
    player->muted_voices = muted ? player->muted_voices | bit : player->muted_voices & ~bit;
    return ZEMPLAY_OK;
}

zemplay_status zemplay_player_solo_voice(zemplay_player* player, int voice) {
    if (!player || (voice != -1 && !has_voice(player, voice))) return ZEMPLAY_ERROR_ARGUMENT;
    const uint32_t all = (uint32_t{1} << player->song->channel_count) - 1;
    player->muted_voices = voice == -1 ? 0 : all & ~(uint32_t{1} << voice);
    return ZEMPLAY_OK;
}

zemplay_status zemplay_player_voice_state(const zemplay_player* player, int voice, zemplay_voice_state* state) {
    if (!has_voice(player, voice) || !state) return ZEMPLAY_ERROR_ARGUMENT;
    const zemplay_player& p = *player;
    const Voice& v = p.engine.voices[voice];
    // An instrument pointer lies in the song's instrument list, entry 0 unused.
    state->instrument = v.instrument ? static_cast<int>(v.instrument - p.song->instruments) : 0;
    state->note = v.track_note;
    state->period = v.output_period;
    state->volume = v.mix_volume;
    state->waveform = v.waveform;
    state->muted = static_cast<int>(p.muted_voices >> voice & 1);
    state->pan = static_cast<int>(v.pan);
    state->pan_left = static_cast<int>(v.pan_left);
    state->pan_right = static_cast<int>(v.pan_right);
    state->level = voice_level(p, v);
    return ZEMPLAY_OK;
}

zemplay_status zemplay_player_set_scopes(zemplay_player* player, int16_t* samples, size_t frames) {
    if (!player || (samples && frames == 0)) return ZEMPLAY_ERROR_ARGUMENT;
    player->scopes = samples;
    player->scope_frames = samples ? frames : 0;
    return ZEMPLAY_OK;
}

zemplay_status zemplay_song_step(const zemplay_song* song, int position, int voice, int row, zemplay_step* step) {
    if (!song || !step) return ZEMPLAY_ERROR_ARGUMENT;
    const Song& s = song_of(song);
    if (position < 0 || position >= s.position_count || voice < 0 || voice >= s.channel_count || row < 0 ||
        row >= s.track_length)
        return ZEMPLAY_ERROR_ARGUMENT;
    const Position& at = s.positions[position];
    const Step& cell = s.tracks[at.track[voice]][row];
    step->track = at.track[voice];
    step->transpose = at.transpose[voice];
    step->note = cell.note;
    step->instrument = cell.instrument;
    step->effect = cell.effect;
    step->effect_param = cell.effect_param;
    step->effect2 = cell.effect2;
    step->effect2_param = cell.effect2_param;
    return ZEMPLAY_OK;
}

int zemplay_song_rows(const zemplay_song* song) { return song ? song_of(song).track_length : 0; }

}  // extern "C"
