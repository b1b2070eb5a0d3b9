// What a source says, block by block, with the line each thing was said on:
// the parser fills it, the build turns it into a tune, and the warnings read
// it to point at the line a composer would change.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tune/tune.h"

namespace zemplay {

// A reference to a position by number or by label, resolved at the end.
struct PositionRef {
    std::string text;
    int line = 0;
};

struct SubsongRef {
    PositionRef start;
    bool inside = false;  // the source says the subsong starts inside another song's run
};

struct HeaderValue {
    int value;
    int line = 0;  // 0: not given
};

struct AliasUse {
    std::string alias;
    int track = 0, row = 0, line = 0;
};

struct SourceInstrument {
    Instrument fields{};
    std::vector<ProgramEntry> program;
    std::vector<int> entry_lines;  // line of each program entry
    std::string alias;             // empty: none
    int line = 0;                  // the 'instrument' line
    int envelope_line = 0;         // 0: no 'envelope' line
    int wave_line = 0;             // 0: no 'wave' line
    bool program_overflowed = false;  // an entry past the 255 a program holds was reported
    int index_shift = 0;              // entry numbers against places after a wrong one (Parser::take_index)
};

// "every N [from R]: STEP": the step on rows R, R + N, ... that the track leaves empty.
struct RowRepeat {
    Step step{};
    std::string alias;  // the step's instrument by alias, resolved at the end; empty: none
    int period = 1;     // rows, 1..64
    int first_row = 0;  // 0..63
    int line = 0;
};

// "slide NOTE ROWS": a slide to NOTE that arrives within ROWS rows. The
// compiler writes 3xx on its row and 300 on the rows after, and works out
// xx once it knows the tempo the track is played at.
struct TrackSlide {
    int row = 0;        // 0..63
    int note = 0;       // the note it slides to, 1..255
    int rows = 1;       // 1..64
    int from_note = 0;  // the last note before it in the track, which it slides from
    int line = 0;
};

// "B:LABEL": a position jump to a labelled position, resolved at the end.
struct JumpRef {
    PositionRef target;
    int row = 0;           // 0..63
    bool second = false;   // in the row's second effect
};

struct SourceTrack {
    std::vector<Step> steps;  // rows 0 to the last one written; skipped rows are empty
    std::vector<int> lines;   // line of each row, 0 for a skipped row
    int line = 0;             // the 'track' line
    int overflow_row = 0;     // the first row given past the 64 a track holds, with its line
    int overflow_line = 0;    // 0: none
    std::vector<RowRepeat> repeats;
    std::vector<TrackSlide> slides;
    std::vector<JumpRef> jumps;
};

struct SourcePosition {
    Position position{};
    int channels_given = 0;
    int line = 0;
};

struct SourceSong {
    std::string name;
    HeaderValue version{0}, channels{4}, speed{1}, rows{64}, tracks{-1}, gain{100}, stereo{0}, size{0};
    bool name_given = false;
    PositionRef restart{"0", 0};
    std::vector<SubsongRef> subsongs;
    std::map<int, SourceTrack> tracks_by_number;
    std::vector<SourcePosition> positions;
    std::map<std::string, int> labels;
    int positions_line = 0;         // the first 'positions' line
    int second_positions_line = 0;  // a second 'positions' line, which adds to the first; 0: none
    std::map<int, SourceInstrument> instruments;
    std::map<std::string, int> aliases;
    std::vector<AliasUse> alias_uses;
    int last_line = 0;  // the last line that holds anything
};

}  // namespace zemplay
