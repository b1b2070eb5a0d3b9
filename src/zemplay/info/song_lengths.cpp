/*
 * Measures a subsong by asking a new player for its length, and prints the results as clock times.
 * Lengths are frame counts, so they turn into time only with the rate they were measured at.
 */
#include "zemplay/info/song_lengths.h"

#include "cli/api_owners.h"

namespace zemplay {

SubsongLength measure_subsong(const zemplay_song* song, uint32_t rate, int subsong) {
    // Starts as stuck, so a player that cannot be made reads as a song without a length.
    SubsongLength result{true, 0, 0, 0};
    const OwnedPlayer player(zemplay_player_new(song, rate, subsong, nullptr));
    if (!player) return result;
    result.stuck = !zemplay_player_length(player.get(), &result.frames, &result.loop_start);
    if (result.stuck) return result;
    zemplay_player_set_ring_out(player.get(), 1);
    zemplay_player_set_repeats(player.get(), 1);
    // The end with ring-out on and one repeat, less the plain length, leaves the ringing alone.
    result.ring_out = zemplay_player_end(player.get()) - result.frames;
    return result;
}

std::string clock_text(uint64_t frames, uint32_t rate) {
    // Half the rate is added to round: 66371 frames at 44100 give 151 hundredths, "0:01.51", not
    // 150.
    const uint64_t hundredths = (frames * 100 + rate / 2) / rate;
    char text[40];
    std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(hundredths / 6000),
                  static_cast<unsigned long long>(hundredths / 100 % 60),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

void print_lengths(const zemplay_song* song, uint32_t rate, std::FILE* out) {
    for (int s = 0; s <= zemplay_song_subsongs(song); ++s) {
        const SubsongLength length = measure_subsong(song, rate, s);
        if (s == 0) std::fputs("Length: ", out);
        else std::fprintf(out, "Subsong %d: ", s);
        if (length.stuck) std::fputs("none (stuck)\n", out);
        else
            std::fprintf(out, "%s, loops to %s%s\n", clock_text(length.frames, rate).c_str(),
                         clock_text(length.loop_start, rate).c_str(),
                         length.ring_out ? (", rings out for " + clock_text(length.ring_out, rate)).c_str() : "");
    }
}

}  // namespace zemplay
