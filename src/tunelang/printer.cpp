// Song to source text: the decompiler's half of the tune language.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tune/tune_writer.h"
#include "tunelang/joined.h"
#include "tunelang/notation.h"
#include "tunelang/song_flow.h"
#include "tunelang/tune_source.h"

namespace zemplay {

namespace {

std::string format(const char* fmt, int a, int b = 0, int c = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, a, b, c);
    return buffer;
}

std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') out += std::string("\\") + static_cast<char>(c);
        else if (c < 32 || c > 126) out += format("\\x%02X", c);
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string padded(std::string s, size_t width) {
    if (s.size() < width) s.resize(width, ' ');
    return s;
}

// A line without the empty fields at its end ("..." effects, ".." for no
// instrument): they say nothing a reader must see.
std::string without_trailing(std::string line, const std::string& empty_field) {
    for (;;) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        const size_t start = line.rfind(' ');
        if (start == std::string::npos || line.compare(start + 1, std::string::npos, empty_field) != 0) return line;
        line.resize(start);
    }
}

bool step_has_content(const Step& x);
bool track_has_steps(const Song& song, int track);

int highest_track_printed(const Song& song) {
    for (int t = song.track_count; t > 0; --t)
        if (track_has_steps(song, t)) return t;
    return 0;
}

// A position jump Bxy goes to position 10y + x, unless an effect 00N gives
// hundreds: with none anywhere in the song, each Bxy of decimal digits names
// one position, and may name it by a label.
bool jumps_at_face_value(const Song& song) {
    for (int t = 0; t <= song.track_count; ++t)
        for (int s = 0; s < song.track_length; ++s) {
            const Step& x = song.tracks[t][s];
            if ((x.effect == 0 && x.effect_param != 0) || (x.effect2 == 0 && x.effect2_param != 0)) return false;
        }
    return true;
}

// The position a Bxy names by label, or -1.
int jump_target(const Song& song, int effect, int param, bool face_value) {
    if (!face_value || effect != static_cast<int>(TrackEffect::position_jump)) return -1;
    const int tens = param >> 4, ones = param & 15;
    if (tens > 9 || ones > 9 || 10 * tens + ones >= song.position_count) return -1;
    return 10 * tens + ones;
}

// Labels for the positions the source names, so that a position inserted
// before them moves nothing they point at: subsong_N where subsong N starts,
// then target_1, target_2, ... in order for the restart position (past 0)
// and the positions jumps go to. Empty for a position without one.
std::vector<std::string> position_labels(const Song& song) {
    std::vector<std::string> labels(song.position_count);
    for (int i = song.subsong_count - 1; i >= 0; --i)  // the first subsong's name where two start together
        labels[song.subsong_positions[i]] = format("subsong_%d", i + 1);
    std::vector<bool> named(song.position_count, false);
    if (song.restart_position != 0 && song.restart_position < song.position_count) named[song.restart_position] = true;
    const bool face_value = jumps_at_face_value(song);
    for (int t = 0; t <= song.track_count; ++t)
        for (int s = 0; s < song.track_length; ++s) {
            const Step& x = song.tracks[t][s];
            for (const int p : {jump_target(song, x.effect, x.effect_param, face_value),
                                jump_target(song, x.effect2, x.effect2_param, face_value)})
                if (p >= 0) named[p] = true;
        }
    int next = 1;
    for (int p = 0; p < song.position_count; ++p)
        if (named[p] && labels[p].empty()) labels[p] = format("target_%d", next++);
    return labels;
}

std::string position_name(const std::vector<std::string>& labels, int position) {
    return position < static_cast<int>(labels.size()) && !labels[position].empty() ? labels[position]
                                                                                  : std::to_string(position);
}

void print_header(const Song& song, const std::vector<std::string>& labels, uint32_t image_size, std::string& out) {
    out += "name " + quoted(song.name) + "\n";
    out += format("version %d\n", song.version);
    out += format("channels %d\n", song.channel_count);
    out += padded(format("speed %d", song.speed_multiplier), 16) + "; frames per 1/50 s\n";
    out += padded(format("rows %d", song.track_length), 16) + "; steps per track\n";
    // Without the line the highest track defined is the highest the image
    // holds, and new tracks above it can be added.
    if (song.track_count != highest_track_printed(song))
        out += padded(format("tracks %d", song.track_count), 16) + "; highest track number\n";
    out += padded(format("gain %d", gain_percent_for(song.mix_gain)), 16) + "; percent of full level\n";
    out += format("stereo %d\n", song.stereo_mode);
    out += joined("restart ", position_name(labels, song.restart_position), "\n");
    // A subsong that another song runs into is marked as meant, so that the
    // print compiles without a warning about what the image already is.
    std::vector<bool> inside(song.subsong_count + 1, false);
    for (const RunInto& run : subsongs_run_into(song)) inside[run.subsong] = true;
    for (int i = 0; i < song.subsong_count; ++i)
        out += joined("subsong ", position_name(labels, song.subsong_positions[i]), inside[i + 1] ? " inside\n" : "\n");
    if (image_size > 0) out += format("size %d\n", static_cast<int>(image_size));
}

