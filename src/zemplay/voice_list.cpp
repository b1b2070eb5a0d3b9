/*
 * Parses voice lists from the command line into bit masks and applies the mute and solo masks to a
 * tune or a player. Voices count from 1 in text, while bit 0 and player index 0 both mean voice 1.
 * An empty solo mask means that no solo was asked for, not that nothing is heard.
 */
#include "zemplay/voice_list.h"

#include <cctype>
#include <cstdlib>

#include "zemplay/options.h"

namespace zemplay {

namespace {

constexpr int max_voices = 16;  // a tune has 4 to 16

// A voice number 1..max_voices at `text`, moving past its digits.
bool read_voice(const char*& text, int& voice) {
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    voice = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        voice = voice * 10 + (*text++ - '0');
        // Checked after each digit, so a long run of digits stops here before it can overflow.
        if (voice > max_voices) return false;
    }
    return voice >= 1;
}

// "voice 9" or "voices 9 and 12" of a set of voices (bit n - 1 for voice n).
std::string named_voices(uint32_t voices) {
    std::string names;
    int count = 0;
    for (int v = 0; v < max_voices; ++v) {
        if (!(voices >> v & 1)) continue;
        // Higher bits still set mean that more names follow, so bits 8, 11 and 13 give "voices 9,
        // 12 and 14".
        if (count++) names += (voices >> (v + 1)) ? ", " : " and ";
        names += std::to_string(v + 1);
    }
    return (count == 1 ? "voice " : "voices ") + names;
}

}  // namespace

bool parse_voice_list(const char* text, uint32_t& voices) {
    if (!text || !*text) return false;
    uint32_t list = 0;
    for (;;) {
        int first = 0, last = 0;
        if (!read_voice(text, first)) return false;
        last = first;
        if (*text == '-') {
            ++text;
            if (!read_voice(text, last) || last < first) return false;
        }
        // "1,3-5" sets bits 0, 2, 3 and 4. Naming a voice twice changes nothing.
        for (int v = first; v <= last; ++v) list |= uint32_t{1} << (v - 1);
        if (*text == '\0') break;
        if (*text++ != ',') return false;
    }
    // Written only once the whole text has parsed, so a refused list leaves the caller's value
    // alone.
    voices = list;
    return true;
}

bool voices_present(const Options& o, int channels, std::string& problem) {
    const uint32_t present = (uint32_t{1} << channels) - 1;
    for (const auto& [option, voices] : {std::pair{"--mute", o.muted_voices}, std::pair{"--solo", o.solo_voices}}) {
        if (voices & ~present) {
            problem = std::string(option) + ": the tune has no " + named_voices(voices & ~present) + " (it has 1 to " +
                      std::to_string(channels) + ")";
            return false;
        }
    }
    return true;
}

uint32_t heard_voices(const Options& o, int channels) {
    const uint32_t present = (uint32_t{1} << channels) - 1;
    // Mute wins over solo: with 4 channels, solo 1 and 2 and mute 2, only voice 1 is left.
    return present & ~o.muted_voices & (o.solo_voices ? o.solo_voices : present);
}

void mute_voices(const Options& o, zemplay_player* player) {
    // Voices past the tune's are refused by the library, changing nothing.
    const uint32_t heard = heard_voices(o, max_voices);
    // This only mutes: a voice already muted on the player stays so even if it is in the heard
    // set.
    for (int v = 0; v < max_voices; ++v)
        if (!(heard >> v & 1)) zemplay_player_set_voice_mute(player, v, 1);
}

}  // namespace zemplay
