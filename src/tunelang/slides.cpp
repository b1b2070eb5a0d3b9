/*
 * Turns each slide of the source into the parameter byte of a step in the built song. One walk
 * over the rows the songs play gives the frames each row lasts at each position. Each slide then
 * takes its quickest complete play from that table, and the pitch distance divided by those frames
 * gives its speed. The tracks' tempo and jump effects must already be in the built song, since the
 * walk follows them.
 */
#include "tunelang/slides.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "tune/vocabulary.h"
#include "tunelang/notation.h"
#include "tunelang/song_flow.h"

namespace zemplay {

namespace {

constexpr int most_speed = 255;  // 3xx takes 01..FF

// Notes above highest_note share its period, so two different notes up there are no distance
// apart.
int period_of(int note) { return period_table[std::min(note, highest_note)]; }

// Frames the rows `slide` covers last in the quickest play of them, 0 when no song plays them all.
int quickest_frames(const Song& built, const std::map<std::pair<int, int>, int>& row_frames, int track,
                    const TrackSlide& slide) {
    int quickest = 0;
    for (int p = 0; p < built.position_count; ++p) {
        if (std::find(built.positions[p].track, built.positions[p].track + built.channel_count, track) ==
            built.positions[p].track + built.channel_count)
            continue;
        int frames = 0;
        for (int r = slide.row; r < slide.row + slide.rows && frames >= 0; ++r) {
            const auto found = row_frames.find({p, r});
            // One unplayed row makes the total -1, which ends the loop and rules this position
            // out.
            frames = found == row_frames.end() ? -1 : frames + found->second;
        }
        if (frames > 0 && (quickest == 0 || frames < quickest)) quickest = frames;
    }
    return quickest;
}

}  // namespace

bool set_slide_speeds(const SourceSong& song, Song& built, Diagnostics& diagnostics) {
    std::map<std::pair<int, int>, int> row_frames;  // (position, row) -> frames it lasts, the fewest played
    for (const RowPlay& play : rows_played(built)) {
        // Counted as 0, a one-row slide on a held row would look like one that no song plays.
        const int frames = std::max(play.tempo_after, 1);  // a held row moves the slide a frame at a time
        const auto [at, added] = row_frames.insert({{play.position, play.row}, frames});
        if (!added) at->second = std::min(at->second, frames);
    }
    bool ok = true;
    for (const auto& [number, track] : song.tracks_by_number)
        for (const TrackSlide& slide : track.slides) {
            int frames = quickest_frames(built, row_frames, number, slide);
            if (frames == 0) frames = start_tempo * slide.rows;
            const int distance = std::abs(period_of(slide.from_note) - period_of(slide.note));
            // Rounds up: a distance of 100 in 24 frames gives 123 / 24 = 5, while 4 would cover
            // only 96.
            const int speed = (distance + frames - 1) / frames;
            if (distance == 0) {
                diagnostics.error(slide.line, "the slide to " + note_name(slide.note) + " starts from " +
                                                  note_name(slide.from_note) + ", the same pitch: write the note");
                // The loop goes on after an error, so one call reports every slide that fails.
                ok = false;
            } else if (speed > most_speed) {
                diagnostics.error(slide.line, "from " + note_name(slide.from_note) + " to " + note_name(slide.note) +
                                                  " in " + std::to_string(frames) + (frames == 1 ? " frame is " : " frames is ") +
                                                  std::to_string(speed) + " period units a frame, more than " +
                                                  std::to_string(most_speed) + ": give the slide more rows");
                ok = false;
            } else {
                // The speed is 1 to 255 here, so the cast loses nothing.
                built.tracks[number][slide.row].effect_param = static_cast<uint8_t>(speed);
            }
        }
    return ok;
}

}  // namespace zemplay
