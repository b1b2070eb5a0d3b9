// Source text to tune: the compiler's half of the tune language. The text is
// read line by line into a plain description of the song; names (instrument
// aliases, position labels) are resolved at the end, and only a source without
// errors becomes a tune.
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tune/tune_block.h"
#include "tune/tune_open.h"
#include "tunelang/notation.h"
#include "tunelang/tune_source.h"

namespace zemplay {

namespace {

constexpr int max_errors = 20;
constexpr int max_positions = 1000;
constexpr int max_instruments = 64;
constexpr int max_program_entries = 255;
constexpr int empty_step_note = 63;  // the extended image's empty-step byte

struct Token {
    std::string text;
    bool quoted = false;
};

// A reference to a position by number or by label, kept until the end.
struct PositionRef {
    std::string text;
    int line = 0;
};

struct AliasUse {
    std::string alias;
    int track = 0, row = 0, line = 0;
};

struct SourceInstrument {
    Instrument fields{};
    std::vector<ProgramEntry> program;
    int line = 0;
};

struct SourcePosition {
    Position position{};
    int channels_given = 0;
    int line = 0;
};

struct HeaderValue {
    int value;
    int line = 0;  // 0: not given
};

struct SourceSong {
    std::string name;
    HeaderValue version{0}, channels{4}, speed{1}, rows{64}, tracks{-1}, gain{100}, stereo{0}, size{0};
    bool name_given = false;
    PositionRef restart{"0", 0};
    std::vector<PositionRef> subsongs;
    std::map<int, std::vector<Step>> tracks_by_number;
    std::map<int, int> track_lines;
    std::vector<SourcePosition> positions;
    std::map<std::string, int> labels;
    std::map<int, SourceInstrument> instruments;
    std::map<std::string, int> aliases;
    std::vector<AliasUse> alias_uses;
};

enum class Block { none, instrument, track, positions };

// Messages quote words of the source: control bytes among them are shown as
// \xNN, so that every message stays one line of text (a carriage return or
// a zero byte would cut it).
std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) {
            out += c;
            continue;
        }
        static const char hex[] = "0123456789ABCDEF";
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

class Parser {
public:
    Parser(const std::string& file_name) : file_(file_name) {}

    void parse(const std::string& text);
    Song* build(CompiledSource& result);
    std::vector<std::string> errors;

private:
    void fail(int line, const std::string& what) {
        if (static_cast<int>(errors.size()) < max_errors)
            errors.push_back(file_ + ":" + std::to_string(line) + ": " + printable(what));
    }
    bool split(const std::string& line, std::vector<Token>& tokens);
    void top_level(std::vector<Token>& t);
    void header_value(const std::vector<Token>& t, HeaderValue& field, int lo, int hi);
    void instrument_line(std::vector<Token>& t);
    void program_entry(std::vector<Token>& t);
    void track_row(std::vector<Token>& t);
    void position_line(std::vector<Token>& t);
    bool number(const std::string& text, int lo, int hi, int& out, const char* what);
    bool numbers(const std::vector<Token>& t, size_t count, const int* lo, const int* hi, int* out, const char* what);
    bool row_index(std::vector<Token>& t, int expected);
    bool program_command(const std::vector<Token>& t, size_t& i, uint8_t& command, uint8_t& param);
    int resolve_position(const PositionRef& ref);
    void check_song();

    std::string file_;
    SourceSong song_;
    int line_ = 0;
    int last_line_ = 0;  // lines in the source, once parsed
    Block block_ = Block::none;
    int block_line_ = 0;
    int current_ = 0;  // number of the instrument or track being read
};

bool is_identifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int hex_value(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

// Splits a line into words and quoted strings, dropping a ';' comment.
bool Parser::split(const std::string& line, std::vector<Token>& tokens) {
    tokens.clear();
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ';') break;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        Token token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    fail(line_, "a string has no closing quote");
                    return false;
                }
                char d = line[i++];
                if (d == '"') break;
                if (d == '\\' && i < line.size()) {
                    const char e = line[i++];
                    if (e == 'x' && i + 2 <= line.size() && is_hex_digit(line[i]) && is_hex_digit(line[i + 1])) {
                        d = static_cast<char>(hex_value(line[i]) * 16 + hex_value(line[i + 1]));
                        i += 2;
                        if (d == 0) {
                            fail(line_, "a name cannot hold the byte 0");
                            return false;
                        }
                    } else if (e == '"' || e == '\\') {
                        d = e;
                    } else {
                        fail(line_, std::string("unknown escape '\\") + e + "' in a string");
                        return false;
                    }
                }
                token.text += d;
            }
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != ';')
                token.text += line[i++];
        }
        tokens.push_back(token);
    }
    return true;
}

