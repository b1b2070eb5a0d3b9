/*
 * Turns the numbers of a tune into the words of the tune language and back, keeping no state.
 * Notes are worked out from one table of twelve semitone names; waveforms and commands are found
 * by their place in a table. Reading accepts more than printing gives, such as lower-case note
 * letters and long waveform names.
 */
#include "tunelang/notation.h"

#include <cctype>

#include "tune/vocabulary.h"

namespace zemplay {

namespace {

constexpr const char* semitone_names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr const char* waveform_words[5] = {"---", "tri", "saw", "sqr", "noi"};

}  // namespace

std::string note_name(int note) {
    if (note <= 0) return "---";
    // Note 13 gives semitone 12 % 12 = 0 and octave 12 / 12 + 1 = 2: "C-2".
    return semitone_names[(note - 1) % 12] + std::to_string((note - 1) / 12 + 1);
}

bool parse_note_name(const std::string& text, int& note) {
    // Five characters leave at most three octave digits, so the octave cannot overflow.
    if (text.size() < 3 || text.size() > 5) return false;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    const std::string head = std::string(1, letter) + text[1];
    int semitone = -1;
    for (int i = 0; i < 12; ++i)
        if (head == semitone_names[i]) semitone = i;
    if (semitone < 0) return false;
    int octave = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        octave = octave * 10 + (text[i] - '0');
    }
    // Written before the range check, so `note` may change even when the result is false.
    note = (octave - 1) * 12 + semitone + 1;
    return octave >= 1 && note <= 255;
}

std::string flat_as_sharp(const std::string& text) {
    if (text.size() < 3 || text[1] != 'b') return "";
    // "Bb4" becomes "B-4", note 48, and 47 is "A#4". "Cb1" has no note below it and gives "".
    const std::string natural = std::string(1, text[0]) + "-" + text.substr(text[2] == '-' ? 3 : 2);
    int note = 0;
    if (!parse_note_name(natural, note) || note < 2) return "";
    return note_name(note - 1);
}

const char* waveform_word(int waveform) { return waveform >= 0 && waveform <= 4 ? waveform_words[waveform] : "---"; }

int waveform_from_word(const std::string& word) {
    for (int i = 0; i <= 4; ++i)
        if (word == waveform_words[i]) return i;
    if (word == "triangle") return 1;
    if (word == "sawtooth") return 2;
    if (word == "square") return 3;
    if (word == "noise") return 4;
    return -1;
}

const char* command_word(int command) {
    return command >= 0 && command < program_command_count ? program_commands[command].word : nullptr;
}

int command_from_word(const std::string& word) {
    for (int c = 0; c < program_command_count; ++c)
        if (program_commands[c].word && word == program_commands[c].word) return c;
    return -1;
}

}  // namespace zemplay
