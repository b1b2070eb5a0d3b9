// Tune sources of the tests' own, in the tune language.
#pragma once

#include <string>

namespace zemplay::test {

// A short loop (two positions of four rows) in which one sawtooth note,
// `note` ("C-3"), sounds without end on channel 1, started at every loop by
// `instrument` (the defined one is "tone"; any other name is an error on
// line held_note_instrument_line). Changing the note changes every block.
std::string held_note_source(const std::string& note, const std::string& instrument = "tone");
constexpr int held_note_instrument_line = 14;

}  // namespace zemplay::test
