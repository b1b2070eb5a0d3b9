// Source text to tune: the compiler's half of the tune language. The text is
// read line by line into a plain description of the song; names (instrument
// aliases, position labels) are resolved at the end, and only a source without
// errors becomes a tune.
//
// Each mistake should give one error: a line that is wrong still takes its
// place (its row, entry or position), a block whose header is wrong is still
// read to its 'end', and a name that is wrong is reported once.
#include "tunelang/parser.h"

#include <cctype>
#include <cstring>
#include <set>

#include "tune/tune_block.h"
#include "tune/tune_open.h"
#include "tunelang/joined.h"
#include "tunelang/notation.h"
#include "tunelang/slides.h"
#include "tunelang/suggest.h"
#include "tunelang/warnings.h"

namespace zemplay {

namespace {

constexpr int empty_step_note = 63;  // the extended image's empty-step byte

const std::vector<std::string> top_level_words = {
    "name", "version", "channels", "speed", "rows", "tracks", "gain", "stereo", "restart", "subsong", "size",
    "instrument", "track", "positions"};

bool is_word(const Token& token, const char* word) { return !token.quoted && token.text == word; }

bool opens_block(const Token& token) {
    return is_word(token, "instrument") || is_word(token, "track") || is_word(token, "positions");
}

std::string two_digits(int n) { return joined(n < 10 ? "0" : "", std::to_string(n)); }

}  // namespace

bool Parser::number(const std::string& text, int lo, int hi, int& out, const std::string& what) {
    const std::string problem = read_number(text, lo, hi, out, what);
    if (!problem.empty()) fail(line_, problem);
    return problem.empty();
}

bool Parser::numbers(const std::vector<Token>& t, size_t count, const int* lo, const int* hi, int* out,
                     const char* what) {
    if (t.size() != count + 1) {
        fail(line_, "'" + t[0].text + "' takes " + std::to_string(count) + (count == 1 ? " value" : " values"));
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        if (!number(t[i + 1].text, lo[i], hi[i], out[i], what)) return false;
    return true;
}

void Parser::parse(const std::string& text) {
    size_t start = 0;
    std::vector<Token> tokens;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        ++line_;
        read_line(line, tokens);
    }
    if (block_ != Block::none) fail(song_.last_line, unclosed_block());
}

void Parser::read_line(const std::string& line, std::vector<Token>& t) {
    const std::string problem = split_words(line, t);
    if (!problem.empty() || !t.empty()) song_.last_line = line_;
    if (!problem.empty()) {
        fail(line_, problem);
        return count_unreadable_line();
    }
    drop_hash_comment(t);
    if (t.empty()) return;
    if (block_ != Block::none && is_word(t[0], "end")) {
        if (t.size() > 1) fail(line_, "'end' takes nothing after it");
        block_ = Block::none;
        return;
    }
    // A block keyword inside a block: the block before it lacks its 'end'.
    if (block_ != Block::none && opens_block(t[0])) {
        fail(line_, unclosed_block());
        block_ = Block::none;
    }
    if (block_ != Block::none) {
        for (const Token& token : t)
            if (token.quoted) {
                fail(line_, "a string is out of place here");
                return count_unreadable_line();
            }
    }
    switch (block_) {
    case Block::none: top_level(t); break;
    case Block::instrument: instrument_line(t); break;
    case Block::track: track_row(t); break;
    case Block::positions: position_line(t); break;
    }
}

// A line that could not be read still takes its place, so that the rows
// and positions after it keep their numbers.
// A word starting with '#' is read as a comment written the way other
// languages write them: reported once, and the rest of the line left out so
// that a row or position before it still takes its place.
void Parser::drop_hash_comment(std::vector<Token>& t) {
    for (size_t i = 0; i < t.size(); ++i)
        if (!t[i].quoted && t[i].text[0] == '#') {
            fail(line_, "comments start with ';', not '#'");
            t.erase(t.begin() + static_cast<std::ptrdiff_t>(i), t.end());
            return;
        }
}

void Parser::count_unreadable_line() {
    if (block_ == Block::track && track_->steps.size() < max_steps) {
        track_->steps.push_back(Step{});
        track_->lines.push_back(line_);
    } else if (block_ == Block::positions && song_.positions.size() < max_positions) {
        SourcePosition p;
        p.line = line_;
        p.channels_given = -1;  // unknown: not counted against 'channels'
        song_.positions.push_back(p);
    }
}

void Parser::enter_block(Block block, const std::string& title) {
    block_ = block;
    block_title_ = title;
    block_line_ = line_;
}

std::string Parser::unclosed_block() const {
    return block_title_ + " (opened on line " + std::to_string(block_line_) + ") has no 'end'";
}

void Parser::header_value(const std::vector<Token>& t, HeaderValue& field, int lo, int hi) {
    if (field.line) {
        fail(line_, "'" + t[0].text + "' was already given on line " + std::to_string(field.line));
        return;
    }
    int v = 0;
    if (numbers(t, 1, &lo, &hi, &v, t[0].text.c_str())) field = HeaderValue{v, line_};
}

void Parser::top_level(std::vector<Token>& t) {
    const std::string& key = t[0].text;
    if (t[0].quoted) return fail(line_, "a line cannot start with a string");
    if (key == "name") {
        if (t.size() != 2 || !t[1].quoted) return fail(line_, "'name' takes one quoted string");
        if (t[1].text.size() > name_size - 1) return fail(line_, "the name is longer than 127 bytes");
        if (song_.name_given) return fail(line_, "'name' was already given");
        song_.name = t[1].text;
        song_.name_given = true;
    } else if (key == "version") header_value(t, song_.version, 0, max_tune_version);
    else if (key == "channels") header_value(t, song_.channels, min_voices, max_voices);
    else if (key == "speed") header_value(t, song_.speed, 1, max_speed_multiplier);
    else if (key == "rows") header_value(t, song_.rows, 0, max_steps);
    else if (key == "tracks") header_value(t, song_.tracks, 0, max_tracks - 1);
    else if (key == "gain") header_value(t, song_.gain, 0, 255);
    else if (key == "stereo") header_value(t, song_.stereo, 0, stereo_mode_count - 1);
    else if (key == "size") header_value(t, song_.size, 0, 0xFFFFFF);
    else if (key == "restart") {
        if (t.size() != 2) return fail(line_, "'restart' takes a position number or label");
        if (song_.restart.line) return fail(line_, "'restart' was already given on line " + std::to_string(song_.restart.line));
        song_.restart = {t[1].text, line_};
    } else if (key == "subsong") subsong_line(t);
    else if (key == "instrument") open_instrument(t);
    else if (key == "track") open_track(t);
    else if (key == "positions") {
        if (song_.positions_line && !song_.second_positions_line) song_.second_positions_line = line_;
        if (!song_.positions_line) song_.positions_line = line_;
        enter_block(Block::positions, "'positions'");
        if (t.size() != 1) fail(line_, "'positions' takes nothing after it");
    } else if (key == "end") {
        fail(line_, "'end' closes no block");
    } else {
        unknown_keyword(t);
    }
}

void Parser::unknown_keyword(const std::vector<Token>& t) {
    const std::string guess = closest_word(t[0].text, top_level_words);
    fail(line_, "unknown keyword '" + t[0].text + "'" + (guess.empty() ? "" : " (did you mean '" + guess + "'?)"));
    // A mistyped block keyword still opens its block, so that the block's
    // lines and its 'end' are not taken for more mistakes.
    const std::string title = t.size() > 1 ? guess + " " + t[1].text : guess;
    if (guess == "instrument") {
        scratch_instrument_ = SourceInstrument{};
        instrument_ = &scratch_instrument_;
        enter_block(Block::instrument, title);
    } else if (guess == "track") {
        scratch_track_ = SourceTrack{};
        track_ = &scratch_track_;
        enter_block(Block::track, title);
    } else if (guess == "positions") {
        enter_block(Block::positions, "'positions'");
    }
}

// subsong P [inside]: 'inside' says that the subsong starts where another
// song's play runs on into it, as it is meant to.
void Parser::subsong_line(const std::vector<Token>& t) {
    const bool inside = t.size() == 3 && is_word(t[2], "inside");
    if (t.size() < 2 || t.size() > 3 || (t.size() == 3 && !inside))
        return fail(line_, "write 'subsong POSITION' or 'subsong POSITION inside'");
    song_.subsongs.push_back({{t[1].text, line_}, inside});
}

void Parser::open_instrument(const std::vector<Token>& t) {
    scratch_instrument_ = SourceInstrument{};
    instrument_ = &scratch_instrument_;
    enter_block(Block::instrument, t.size() > 1 ? "instrument " + t[1].text : "instrument");
    if (t.size() < 2 || t.size() > 4) return fail(line_, "write 'instrument NUMBER [alias] [\"name\"]'");
    // A wrong number or a second definition is read into the scratch record,
    // its alias standing for instrument 0, so that the rows using the alias
    // are not reported as well.
    int n = 0;
    if (number(t[1].text, 1, max_instruments, n, "an instrument number")) {
        if (song_.instruments.count(n)) {
            fail(line_, "instrument " + std::to_string(n) + " was already defined on line " +
                            std::to_string(song_.instruments[n].line));
            n = 0;
        } else {
            instrument_ = &song_.instruments[n];
            instrument_->line = line_;
            current_ = n;
        }
    }
    SourceInstrument& ins = *instrument_;
    ins.fields.volume = 64;
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].quoted) {
            if (t[i].text.size() > name_size - 1) fail(line_, "the instrument name is longer than 127 bytes");
            else std::strcpy(ins.fields.name, t[i].text.c_str());
        } else if (is_identifier(t[i].text)) {
            if (song_.aliases.count(t[i].text)) {
                fail(line_, "the alias '" + t[i].text + "' is already taken");
            } else {
                song_.aliases[t[i].text] = n;
                ins.alias = t[i].text;
            }
        } else {
            fail(line_, "'" + t[i].text + "' is neither an alias nor a quoted name");
        }
    }
}

