/*
 * Builds a variant of the song in which the other channels' position entries point to note-free
 * copies of their tracks, then has it written as an extended image.
 */
#include "cli/solo_image.h"

#include <map>
#include <memory>
#include <string>

#include "tune/tune_writer.h"

namespace zemplay {

bool solo_image(const Song& song, int channel, std::vector<uint8_t>& image) {
    // A copy of the song's record (its tracks are inline) with positions of its own.
    auto variant = std::make_unique<Song>(song);
    std::vector<Position> positions(song.positions, song.positions + song.position_count);
    std::map<int, int> silent_copy;  // track -> its copy without notes
    // Copies are numbered after the song's own tracks, which stay unchanged because the sounding
    // channel may share them. With 10 tracks and 3 copies, they become 11 to 13.
    int next_track = song.track_count + 1;
    for (Position& p : positions)
        for (int c = 0; c < song.channel_count; ++c) {
            if (c == channel) continue;
            const int track = p.track[c];
            if (!silent_copy.count(track)) {
                if (next_track >= max_tracks) return false;
                for (int row = 0; row < max_steps; ++row) {
                    Step step = song.tracks[track][row];
                    step.note = 0;
                    step.instrument = 0;
                    variant->tracks[next_track][row] = step;
                }
                silent_copy[track] = next_track++;
            }
            p.track[c] = static_cast<uint8_t>(silent_copy[track]);
        }
    variant->positions = positions.data();
    // next_track is one past the last copy, hence 14 - 1 = 13 in that example.
    variant->track_count = static_cast<uint8_t>(next_track - 1);
    std::string error;
    return write_extended_image(*variant, 0, image, error);
}

}  // namespace zemplay