// Decimal with an optional sign, or hexadecimal after "0x" or "$".
bool Parser::number(const std::string& text, int lo, int hi, int& out, const char* what) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (text.compare(i, 1, "$") == 0) {
        base = 16;
        i += 1;
    }
    long value = 0;
    const size_t first = i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = base == 16 ? is_hex_digit(c) : std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!digit) break;
        value = value * base + (base == 16 ? hex_value(c) : c - '0');
        if (value > 1000000) break;
    }
    if (i == first || i != text.size()) {
        fail(line_, std::string(what) + ": '" + text + "' is not a number");
        return false;
    }
    if (negative) value = -value;
    if (value < lo || value > hi) {
        fail(line_, std::string(what) + " must be " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " +
                        text);
        return false;
    }
    out = static_cast<int>(value);
    return true;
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
        ++line_;
        start = end + 1;
        if (!split(line, tokens) || tokens.empty()) continue;
        if (!tokens[0].quoted && tokens[0].text == "end" && block_ != Block::none) {
            if (tokens.size() > 1) fail(line_, "'end' takes nothing after it");
            block_ = Block::none;
            continue;
        }
        if (block_ != Block::none) {
            bool quoted = false;
            for (const Token& token : tokens) quoted = quoted || token.quoted;
            if (quoted) {
                fail(line_, "a string is out of place here");
                continue;
            }
        }
        switch (block_) {
        case Block::none: top_level(tokens); break;
        case Block::instrument: instrument_line(tokens); break;
        case Block::track: track_row(tokens); break;
        case Block::positions: position_line(tokens); break;
        }
    }
    if (block_ != Block::none) fail(block_line_, "this block has no 'end'");
    // A final line break ends the last line; it does not start another.
    last_line_ = line_ > 1 && text.back() == '\n' ? line_ - 1 : line_;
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
    } else if (key == "version") header_value(t, song_.version, 0, 1);
    else if (key == "channels") header_value(t, song_.channels, 4, max_voices);
    else if (key == "speed") header_value(t, song_.speed, 1, 4);
    else if (key == "rows") header_value(t, song_.rows, 0, max_steps);
    else if (key == "tracks") header_value(t, song_.tracks, 0, max_tracks - 1);
    else if (key == "gain") header_value(t, song_.gain, 0, 255);
    else if (key == "stereo") header_value(t, song_.stereo, 0, 4);
    else if (key == "size") header_value(t, song_.size, 0, 0xFFFFFF);
    else if (key == "restart" || key == "subsong") {
        if (t.size() != 2) return fail(line_, "'" + key + "' takes a position number or label");
        if (key == "subsong") song_.subsongs.push_back({t[1].text, line_});
        else if (song_.restart.line) fail(line_, "'restart' was already given on line " + std::to_string(song_.restart.line));
        else song_.restart = {t[1].text, line_};
    } else if (key == "instrument") {
        int n = 0;
        if (t.size() < 2 || t.size() > 4) return fail(line_, "write 'instrument NUMBER [alias] [\"name\"]'");
        if (!number(t[1].text, 1, max_instruments, n, "an instrument number")) return;
        if (song_.instruments.count(n))
            return fail(line_, "instrument " + std::to_string(n) + " was already defined on line " +
                                   std::to_string(song_.instruments[n].line));
        SourceInstrument& ins = song_.instruments[n];
        ins.line = line_;
        ins.fields.volume = 64;
        for (size_t i = 2; i < t.size(); ++i) {
            if (t[i].quoted) {
                if (t[i].text.size() > name_size - 1) fail(line_, "the instrument name is longer than 127 bytes");
                else std::strcpy(ins.fields.name, t[i].text.c_str());
            } else if (is_identifier(t[i].text)) {
                if (song_.aliases.count(t[i].text)) fail(line_, "the alias '" + t[i].text + "' is already taken");
                else song_.aliases[t[i].text] = n;
            } else {
                fail(line_, "'" + t[i].text + "' is neither an alias nor a quoted name");
            }
        }
        block_ = Block::instrument;
        block_line_ = line_;
        current_ = n;
    } else if (key == "track") {
        int n = 0;
        if (t.size() != 2) return fail(line_, "write 'track NUMBER'");
        if (!number(t[1].text, 0, max_tracks - 1, n, "a track number")) return;
        if (song_.track_lines.count(n))
            return fail(line_, "track " + std::to_string(n) + " was already defined on line " +
                                   std::to_string(song_.track_lines[n]));
        song_.track_lines[n] = line_;
        song_.tracks_by_number[n];
        block_ = Block::track;
        block_line_ = line_;
        current_ = n;
    } else if (key == "positions") {
        if (t.size() != 1) return fail(line_, "'positions' takes nothing after it");
        block_ = Block::positions;
        block_line_ = line_;
    } else {
        fail(line_, "unknown keyword '" + key + "'");
    }
}