void Parser::open_track(const std::vector<Token>& t) {
    scratch_track_ = SourceTrack{};
    track_ = &scratch_track_;
    enter_block(Block::track, t.size() > 1 ? "track " + t[1].text : "track");
    int n = 0;
    if (t.size() != 2) return fail(line_, "write 'track NUMBER'");
    if (!number(t[1].text, 0, max_tracks - 1, n, "a track number")) return;
    if (song_.tracks_by_number.count(n))
        return fail(line_, "track " + std::to_string(n) + " was already defined on line " +
                               std::to_string(song_.tracks_by_number[n].line));
    track_ = &song_.tracks_by_number[n];
    track_->line = line_;
    current_ = n;
}

// The row a track line fills: the one its "NN:" names (rows may skip ahead,
// leaving the rows between empty), or the next. -1 when it has no place: a
// number that goes back (reported; taking the next row instead would make
// the next numbered row wrong as well), or a row past the 64 a track holds.
int Parser::take_row(std::vector<Token>& t, SourceTrack& track) {
    int row = static_cast<int>(track.steps.size());
    int given = 0;
    if (row_label(t[0], given)) {
        const std::string label = t[0].text.substr(0, t[0].text.size() - 1);
        t.erase(t.begin());
        if (given < row) {
            fail(line_, "row " + label + " comes after row " + two_digits(row - 1) +
                            ": rows go in order (they may skip ahead)");
            return -1;
        }
        row = given;
    }
    if (row >= max_steps) {
        if (!track.overflow_line) {
            track.overflow_line = line_;
            track.overflow_row = row;
        }
        return -1;
    }
    track.steps.resize(row + 1, Step{});
    track.lines.resize(row + 1, 0);
    track.lines[row] = line_;
    return row;
}