std::string program_note(const ProgramEntry& e) {
    if (e.note == 0) return e.fixed ? "=--" : "--";
    if (e.fixed) return joined("=", note_name(e.note));
    return joined("+", std::to_string(e.note - 1));
}

std::string ring_param(int p) {
    if (within(ring_fixed_band, p)) return joined("=", note_name(p));
    if (within(ring_offset_band, p)) return joined("+", std::to_string(p - ring_offset_band.low));
    return p == 0 ? "off" : std::to_string(p);
}

std::string program_command(int command, int param) {
    if (is_blank_command(command, param)) return "---";
    const auto which = static_cast<ProgramCommand>(command);
    if (which == ProgramCommand::volume) {
        if (within(program_volume_band, param)) return "pvol " + std::to_string(param - program_volume_band.low);
        if (within(channel_volume_band, param)) return "cvol " + std::to_string(param - channel_volume_band.low);
    }
    const char* word = command_word(command);
    const std::string name = word ? word : std::to_string(command);
    switch (which) {
    case ProgramCommand::sweep: return name + format(" 0x%02X", param);
    case ProgramCommand::pan: return name + " " + std::to_string(static_cast<int8_t>(param));
    case ProgramCommand::ring_triangle:
    case ProgramCommand::ring_sawtooth: return name + " " + ring_param(param);
    default: return name + " " + std::to_string(param);
    }
}


// Aliases the tracks name instruments by, from the first word of each name
// ("lead: square" is 'lead'), made unique with a number; "" for a name that
// gives none, whose instrument the tracks name by number.
std::vector<std::string> instrument_aliases(const Song& song) {
    std::vector<std::string> aliases(song.instrument_count + 1);
    std::set<std::string> taken;
    for (int i = 1; i <= song.instrument_count; ++i) {
        std::string word;
        for (const char* c = song.instruments[i].name; *c; ++c) {
            const unsigned char u = static_cast<unsigned char>(*c);
            if (std::isalpha(u) || (!word.empty() && (std::isdigit(u) || u == '_'))) word += static_cast<char>(std::tolower(u));
            else if (!word.empty()) break;
        }
        if (word.empty()) continue;
        std::string alias = word;
        for (int n = 2; !taken.insert(alias).second; ++n) alias = word + "_" + std::to_string(n);
        aliases[i] = alias;
    }
    return aliases;
}

void print_instrument(const Instrument& ins, int number, const std::string& alias, std::string& out) {
    out += format("\ninstrument %d ", number) + (alias.empty() ? "" : alias + " ") + quoted(ins.name) + "\n";
    out += format("  volume %d\n", ins.volume);
    out += format("  wave %d\n", 4 << ins.wave_length);
    const Envelope& e = ins.envelope;
    // attack frames and volume, decay frames and volume, sustain frames, release frames and volume
    out += format("  envelope %d %d", e.attack_frames, e.attack_volume) +
           format("  %d %d", e.decay_frames, e.decay_volume) + format("  %d", e.sustain_frames) +
           format("  %d %d\n", e.release_frames, e.release_volume);
    if (ins.filter_lower || ins.filter_upper || ins.filter_speed)
        out += format("  filter %d %d %d\n", ins.filter_lower, ins.filter_upper, ins.filter_speed);
    if (ins.square_lower || ins.square_upper || ins.square_speed)
        out += format("  square %d %d %d\n", ins.square_lower, ins.square_upper, ins.square_speed);
    if (ins.vibrato_delay || ins.vibrato_speed || ins.vibrato_depth)
        out += format("  vibrato %d %d %d\n", ins.vibrato_delay, ins.vibrato_speed, ins.vibrato_depth);
    if (ins.hard_cut_frames || ins.hard_cut_release)
        out += format("  hardcut %d", ins.hard_cut_frames) + (ins.hard_cut_release ? " release\n" : "\n");
    out += format("  program_speed %d\n", ins.program_speed);
    for (int i = 0; i < ins.program_length; ++i) {
        const ProgramEntry& p = ins.program[i];
        // Commands that are "---" at the end are left out; the waveform is not.
        const std::string first = program_command(p.command[0], p.param[0]);
        const std::string second = program_command(p.command[1], p.param[1]);
        std::string line = format("  %02d: ", i) + padded(program_note(p), 5) + waveform_word(p.waveform);
        if (second != "---") line += joined("  ", padded(first, 14), second);
        else if (first != "---") line += joined("  ", first);
        out += line + "\n";
    }
    out += "end\n";
}

std::string effect_text(int effect, int param) {
    return effect == 0 && param == 0 ? "..." : format("%X%02X", effect, param);
}

bool step_has_content(const Step& x) {
    return x.note || x.instrument || x.effect || x.effect_param || x.effect2 || x.effect2_param;
}

bool same_step(const Step& a, const Step& b) {
    return a.note == b.note && a.instrument == b.instrument && a.effect == b.effect &&
           a.effect_param == b.effect_param && a.effect2 == b.effect2 && a.effect2_param == b.effect2_param;
}