// An optional "NN:" at the start of a row or program entry must match its place.
bool Parser::row_index(std::vector<Token>& t, int expected) {
    const std::string& first = t[0].text;
    if (t[0].quoted || first.size() < 2 || first.back() != ':') return true;
    const std::string digits = first.substr(0, first.size() - 1);
    int number = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return true;
        number = number < 10000 ? number * 10 + (c - '0') : number;
    }
    if (number != expected) {
        fail(line_, "row number " + digits + " stands where row " + std::to_string(expected) + " is");
        return false;
    }
    t.erase(t.begin());
    return true;
}

void Parser::instrument_line(std::vector<Token>& t) {
    SourceInstrument& ins = song_.instruments[current_];
    Instrument& f = ins.fields;
    const std::string key = t[0].text;
    const bool entry = !t[0].quoted && (key.back() == ':' || key == "--" || key[0] == '+' || key[0] == '=');
    if (entry) return program_entry(t);
    int v[7] = {};
    static const int zeros[7] = {0, 0, 0, 0, 0, 0, 0};
    static const int bytes[7] = {255, 255, 255, 255, 255, 255, 255};
    if (key == "volume") {
        if (numbers(t, 1, zeros, bytes, v, "volume")) f.volume = static_cast<uint8_t>(v[0]);
    } else if (key == "wave") {
        if (!numbers(t, 1, zeros, bytes, v, "wave length")) return;
        for (int n = 0; n <= 5; ++n)
            if (v[0] == 4 << n) return void(f.wave_length = static_cast<uint8_t>(n));
        fail(line_, "wave length must be 4, 8, 16, 32, 64 or 128 samples, not " + t[1].text);
    } else if (key == "envelope") {
        if (!numbers(t, 7, zeros, bytes, v, "envelope value")) return;
        f.envelope = Envelope{static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]),
                              static_cast<int16_t>(v[3]), static_cast<int16_t>(v[4]), static_cast<int16_t>(v[5]),
                              static_cast<int16_t>(v[6])};
    } else if (key == "filter") {
        static const int hi[3] = {127, 63, 63};
        if (!numbers(t, 3, zeros, hi, v, "filter value")) return;
        f.filter_lower = static_cast<uint8_t>(v[0]);
        f.filter_upper = static_cast<uint8_t>(v[1]);
        f.filter_speed = static_cast<uint8_t>(v[2]);
    } else if (key == "square") {
        if (!numbers(t, 3, zeros, bytes, v, "square value")) return;
        f.square_lower = static_cast<uint8_t>(v[0]);
        f.square_upper = static_cast<uint8_t>(v[1]);
        f.square_speed = static_cast<uint8_t>(v[2]);
    } else if (key == "vibrato") {
        static const int hi[3] = {255, 255, 15};
        if (!numbers(t, 3, zeros, hi, v, "vibrato value")) return;
        f.vibrato_delay = static_cast<uint8_t>(v[0]);
        f.vibrato_speed = static_cast<uint8_t>(v[1]);
        f.vibrato_depth = static_cast<uint8_t>(v[2]);
    } else if (key == "hardcut") {
        const bool release = t.size() == 3 && t[2].text == "release";
        if (t.size() < 2 || t.size() > 3 || (t.size() == 3 && !release))
            return fail(line_, "write 'hardcut FRAMES' or 'hardcut FRAMES release'");
        if (!number(t[1].text, 0, 7, v[0], "hard cut frames")) return;
        f.hard_cut_frames = static_cast<uint8_t>(v[0]);
        f.hard_cut_release = release ? 1 : 0;
    } else if (key == "program_speed") {
        if (numbers(t, 1, zeros, bytes, v, "program speed")) f.program_speed = static_cast<int16_t>(v[0]);
    } else {
        fail(line_, "unknown instrument setting '" + key + "'");
    }
}