bool Parser::row_instrument(const std::string& text, int row, Step& step) {
    int n = 0;
    if (text == ".." || text == "--") {
    } else if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        if (!number(text, 0, 255, n, "an instrument number")) return false;
    } else if (is_identifier(text)) {
        if (track_ != &scratch_track_ && row >= 0) song_.alias_uses.push_back({text, current_, row, line_});
    } else {
        fail(line_, "'" + text + "' is not an instrument (a number, an alias or ..)");
        return false;
    }
    step.instrument = static_cast<uint8_t>(n);
    return true;
}

// A row without a place is still read, for the mistakes in it, and left out.
void Parser::track_row(std::vector<Token>& t) {
    if (is_word(t[0], "every")) return repeat_line(t);
    const int row = take_row(t, *track_);
    if (is_word(t[0], "slide")) return slide_row(t, row);
    Step step{};
    if (read_step(t, row, step) && row >= 0) track_->steps[row] = step;
}

// every N [from R]: STEP -- the step on rows R, R + N, R + 2N, ... to the
// track's end, wherever the track gives no row of its own.
void Parser::repeat_line(std::vector<Token>& t) {
    RowRepeat repeat;
    repeat.line = line_;
    const bool has_from = t.size() > 3 && is_word(t[2], "from");
    const size_t head_end = has_from ? 4 : 2;  // the token that ends with ':'
    if (t.size() <= head_end || t[head_end - 1].text.back() != ':')
        return fail(line_, "write 'every N: NOTE ...' or 'every N from ROW: NOTE ...'");
    std::string period = t[1].text, from = has_from ? t[3].text : "0";
    (has_from ? from : period).pop_back();  // the ':'
    if (!number(period, 1, max_steps, repeat.period, "a repeat's period")) return;
    if (!number(from, 0, max_steps - 1, repeat.first_row, "a repeat's first row")) return;
    t.erase(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(head_end));
    if (!read_step(t, -1, repeat.step)) return;
    if (t.size() > 1 && is_identifier(t[1].text)) repeat.alias = t[1].text;
    track_->repeats.push_back(repeat);
}