// What a row's numbers stand for: instruments by alias, jumps by label.
struct Names {
    std::vector<std::string> aliases;    // by instrument number; empty: none
    std::vector<std::string> labels;     // by position
    bool face_value = false;             // jumps_at_face_value
};

std::string effect_cell(const Song& song, const Names& names, int effect, int param) {
    const int target = jump_target(song, effect, param, names.face_value);
    return target >= 0 && !names.labels[target].empty() ? joined("B:", names.labels[target]) : effect_text(effect, param);
}

// The fields of a row after its number, without the empty ones at its end.
std::string step_text(const Song& song, const Step& step, const Names& names) {
    const std::vector<std::string>& aliases = names.aliases;
    const std::string note = note_name(step.note);
    std::string line = padded(note, note.size() < 3 ? 4 : note.size() + 1);
    if (step.instrument == 0) line += ".. ";
    else if (step.instrument < aliases.size() && !aliases[step.instrument].empty()) line += aliases[step.instrument] + " ";
    else line += format("%02d ", step.instrument);
    line += effect_cell(song, names, step.effect, step.effect_param) + " " +
            effect_cell(song, names, step.effect2, step.effect2_param);
    return without_trailing(without_trailing(line, "..."), "..");
}

struct Repeat {
    int period, first_row;
};

constexpr int fewest_repeated = 4;  // a repeat stands for at least this many rows

// The repeat that stands for the most rows: every row of it from its first
// to the track's end holds the same step, and no earlier repeat covers one
// of them (so that each 'every' line reads on its own). Period 0 when none
// does.
Repeat best_repeat(const Song& song, int track, const std::vector<bool>& covered) {
    const Step* rows = song.tracks[track];
    Repeat best{0, 0};
    int best_count = fewest_repeated - 1;
    for (int period = 1; period * fewest_repeated <= song.track_length; ++period)
        for (int first = 0; first < period; ++first) {
            const Step* step = nullptr;
            int count = 0;
            bool fits = true;
            for (int r = first; r < song.track_length && fits; r += period) {
                if (!step) step = &rows[r];
                fits = !covered[r] && step_has_content(rows[r]) && same_step(rows[r], *step);
                ++count;
            }
            if (fits && count > best_count) {
                best = {period, first};
                best_count = count;
            }
        }
    return best;
}

// Rows that repeat at a fixed period to the track's end as one 'every'
// line each, then the other rows that hold something, each with its
// number: the rows between and after them are empty.
void print_track(const Song& song, int track, const Names& names, std::string& out) {
    out += format("\ntrack %d\n", track);
    std::vector<bool> covered(song.track_length, false);
    for (Repeat repeat = best_repeat(song, track, covered); repeat.period; repeat = best_repeat(song, track, covered)) {
        for (int r = repeat.first_row; r < song.track_length; r += repeat.period) covered[r] = true;
        out += format("  every %d", repeat.period) + (repeat.first_row ? format(" from %d", repeat.first_row) : "") +
               ": " + step_text(song, song.tracks[track][repeat.first_row], names) + "\n";
    }
    for (int s = 0; s < song.track_length; ++s) {
        const Step& step = song.tracks[track][s];
        if (!covered[s] && step_has_content(step)) out += format("  %02d: ", s) + step_text(song, step, names) + "\n";
    }
    out += "end\n";
}

bool track_has_steps(const Song& song, int track) {
    for (int s = 0; s < song.track_length; ++s)
        if (step_has_content(song.tracks[track][s])) return true;
    return false;
}

void print_positions(const Song& song, const std::vector<std::string>& labels, std::string& out) {
    out += "\npositions\n";
    size_t label_width = 0;  // the labels' column, so that the tracks line up under each other
    for (const std::string& label : labels)
        if (!label.empty()) label_width = std::max(label_width, label.size() + 2);
    for (int p = 0; p < song.position_count; ++p) {
        // The index as a comment: a position inserted later renumbers nothing.
        std::string label;
        if (!labels[p].empty()) label = joined(" ", labels[p], ":");
        std::string line = joined(" ", padded(label, label_width));
        for (int c = 0; c < song.channel_count; ++c) {
            const int transpose = song.positions[p].transpose[c];
            std::string cell = std::to_string(song.positions[p].track[c]);
            if (transpose) cell += format("%+d", transpose);
            line += ' ';
            line += padded(cell, 7);
        }
        out += line + format("; %02d\n", p);
    }
    out += "end\n";
}

}  // namespace

std::string print_tune_source(const Song& song, uint32_t image_size) {
    std::string out;
    Names names{instrument_aliases(song), position_labels(song), jumps_at_face_value(song)};
    print_header(song, names.labels, image_size, out);
    for (int i = 1; i <= song.instrument_count; ++i) print_instrument(song.instruments[i], i, names.aliases[i], out);
    for (int t = 0; t <= song.track_count; ++t)
        if (track_has_steps(song, t)) print_track(song, t, names, out);
    print_positions(song, names.labels, out);
    return out;
}

}  // namespace zemplay
