// The level check, which zemc and zemplay give for a source: two passes of
// the main song and of each subsong (a note that rings on into the loop is
// heard only in the second), played through the library at 44,100 Hz and
// measured sample by sample. A pass
// that clips is played again with one channel sounding at a time, which
// shows the channels loudest where it first clips and how far past full
// scale the mix goes before the mixer clips it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zemplay {

constexpr unsigned level_rate = 44100;  // Hz

struct SongLevel {
    int subsong = 0;               // 0 the main song, 1.. the subsongs
    int gain = 100;                // the song's gain, percent 0..255
    uint64_t frames = 0;           // frames measured: two passes, at most 30 minutes
    bool held = false;             // a row holds for ever (tempo 0) between rows: the first minute is measured
    bool stops = false;            // the song stops on a held row: its pass, that row once more and its ring-out
    int32_t peak = 0;              // largest |sample| of the mix as played, 0..32768
    uint64_t clipped = 0;          // samples at full scale (left and right count apart)
    uint64_t first_clip = 0;       // frame of the first of them
    int first_clip_side = 0;       // 0 left, 1 right
    int position = 0;              // where that frame falls: position 0..999
    int row = 0;                   // and row 0..63
    int64_t unclipped_peak = 0;    // largest |sample| the channels add up to; 0 when unknown
    std::vector<int> loudest;      // channels 0..15 around the first clip within 6 dB of the loudest,
                                   // loudest first, at most 4
};

// Measures every song of an extended image. False, with `problem`, when the
// library refuses the image or runs out of memory.
bool measure_levels(const std::vector<uint8_t>& image, std::vector<SongLevel>& levels, std::string& problem);

// The highest gain (percent) at which a song with this unclipped peak at
// gain `gain` stays within full scale; -1 when even 0 does not.
int gain_within_full_scale(int gain, int64_t unclipped_peak);

// One line for a composer: the warning for a song that clips (without the
// "file:line: warning: " head), and the note that gives a song's peak.
std::string clipping_warning(const SongLevel& level);
std::string peak_note(const SongLevel& level);

// The line of `text` (a tune source) that gives the gain, 1..; 0 when none does.
int gain_line_of(const std::string& text);

// The level check's lines for a compiled source named `file`: a warning for
// each song that clips, at the gain line (`gain_line`, 0: none), which is
// what lowers it, and with `notes` a note with each song's peak first.
struct LevelLines {
    std::vector<std::string> lines;  // "FILE:LINE: warning: ...", "FILE: note: ...", without newlines
    size_t warnings = 0;             // how many of them are warnings
};
LevelLines level_lines(const std::string& file, const std::vector<uint8_t>& image, int gain_line, bool notes);

}  // namespace zemplay