// slide NOTE ROWS: a 3xx to NOTE whose speed place_slides and the build work out.
void Parser::slide_row(const std::vector<Token>& t, int row) {
    if (t.size() != 3) return fail(line_, "write 'slide NOTE ROWS', like 'slide D-4 4': the note it reaches, and in how many rows");
    TrackSlide slide;
    slide.line = line_;
    if (!parse_note_name(t[1].text, slide.note) || slide.note == empty_step_note)
        return fail(line_, "'" + t[1].text + "' is not a note to slide to (like C-3 or F#2)");
    if (!number(t[2].text, 1, max_steps, slide.rows, "a slide's rows")) return;
    if (row < 0) return;
    slide.row = row;
    Step& step = track_->steps[row];
    step = Step{};
    step.note = static_cast<uint8_t>(slide.note);
    step.effect = static_cast<uint8_t>(TrackEffect::tone_portamento);  // its speed comes with the build
    track_->slides.push_back(slide);
}

// Each slide's rows: the note it slides from (the last one before it in its
// track), and 300 on the rows after its own, which keeps it going. Those
// rows may carry anything but a note, and must leave an effect free.
void Parser::place_slides() {
    const int rows = song_.rows.value;
    for (auto& [number, track] : song_.tracks_by_number)
        for (TrackSlide& slide : track.slides) {
            for (int r = slide.row - 1; r >= 0 && !slide.from_note; --r) slide.from_note = track.steps[r].note;
            if (!slide.from_note) {
                fail(slide.line, "a slide starts from the note before it: give the track a note on an earlier row");
                continue;
            }
            if (slide.row + slide.rows > rows) {
                fail(slide.line, "the slide lasts " + std::to_string(slide.rows) + " rows, past the track's last row (" +
                                     two_digits(rows - 1) + ")");
                continue;
            }
            if (static_cast<int>(track.steps.size()) < slide.row + slide.rows) {
                track.steps.resize(slide.row + slide.rows, Step{});
                track.lines.resize(slide.row + slide.rows, 0);
            }
            for (int r = slide.row + 1; r < slide.row + slide.rows; ++r) {
                Step& s = track.steps[r];
                const std::string on_row = "row " + two_digits(r) + ", within the slide of line " +
                                           std::to_string(slide.line) + ", ";
                if (s.note != 0) {
                    fail(track.lines[r], on_row + "gives a note: the slide would stop there; give the slide fewer rows");
                    break;
                }
                uint8_t& effect = s.effect || s.effect_param ? s.effect2 : s.effect;
                if (&effect == &s.effect2 && (s.effect2 || s.effect2_param)) {
                    fail(track.lines[r], on_row + "has no effect free for the 300 that keeps it going");
                    break;
                }
                effect = static_cast<uint8_t>(TrackEffect::tone_portamento);
                if (!track.lines[r]) track.lines[r] = slide.line;
            }
        }
}