// One command of a program entry: "---", or a command word or number with its parameter.
bool Parser::program_command(const std::vector<Token>& t, size_t& i, uint8_t& command, uint8_t& param) {
    command = 0;
    param = 0;
    if (i >= t.size()) return true;
    const std::string word = t[i++].text;
    if (word == "---") return true;
    int c = command_from_word(word);
    int p = 0;
    if (word == "pvol" || word == "cvol") c = command_volume;
    if (c < 0) {
        bool numeric = !word.empty();
        for (char ch : word) numeric = numeric && std::isdigit(static_cast<unsigned char>(ch));
        if (!numeric) return fail(line_, "unknown program command '" + word + "'"), false;
        if (!number(word, 0, 15, c, "a command number")) return false;
    }
    if (i >= t.size()) return fail(line_, "the command '" + word + "' needs a parameter"), false;
    const std::string arg = t[i++].text;
    if (c == command_ring_triangle || c == command_ring_sawtooth) {
        int note = 0;
        if (arg == "off") p = 0;
        else if (arg[0] == '=' && parse_note_name(arg.substr(1), note) && note <= 60) p = note;
        else if (arg[0] == '+') {
            if (!number(arg.substr(1), 0, 59, p, "a ring note offset")) return false;
            p += 129;
        } else if (!number(arg, 0, 255, p, "a ring parameter")) return false;
    } else if (word == "pvol" || word == "cvol") {
        if (!number(arg, 0, 64, p, "a volume")) return false;
        p += word == "pvol" ? 80 : 160;
    } else if (c == command_pan) {
        if (!number(arg, -128, 255, p, "a pan")) return false;
        p &= 255;
    } else if (!number(arg, 0, 255, p, "a command parameter")) {
        return false;
    }
    command = static_cast<uint8_t>(c);
    param = static_cast<uint8_t>(p);
    return true;
}

void Parser::program_entry(std::vector<Token>& t) {
    SourceInstrument& ins = song_.instruments[current_];
    if (!row_index(t, static_cast<int>(ins.program.size()))) return;
    if (static_cast<int>(ins.program.size()) >= max_program_entries)
        return fail(line_, "a program holds at most 255 entries");
    if (t.size() < 2) return fail(line_, "a program entry needs a note and a waveform");
    ProgramEntry e{};
    const std::string note = t[0].text;
    int n = 0;
    if (note == "--") {
    } else if (note == "=--") {
        e.fixed = 1;
    } else if (note[0] == '=' && parse_note_name(note.substr(1), n) && n <= 63) {
        e.fixed = 1;
        e.note = static_cast<uint8_t>(n);
    } else if (note[0] == '+' && number(note.substr(1), 0, 62, n, "a program note offset")) {
        e.note = static_cast<uint8_t>(n + 1);
    } else {
        if (note[0] != '+') fail(line_, "'" + note + "' is not a program note (--, +N or =NOTE)");
        return;
    }
    const int wave = waveform_from_word(t[1].text);
    if (wave < 0) return fail(line_, "unknown waveform '" + t[1].text + "' (---, tri, saw, sqr or noi)");
    e.waveform = static_cast<uint8_t>(wave);
    size_t i = 2;
    if (!program_command(t, i, e.command[0], e.param[0])) return;
    if (!program_command(t, i, e.command[1], e.param[1])) return;
    if (i < t.size()) return fail(line_, "a program entry has two commands at most; '" + t[i].text + "' is extra");
    ins.program.push_back(e);
}

