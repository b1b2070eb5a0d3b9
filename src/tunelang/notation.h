// The words and number forms that the tune language shares between its
// parser and its printer: note names, waveforms, program commands.
#pragma once

#include <cstdint>
#include <string>

namespace zemplay {

// Note n (1..255) is named by its semitone and octave, note 1 being C-1:
// "C-1", "C#1", ... "B-5" is note 60. Octaves go on past 5 for the byte
// values above 60 (they sound like note 60).
std::string note_name(int note);
// Reads a note name; false if `text` is not one or names no note 1..255.
bool parse_note_name(const std::string& text, int& note);
// The sharp (or natural) name of a flat written like "Bb4" or "Eb-3": "A#4",
// "D#3"; "" when `text` is not a flat of a note 1..255. The language has no
// flats, so an error can say what to write instead.
std::string flat_as_sharp(const std::string& text);

// Program waveforms 1..4; "---" is 0 (keep the current one).
const char* waveform_word(int waveform);
int waveform_from_word(const std::string& word);  // -1 if unknown

// Program commands by number, and their words (program_commands in
// tune/vocabulary.h). Commands without a word (6, 10, 11, 13, 14) are
// written as their number.
const char* command_word(int command);             // null when it has none
int command_from_word(const std::string& word);    // -1 if unknown

}  // namespace zemplay