// B:LABEL as the Bxy the engine reads: the position's two digits at face value.
void Parser::resolve_jumps() {
    for (auto& [number, track] : song_.tracks_by_number)
        for (const JumpRef& jump : track.jumps) {
            const auto label = song_.labels.find(jump.target.text);
            if (label == song_.labels.end()) {
                resolve_position(jump.target);  // says the label is unknown
                continue;
            }
            const int position = label->second;
            if (position > 99) {
                fail(jump.target.line, "B:" + jump.target.text + " would jump to position " + std::to_string(position) +
                                           ": Bxy reaches 00 to 99; for more, write 00N before Bxy");
                continue;
            }
            Step& step = track.steps[jump.row];
            (jump.second ? step.effect2_param : step.effect_param) =
                static_cast<uint8_t>((position / 10) << 4 | position % 10);
        }
}

// The fields of a row after its number; `row` -1 for a row that is not one
// place (a repeat), whose alias the caller keeps.
bool Parser::read_step(const std::vector<Token>& t, int row, Step& step) {
    step = Step{};
    if (t.empty() || t.size() > 4) return fail(line_, "a row is NOTE [INSTRUMENT [EFFECT [EFFECT]]]"), false;
    int note = 0;
    if (t[0].text != "---") {
        if (!parse_note_name(t[0].text, note)) {
            const std::string sharp = flat_as_sharp(t[0].text);
            if (!sharp.empty())
                return fail(line_, "'" + t[0].text + "' is not a note: notes are written with sharps, write " + sharp),
                       false;
            return fail(line_, "'" + t[0].text + "' is not a note (like C-3, F#2 or ---)"), false;
        }
        if (note == empty_step_note)
            return fail(line_, "note " + t[0].text + " (63) cannot be stored: that byte marks an empty step"), false;
    }
    step.note = static_cast<uint8_t>(note);
    if (t.size() > 1 && !row_instrument(t[1].text, row, step)) return false;
    for (size_t k = 2; k < t.size(); ++k) {
        uint8_t& effect = k == 2 ? step.effect : step.effect2;
        uint8_t& param = k == 2 ? step.effect_param : step.effect2_param;
        if (t[k].text.rfind("B:", 0) == 0 && is_identifier(t[k].text.substr(2))) {
            if (row < 0) return fail(line_, "a jump to a label goes on a row of its own, not in a repeat"), false;
            effect = static_cast<uint8_t>(TrackEffect::position_jump);  // its position comes with the labels
            track_->jumps.push_back({{t[k].text.substr(2), line_}, row, k == 3});
            continue;
        }
        if (!read_effect(t[k].text, effect, param))
            return fail(line_, "'" + t[k].text + "' is not an effect (three hex digits like C40, or ...)"), false;
    }
    return true;
}

// An optional "NN:" where the index must be the entry's own (program entries
// and positions do not skip). A wrong one is reported and the line still
// takes the expected place. `shift` remembers how far the source's numbers
// ran from the places after a wrong one, so that one slip gives one error
// whether the numbers after it follow the slip (an entry left out) or the
// places (a mistyped number).
void Parser::take_index(std::vector<Token>& t, int expected, int& shift, const char* what) {
    int given = 0;
    if (!row_label(t[0], given)) return;
    const std::string label = t[0].text.substr(0, t[0].text.size() - 1);
    t.erase(t.begin());
    if (given == expected || given == expected + shift) {
        shift = given - expected;
        return;
    }
    fail(line_, std::string(what) + " number " + label + " stands where " + what + " " + std::to_string(expected) +
                    " is");
    shift = given - expected;
}

// The cells of a position line. A transpose that a space parts from its
// track ("2 +5") is reported and taken with that track, so that the count of
// channels still comes out right.
bool Parser::position_cells(const std::vector<Token>& t, SourcePosition& p) {
    bool ok = true;
    int channel = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const std::string& cell = t[i].text;
        int track = 0, transpose = 0;
        if (cell[0] == '+' || cell[0] == '-') {
            if (channel == 0) {
                fail(line_, "the transpose '" + cell + "' has no track before it");
                ok = false;
                continue;
            }
            fail(line_, "a space parts track " + t[i - 1].text + " from its transpose: write " + t[i - 1].text + cell);
            ok = false;
            if (channel <= max_voices && number(cell, -128, 127, transpose, "a transpose"))
                p.position.transpose[channel - 1] = static_cast<int8_t>(transpose);
            continue;
        }
        const size_t sign = cell.find_first_of("+-");
        const bool read = number(cell.substr(0, sign), 0, max_tracks - 1, track, "a track number") &&
                          (sign == std::string::npos || number(cell.substr(sign), -128, 127, transpose, "a transpose"));
        ok = ok && read;
        if (channel < max_voices) {
            p.position.track[channel] = static_cast<uint8_t>(track);
            p.position.transpose[channel] = static_cast<int8_t>(transpose);
        }
        ++channel;
    }
    p.channels_given = channel;
    return ok;
}