bool parse_effect(const std::string& text, uint8_t& effect, uint8_t& param) {
    if (text == "..." || text == "---") {
        effect = param = 0;
        return true;
    }
    if (text.size() != 3 || !is_hex_digit(text[0]) || !is_hex_digit(text[1]) || !is_hex_digit(text[2])) return false;
    effect = static_cast<uint8_t>(hex_value(text[0]));
    param = static_cast<uint8_t>(hex_value(text[1]) * 16 + hex_value(text[2]));
    return true;
}

void Parser::track_row(std::vector<Token>& t) {
    std::vector<Step>& steps = song_.tracks_by_number[current_];
    const int row = static_cast<int>(steps.size());
    if (!row_index(t, row)) return;
    if (row >= max_steps) return fail(line_, "a track holds at most 64 rows");
    if (t.empty() || t.size() > 4) return fail(line_, "a row is NOTE [INSTRUMENT [EFFECT [EFFECT]]]");
    Step step{};
    steps.push_back(step);  // keeps the rows counting even when this one is wrong
    int note = 0;
    if (t[0].text != "---") {
        if (!parse_note_name(t[0].text, note)) return fail(line_, "'" + t[0].text + "' is not a note (like C-3, F#2 or ---)");
        if (note == empty_step_note) return fail(line_, "note " + t[0].text + " (63) cannot be stored: that byte marks an empty step");
    }
    step.note = static_cast<uint8_t>(note);
    if (t.size() > 1) {
        const std::string& ins = t[1].text;
        int n = 0;
        if (ins == ".." || ins == "--") {
        } else if (std::isdigit(static_cast<unsigned char>(ins[0]))) {
            if (!number(ins, 0, 255, n, "an instrument number")) return;
        } else if (is_identifier(ins)) {
            song_.alias_uses.push_back({ins, current_, row, line_});
        } else {
            return fail(line_, "'" + ins + "' is not an instrument (a number, an alias or ..)");
        }
        step.instrument = static_cast<uint8_t>(n);
    }
    for (size_t k = 2; k < t.size(); ++k) {
        uint8_t& effect = k == 2 ? step.effect : step.effect2;
        uint8_t& param = k == 2 ? step.effect_param : step.effect2_param;
        if (!parse_effect(t[k].text, effect, param))
            return fail(line_, "'" + t[k].text + "' is not an effect (three hex digits like C40, or ...)");
    }
    steps.back() = step;
}

void Parser::position_line(std::vector<Token>& t) {
    const int index = static_cast<int>(song_.positions.size());
    const std::string& first = t[0].text;
    if (!t[0].quoted && first.size() > 1 && first.back() == ':' && is_identifier(first.substr(0, first.size() - 1))) {
        const std::string label = first.substr(0, first.size() - 1);
        if (song_.labels.count(label)) fail(line_, "the label '" + label + "' is already taken");
        song_.labels[label] = index;
        t.erase(t.begin());
    } else if (!row_index(t, index)) {
        return;
    }
    if (t.empty()) return fail(line_, "a position needs a track for each channel");
    if (index >= max_positions) return fail(line_, "a tune holds at most 1000 positions");
    SourcePosition p;
    p.line = line_;
    p.channels_given = static_cast<int>(t.size());
    for (size_t c = 0; c < t.size() && c < max_voices; ++c) {
        const std::string& cell = t[c].text;
        const size_t sign = cell.find_first_of("+-");
        int track = 0, transpose = 0;
        if (!number(cell.substr(0, sign), 0, max_tracks - 1, track, "a track number")) return;
        if (sign != std::string::npos && !number(cell.substr(sign), -128, 127, transpose, "a transpose")) return;
        p.position.track[c] = static_cast<uint8_t>(track);
        p.position.transpose[c] = static_cast<int8_t>(transpose);
    }
    song_.positions.push_back(p);
}

int Parser::resolve_position(const PositionRef& ref) {
    const auto label = song_.labels.find(ref.text);
    if (label != song_.labels.end()) return label->second;
    line_ = ref.line;
    if (is_identifier(ref.text)) return fail(ref.line, "unknown position label '" + ref.text + "'"), -1;
    int n = 0;
    const int last = static_cast<int>(song_.positions.size()) - 1;
    if (!number(ref.text, 0, last < 0 ? 0 : last, n, "a position")) return -1;
    return n;
}

