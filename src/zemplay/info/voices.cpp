/*
 * Lists where each voice of a tune sits between left and right, as text or as a JSON member. Both
 * printers take their pans from start_pans, which makes a short-lived player of the main song and
 * asks it voice by voice.
 */
#include "zemplay/info/voices.h"

#include <vector>

#include "cli/api_owners.h"

namespace zemplay {

namespace {

// Each voice's pan at the main song's start, as a player of it reports.
std::vector<int> start_pans(const zemplay_song* song) {
    std::vector<int> pans;
    const OwnedPlayer player(zemplay_player_new(song, ZEMPLAY_MIN_RATE, 0, nullptr));
    // Without a player the list stays empty: the text says "Voices: 0" and the JSON array has no
    // entries.
    if (!player) return pans;
    for (int v = 0; v < zemplay_song_channels(song); ++v) {
        zemplay_voice_state state;
        zemplay_player_voice_state(player.get(), v, &state);
        pans.push_back(state.pan);
    }
    return pans;
}

const char* side_of(int pan) {
    // Only 128 itself is the centre: 127 is left and 129 right.
    if (pan < 128) return "left";
    return pan == 128 ? "centre" : "right";
}

}  // namespace

void print_voices(const zemplay_song* song, std::FILE* out) {
    const std::vector<int> pans = start_pans(song);
    std::fprintf(out, "Voices: %zu\n", pans.size());
    for (size_t v = 0; v < pans.size(); ++v)
        std::fprintf(out, "  %2zu  pan %3d  %s\n", v + 1, pans[v], side_of(pans[v]));
}

void print_voices_json(const zemplay_song* song, std::FILE* out) {
    const std::vector<int> pans = start_pans(song);
    std::fputs("\"voices\":[", out);
    for (size_t v = 0; v < pans.size(); ++v)
        std::fprintf(out, "%s{\"voice\":%zu,\"pan\":%d}", v ? "," : "", v + 1, pans[v]);
    std::fputc(']', out);
}

}  // namespace zemplay