void Parser::position_line(std::vector<Token>& t) {
    const int index = static_cast<int>(song_.positions.size());
    const std::string& first = t[0].text;
    if (!t[0].quoted && first.size() > 1 && first.back() == ':' && is_identifier(first.substr(0, first.size() - 1))) {
        const std::string label = first.substr(0, first.size() - 1);
        if (song_.labels.count(label)) fail(line_, "the label '" + label + "' is already taken");
        else song_.labels[label] = index;
        t.erase(t.begin());
    } else if (!t[0].quoted && is_identifier(first) && !is_word(t[0], "end")) {
        // A label without its colon: taken as a label, so the cells after it still count.
        fail(line_, "write the label with a colon: '" + first + ":'");
        if (!song_.labels.count(first)) song_.labels[first] = index;
        t.erase(t.begin());
    } else {
        take_index(t, index, position_shift_, "position");
    }
    if (index >= max_positions) {
        if (!too_many_positions_) fail(line_, joined("a tune holds at most ", std::to_string(max_positions), " positions"));
        too_many_positions_ = true;
        return;
    }
    SourcePosition p;
    p.line = line_;
    if (t.empty()) {
        fail(line_, "a position needs a track for each channel");
        p.channels_given = -1;
    } else {
        position_cells(t, p);
    }
    song_.positions.push_back(p);
}

// Position lines that all name the same wrong number of tracks are one
// mistake, in 'channels' (or its absence): one error says so.
void Parser::check_channel_counts() {
    const int channels = song_.channels.value;
    std::vector<const SourcePosition*> wrong;
    int counted = 0;
    for (const SourcePosition& p : song_.positions) {
        if (p.channels_given < 0) continue;
        ++counted;
        if (p.channels_given != channels) wrong.push_back(&p);
    }
    if (wrong.empty()) return;
    const int given = wrong[0]->channels_given;
    bool same = static_cast<int>(wrong.size()) == counted;
    for (const SourcePosition* p : wrong) same = same && p->channels_given == given;
    std::string hint;
    if (given >= min_voices && given <= max_voices)
        hint = song_.channels.line ? " ('channels' is on line " + std::to_string(song_.channels.line) + ")"
                                   : " (write 'channels " + std::to_string(given) + "')";
    if (same && wrong.size() > 1) {
        fail(wrong[0]->line, "every position names " + std::to_string(given) + " tracks, but the tune has " +
                                 std::to_string(channels) + " channels" + hint);
        return;
    }
    for (const SourcePosition* p : wrong)
        fail(p->line, "this position names " + std::to_string(p->channels_given) + " tracks for " +
                          std::to_string(channels) + " channels" + (same ? hint : ""));
}

// A track longer than 'rows' is reported at its first row past the end.
void Parser::check_track_lengths() {
    const int rows = song_.rows.value;
    if (song_.rows.line && too_short_rows()) return;
    for (const auto& [number, track] : song_.tracks_by_number) {
        const std::string name = "track " + std::to_string(number);
        int extra = -1;
        for (int r = rows; r < static_cast<int>(track.steps.size()) && extra < 0; ++r)
            if (track.lines[r]) extra = r;
        if (extra >= 0)
            fail(track.lines[extra], name + " has a row " + two_digits(extra) + " past its end: the tracks have " +
                                         std::to_string(rows) + " rows" +
                                         (rows > 0 ? " (00 to " + two_digits(rows - 1) + ")" : ""));
        else if (track.overflow_line)
            fail(track.overflow_line, joined(name, " has a row ", std::to_string(track.overflow_row),
                                             " past its end: a track holds at most ", std::to_string(max_steps),
                                             " rows"));
    }
}

