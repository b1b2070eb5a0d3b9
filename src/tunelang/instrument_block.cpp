// The lines of an instrument block: its settings and its program entries.
#include <algorithm>
#include <cctype>

#include "tunelang/notation.h"
#include "tunelang/parser.h"
#include "tunelang/suggest.h"

namespace zemplay {

namespace {

constexpr int max_program_entries = 255;

const std::vector<std::string> setting_words = {"volume", "wave", "envelope", "filter", "square", "vibrato",
                                                "hardcut", "program_speed"};
// The program command words of the vocabulary, with "pvol" and "cvol" (the
// volume command's other bands) after "vol".
std::vector<std::string> all_command_words() {
    // A command without a word has a null pointer in the table, which must be skipped before a
    // string is made from it. These words only feed the suggestions for a mistyped command.
    std::vector<std::string> words;
    for (const CommandWord& c : program_commands) {
        if (!c.word) continue;
        words.push_back(c.word);
        if (words.back() == "vol") words.insert(words.end(), {"pvol", "cvol"});
    }
    return words;
}
const std::vector<std::string> command_words = all_command_words();
const std::vector<std::string> waveform_words = {"tri", "saw", "sqr", "noi", "triangle", "sawtooth", "square", "noise"};

// Digits only: a sign or an empty word makes it false, so "-1" is reported as an unknown command
// and not as a number out of range.
bool is_number_word(const std::string& word) {
    bool numeric = !word.empty();
    for (char c : word) numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
    return numeric;
}

}  // namespace

// Called by read_line with at least one token and none quoted. `instrument_` may be the scratch
// record of a wrong header; its lines are checked the same way, so mistakes in them still show.
void Parser::instrument_line(std::vector<Token>& t) {
    SourceInstrument& ins = *instrument_;
    Instrument& f = ins.fields;
    const std::string key = t[0].text;
    // The first word alone decides between entry and setting: an index label ends in ':', and the
    // other three forms are program notes. No setting word may therefore look like one of these.
    const bool entry = key.back() == ':' || key == "--" || key[0] == '+' || key[0] == '=';
    if (entry) return program_entry(t);
    // Seven places for the envelope, the setting with the most values. numbers() reads as many
    // limits as the count it is given, so the arrays of three below go only with a count of 3.
    int v[7] = {};
    static const int zeros[7] = {0, 0, 0, 0, 0, 0, 0};
    static const int bytes[7] = {255, 255, 255, 255, 255, 255, 255};
    if (key == "volume") {
        if (numbers(t, 1, zeros, bytes, v, "volume")) f.volume = static_cast<uint8_t>(v[0]);
    } else if (key == "wave") {
        // Kept before the value is checked, so the line is known even when its value is refused.
        ins.wave_line = line_;
        if (!numbers(t, 1, zeros, bytes, v, "wave length")) return;
        // The field holds the power of two, not the length: 'wave 32' matches 4 << 3 and stores 3.
        for (int n = 0; n <= 5; ++n)
            if (v[0] == 4 << n) return void(f.wave_length = static_cast<uint8_t>(n));
        fail(line_, "wave length must be 4, 8, 16, 32, 64 or 128 samples, not " + t[1].text);
    } else if (key == "envelope") {
        ins.envelope_line = line_;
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
        // Written either way, so a hardcut line without 'release' clears what an earlier one set.
        f.hard_cut_release = release ? 1 : 0;
    } else if (key == "program_speed") {
        if (numbers(t, 1, zeros, bytes, v, "program speed")) f.program_speed = static_cast<int16_t>(v[0]);
    } else {
        fail(line_, "unknown instrument setting '" + key + "'" + did_you_mean(key, setting_words));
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
    // The table has no entry for these two words. Both become the volume command, while `word` is
    // kept to choose the band for the parameter further down.
    if (word == "pvol" || word == "cvol") c = static_cast<int>(ProgramCommand::volume);
    if (c < 0) {
        if (std::find(setting_words.begin(), setting_words.end(), word) != setting_words.end())
            return fail(line_, "'" + word + "' is an instrument setting, not a program command: write it on a line "
                                            "of its own before the program"), false;
        // Digits reach the commands that have no word. A command with a word may be given by
        // number too, and its parameter is then read by the same rules, except for the bands of
        // pvol and cvol, which go by the word.
        if (!is_number_word(word))
            return fail(line_, "unknown program command '" + word + "'" + did_you_mean(word, command_words)), false;
        if (!number(word, 0, program_command_count - 1, c, "a command number")) return false;
    }
    if (i >= t.size()) return fail(line_, "the command '" + word + "' needs a parameter"), false;
    const std::string arg = t[i++].text;
    const auto which = static_cast<ProgramCommand>(c);
    if (which == ProgramCommand::ring_triangle || which == ProgramCommand::ring_sawtooth) {
        int note = 0;
        if (arg == "off") p = 0;
        else if (arg[0] == '=' && parse_note_name(arg.substr(1), note) && note <= highest_note) p = note;
        else if (arg[0] == '+') {
            // The offset is checked against the width of the band and then moved into it, so "+0"
            // becomes the band's lowest value.
            if (!number(arg.substr(1), 0, ring_offset_band.high - ring_offset_band.low, p, "a ring note offset"))
                return false;
            p += ring_offset_band.low;
        } else if (!number(arg, 0, 255, p, "a ring parameter")) return false;
    } else if (word == "pvol" || word == "cvol") {
        if (!number(arg, 0, max_volume, p, "a volume")) return false;
        // The composer counts from 0 in either band: 'pvol 0' stores the low end of the program
        // band, 'cvol 0' that of the channel band. Plain 'vol' takes the raw byte.
        p += word == "pvol" ? program_volume_band.low : channel_volume_band.low;
    } else if (which == ProgramCommand::pan) {
        if (!number(arg, -128, 255, p, "a pan")) return false;
        // Negative pans are kept as their two's complement byte: -1 becomes 255 and -128 becomes
        // 128, so -1 and 255 mean the same.
        p &= 255;
    } else if (!number(arg, 0, 255, p, "a command parameter")) {
        return false;
    }
    command = static_cast<uint8_t>(c);
    param = static_cast<uint8_t>(p);
    return true;
}

// "--" keeps the note, "=--" keeps it fixed, "=C-4" a fixed note, "+N" N semitones up.
bool Parser::program_note(const std::string& note, ProgramEntry& e) {
    int n = 0;
    if (note == "--") return true;
    if (note == "=--") {
        e.fixed = 1;
        return true;
    }
    // "=D-6" is note 63, the highest accepted; "=D#6" would be 64 and ends in the error below.
    if (note[0] == '=' && parse_note_name(note.substr(1), n) && n <= 63) {
        e.fixed = 1;
        e.note = static_cast<uint8_t>(n);
        return true;
    }
    if (note[0] == '+') {
        if (!number(note.substr(1), 0, 62, n, "a program note offset")) return false;
        // Stored one higher because 0 already means "keep the note": "+0" is stored as 1 and "+62"
        // as 63.
        e.note = static_cast<uint8_t>(n + 1);
        return true;
    }
    fail(line_, "'" + note + "' is not a program note (--, +N or =NOTE)");
    return false;
}

void Parser::program_entry(std::vector<Token>& t) {
    SourceInstrument& ins = *instrument_;
    const int index = static_cast<int>(ins.program.size());
    // Removes an index label, so that t[0] is the note from here on. A line with nothing but a
    // label leaves `t` empty, which the size check below catches.
    take_index(t, index, ins.index_shift, "entry");
    if (index >= max_program_entries) {
        // Reported once for each instrument; further entries are dropped without a word.
        if (!ins.program_overflowed) fail(line_, "a program holds at most 255 entries");
        ins.program_overflowed = true;
        return;
    }
    // The entry takes its place even when it is wrong, so the next keep their numbers.
    ins.program.push_back(ProgramEntry{});
    // Runs parallel to `program`, so both must grow together.
    ins.entry_lines.push_back(line_);
    if (t.size() < 2) return fail(line_, "a program entry needs a note and a waveform");
    // Filled apart and stored only at the end, so a line that fails halfway leaves a blank entry,
    // not half of one.
    ProgramEntry e{};
    if (!program_note(t[0].text, e)) return;
    const int wave = waveform_from_word(t[1].text);
    if (wave < 0)
        return fail(line_, "unknown waveform '" + t[1].text + "' (---, tri, saw, sqr or noi)" +
                               did_you_mean(t[1].text, waveform_words));
    e.waveform = static_cast<uint8_t>(wave);
    size_t i = 2;
    if (!program_command(t, i, e.command[0], e.param[0])) return;
    if (!program_command(t, i, e.command[1], e.param[1])) return;
    if (i < t.size()) return fail(line_, "a program entry has two commands at most; '" + t[i].text + "' is extra");
    ins.program.back() = e;
}

}  // namespace zemplay