void Parser::check_song() {
    SourceSong& s = song_;
    if (s.positions.empty()) fail(line_, "the tune has no positions");
    for (const SourcePosition& p : s.positions)
        if (p.channels_given != s.channels.value)
            fail(p.line, "this position names " + std::to_string(p.channels_given) + " tracks for " +
                             std::to_string(s.channels.value) + " channels");
    for (const auto& [number, steps] : s.tracks_by_number) {
        if (static_cast<int>(steps.size()) > s.rows.value)
            fail(s.track_lines[number], "track " + std::to_string(number) + " has " + std::to_string(steps.size()) +
                                            " rows; the tracks have " + std::to_string(s.rows.value));
        if (s.tracks.line && number > s.tracks.value)
            fail(s.track_lines[number], "track " + std::to_string(number) + " is above 'tracks " +
                                            std::to_string(s.tracks.value) + "'");
    }
    for (const AliasUse& use : s.alias_uses) {
        const auto found = s.aliases.find(use.alias);
        if (found == s.aliases.end()) fail(use.line, "unknown instrument '" + use.alias + "'");
        else s.tracks_by_number[use.track][use.row].instrument = static_cast<uint8_t>(found->second);
    }
}

Song* Parser::build(CompiledSource& result) {
    check_song();
    SourceSong& s = song_;
    const int restart = resolve_position(s.restart);
    std::vector<int> subsongs;
    for (const PositionRef& ref : s.subsongs) subsongs.push_back(resolve_position(ref));
    if (s.subsongs.size() > 255) fail(s.subsongs[255].line, "a tune holds at most 255 subsongs");
    if (!errors.empty()) return nullptr;

    const int instrument_count = s.instruments.empty() ? 0 : s.instruments.rbegin()->first;
    int track_count = s.tracks.line ? s.tracks.value : 0;
    if (!s.tracks.line && !s.tracks_by_number.empty()) track_count = s.tracks_by_number.rbegin()->first;
    TuneShape shape{static_cast<uint32_t>(s.positions.size()), static_cast<uint32_t>(instrument_count),
                    static_cast<uint32_t>(subsongs.size()), 0};
    for (const auto& [number, ins] : s.instruments) shape.program_entries += static_cast<uint32_t>(ins.program.size());
    Song* song = allocate_song_block(shape);
    if (!song) {
        fail(last_line_, "out of memory");
        return nullptr;
    }
    Song& t = *song;
    std::strcpy(t.name, s.name.c_str());
    t.format_version = static_cast<uint8_t>(s.version.value);
    t.version = static_cast<uint8_t>(s.version.value);
    t.channel_count = static_cast<uint16_t>(s.channels.value);
    t.position_count = static_cast<uint16_t>(s.positions.size());
    t.restart_position = static_cast<uint16_t>(restart);
    t.speed_multiplier = static_cast<uint8_t>(s.speed.value);
    t.track_length = static_cast<uint8_t>(s.rows.value);
    t.track_count = static_cast<uint8_t>(track_count);
    t.instrument_count = static_cast<uint8_t>(instrument_count);
    t.subsong_count = static_cast<uint8_t>(subsongs.size());
    t.mix_gain = s.gain.value * 256 / 100;
    set_stereo(t, s.stereo.value);
    for (size_t i = 0; i < subsongs.size(); ++i) t.subsong_positions[i] = static_cast<uint16_t>(subsongs[i]);
    for (size_t p = 0; p < s.positions.size(); ++p) t.positions[p] = s.positions[p].position;
    for (const auto& [number, steps] : s.tracks_by_number)
        for (size_t r = 0; r < steps.size(); ++r) t.tracks[number][r] = steps[r];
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
    result.last_line = last_line_;
    return song;
}

}  // namespace

CompiledSource compile_tune_source(const std::string& text, const std::string& file_name) {
    Parser parser(file_name);
    parser.parse(text);
    CompiledSource result;
    result.song = parser.build(result);
    result.errors = parser.errors;
    if (!result.errors.empty() && result.song) {
        release_song(result.song);
        result.song = nullptr;
    }
    return result;
}

}  // namespace zemplay