// When 'rows' is given and more than one track is written past it, the
// mistake is most likely the one 'rows' line: one error there, naming the
// longest track.
bool Parser::too_short_rows() {
    const int rows = song_.rows.value;
    int longest = 0, longest_track = 0, longest_line = 0, tracks = 0;
    for (const auto& [number, track] : song_.tracks_by_number) {
        int last = -1;
        for (int r = static_cast<int>(track.steps.size()) - 1; r >= 0 && last < 0; --r)
            if (track.lines[r]) last = r;
        if (last < rows) continue;
        ++tracks;
        if (last + 1 > longest) {
            longest = last + 1;
            longest_track = number;
            longest_line = track.lines[last];
        }
    }
    if (tracks < 2) return false;  // one track past the end: its row is the likelier slip
    fail(song_.rows.line, joined("'rows ", std::to_string(rows), "' is shorter than ", std::to_string(tracks),
                                 tracks == 1 ? " track" : " tracks", " written here (track ",
                                 std::to_string(longest_track), " reaches row ", two_digits(longest - 1),
                                 " on line ", std::to_string(longest_line), "): write 'rows ",
                                 std::to_string(longest), "' or shorten the tracks"));
    return true;
}

// Repeats fill the rows their track leaves empty, up to 'rows'.
void Parser::fill_repeats() {
    const int rows = song_.rows.value;
    for (auto& [number, track] : song_.tracks_by_number)
        for (RowRepeat& repeat : track.repeats) {
            if (!repeat.alias.empty()) {
                const auto found = song_.aliases.find(repeat.alias);
                if (found == song_.aliases.end()) {
                    std::vector<std::string> known;
                    for (const auto& [alias, n] : song_.aliases) known.push_back(alias);
                    fail(repeat.line, "unknown instrument '" + repeat.alias + "'" + did_you_mean(repeat.alias, known));
                    continue;
                }
                repeat.step.instrument = static_cast<uint8_t>(found->second);
            }
            for (int r = repeat.first_row; r < rows; r += repeat.period) {
                if (r >= static_cast<int>(track.steps.size())) {
                    track.steps.resize(r + 1, Step{});
                    track.lines.resize(r + 1, 0);
                }
                if (track.lines[r]) continue;  // a row of its own, or an earlier repeat's
                track.steps[r] = repeat.step;
                track.lines[r] = repeat.line;
            }
        }
}

void Parser::resolve_aliases() {
    std::vector<std::string> known;
    for (const auto& [alias, number] : song_.aliases) known.push_back(alias);
    std::set<std::string> reported;  // each unknown name once, at its first use
    for (const AliasUse& use : song_.alias_uses) {
        const auto found = song_.aliases.find(use.alias);
        if (found != song_.aliases.end())
            song_.tracks_by_number[use.track].steps[use.row].instrument = static_cast<uint8_t>(found->second);
        else if (!reported.insert(use.alias).second)
            continue;
        else if (uint8_t effect = 0, param = 0; read_effect(use.alias, effect, param))
            fail(use.line, "'" + use.alias + "' stands where the instrument goes: write '.. " + use.alias +
                               "' for an effect without an instrument");
        else
            fail(use.line, "unknown instrument '" + use.alias + "'" + did_you_mean(use.alias, known));
    }
}

int Parser::resolve_position(const PositionRef& ref) {
    const auto label = song_.labels.find(ref.text);
    if (label != song_.labels.end()) return label->second;
    line_ = ref.line;
    if (is_identifier(ref.text)) {
        std::vector<std::string> known;
        for (const auto& [name, index] : song_.labels) known.push_back(name);
        fail(ref.line, "unknown position label '" + ref.text + "'" + did_you_mean(ref.text, known));
        return -1;
    }
    int n = 0;
    const int last = static_cast<int>(song_.positions.size()) - 1;
    if (!number(ref.text, 0, last < 0 ? 0 : last, n, "a position")) return -1;
    return n;
}

