// The parser of the tune language, shared by the files that read its parts:
// parser.cpp (lines, header, tracks, positions, the end checks and the
// build) and instrument_block.cpp (instrument settings and programs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tunelang/diagnostics.h"
#include "tunelang/source_song.h"
#include "tunelang/source_words.h"
#include "tunelang/tune_source.h"

namespace zemplay {

class Parser {
public:
    explicit Parser(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

    void parse(const std::string& text);
    // Checks what only the whole source shows, and resolves names.
    void check();
    // The song of a source without errors.
    Song* build(CompiledSource& result);
    const SourceSong& song() const { return song_; }

private:
    enum class Block { none, instrument, track, positions };

    void fail(int line, const std::string& what) { diagnostics_.error(line, what); }
    void read_line(const std::string& line, std::vector<Token>& tokens);
    void drop_hash_comment(std::vector<Token>& t);
    void count_unreadable_line();
    void enter_block(Block block, const std::string& title);
    std::string unclosed_block() const;

    void top_level(std::vector<Token>& t);
    void unknown_keyword(const std::vector<Token>& t);
    void header_value(const std::vector<Token>& t, HeaderValue& field, int lo, int hi);
    void subsong_line(const std::vector<Token>& t);
    void open_instrument(const std::vector<Token>& t);
    void open_track(const std::vector<Token>& t);

    void instrument_line(std::vector<Token>& t);
    void program_entry(std::vector<Token>& t);
    bool program_command(const std::vector<Token>& t, size_t& i, uint8_t& command, uint8_t& param);
    bool program_note(const std::string& text, ProgramEntry& entry);
    void track_row(std::vector<Token>& t);
    void repeat_line(std::vector<Token>& t);
    void slide_row(const std::vector<Token>& t, int row);
    void place_slides();
    void resolve_jumps();
    bool read_step(const std::vector<Token>& t, int row, Step& step);
    void fill_repeats();
    int take_row(std::vector<Token>& t, SourceTrack& track);
    bool row_instrument(const std::string& text, int row, Step& step);
    void position_line(std::vector<Token>& t);
    bool position_cells(const std::vector<Token>& t, SourcePosition& p);
    void take_index(std::vector<Token>& t, int expected, int& shift, const char* what);

    bool number(const std::string& text, int lo, int hi, int& out, const std::string& what);
    bool numbers(const std::vector<Token>& t, size_t count, const int* lo, const int* hi, int* out,
                 const char* what);

    void check_channel_counts();
    void check_track_lengths();
    bool too_short_rows();
    void resolve_aliases();
    int resolve_position(const PositionRef& ref);

    Diagnostics& diagnostics_;
    SourceSong song_;
    int line_ = 0;
    Block block_ = Block::none;
    std::string block_title_;  // "track 3": how an unclosed block is named
    int block_line_ = 0;
    int current_ = 0;          // number of the instrument or track being read
    // A block whose header line is wrong is still read, into these, so that
    // its lines are checked but not taken for lines of something else.
    SourceInstrument scratch_instrument_;
    SourceTrack scratch_track_;
    SourceInstrument* instrument_ = &scratch_instrument_;
    SourceTrack* track_ = &scratch_track_;
    bool too_many_positions_ = false;
    int position_shift_ = 0;   // see take_index
    int restart_ = 0;
    std::vector<int> subsongs_;
};

}  // namespace zemplay