void Parser::check() {
    SourceSong& s = song_;
    if (s.positions.empty()) fail(s.last_line, "the tune has no positions");
    check_channel_counts();
    check_track_lengths();
    for (const auto& [number, track] : s.tracks_by_number)
        if (s.tracks.line && number > s.tracks.value)
            fail(track.line, "track " + std::to_string(number) + " is above 'tracks " + std::to_string(s.tracks.value) + "'");
    resolve_aliases();
    place_slides();
    resolve_jumps();
    fill_repeats();
    restart_ = resolve_position(s.restart);
    for (const SubsongRef& ref : s.subsongs) subsongs_.push_back(resolve_position(ref.start));
    if (s.subsongs.size() > 255) fail(s.subsongs[255].start.line, "a tune holds at most 255 subsongs");
}

Song* Parser::build(CompiledSource& result) {
    SourceSong& s = song_;
    const int instrument_count = s.instruments.empty() ? 0 : s.instruments.rbegin()->first;
    int track_count = s.tracks.line ? s.tracks.value : 0;
    if (!s.tracks.line && !s.tracks_by_number.empty()) track_count = s.tracks_by_number.rbegin()->first;
    TuneShape shape{static_cast<uint32_t>(s.positions.size()), static_cast<uint32_t>(instrument_count),
                    static_cast<uint32_t>(subsongs_.size()), 0};
    for (const auto& [number, ins] : s.instruments) shape.program_entries += static_cast<uint32_t>(ins.program.size());
    Song* song = allocate_song_block(shape);
    if (!song) {
        fail(0, "out of memory");
        return nullptr;
    }
    Song& t = *song;
    std::strcpy(t.name, s.name.c_str());
    t.format_version = static_cast<uint8_t>(s.version.value);
    t.version = static_cast<uint8_t>(s.version.value);
    t.channel_count = static_cast<uint16_t>(s.channels.value);
    t.position_count = static_cast<uint16_t>(s.positions.size());
    t.restart_position = static_cast<uint16_t>(restart_);
    t.speed_multiplier = static_cast<uint8_t>(s.speed.value);
    t.track_length = static_cast<uint8_t>(s.rows.value);
    t.track_count = static_cast<uint8_t>(track_count);
    t.instrument_count = static_cast<uint8_t>(instrument_count);
    t.subsong_count = static_cast<uint8_t>(subsongs_.size());
    t.mix_gain = s.gain.value * 256 / 100;
    set_stereo(t, s.stereo.value);
    for (size_t i = 0; i < subsongs_.size(); ++i) t.subsong_positions[i] = static_cast<uint16_t>(subsongs_[i]);
    for (size_t p = 0; p < s.positions.size(); ++p) t.positions[p] = s.positions[p].position;
    for (const auto& [number, track] : s.tracks_by_number)
        for (size_t r = 0; r < track.steps.size(); ++r) t.tracks[number][r] = track.steps[r];
    ProgramEntry* next_entry = first_program_entry(t, shape);
    for (auto& [number, ins] : s.instruments) {
        Instrument& target = t.instruments[number];
        target = ins.fields;
        target.program_length = static_cast<int16_t>(ins.program.size());
        target.program = next_entry;
        for (const ProgramEntry& e : ins.program) *next_entry++ = e;
    }
    // Numbers between the defined instruments stand for silent, unnamed ones.
    for (int i = 1; i <= instrument_count; ++i)
        if (!s.instruments.count(i)) t.instruments[i].program = next_entry;
    result.image_size = static_cast<uint32_t>(s.size.value);
    result.size_line = s.size.line;
    result.gain_line = s.gain.line;
    result.last_line = s.last_line;
    return song;
}

CompiledSource compile_tune_source(const std::string& text, const std::string& file_name) {
    Diagnostics diagnostics(file_name);
    Parser parser(diagnostics);
    parser.parse(text);
    parser.check();
    CompiledSource result;
    // Warnings wait for a source without errors: until then the song they
    // would look at is not the one the composer means.
    if (!diagnostics.has_errors()) {
        result.song = parser.build(result);
        if (result.song && !set_slide_speeds(parser.song(), *result.song, diagnostics)) {
            release_song(result.song);
            result.song = nullptr;
        }
        if (result.song) warn_about_source(parser.song(), *result.song, diagnostics);
    }
    result.errors = diagnostics.error_lines();
    result.warnings = diagnostics.warning_lines();
    return result;
}

}  // namespace zemplay
