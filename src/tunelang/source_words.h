// The words of a source line: splitting a line, and reading numbers, names
// and effects out of its words. Each reader gives "" or the one sentence
// that says what is wrong, for the parser to put on the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zemplay {

struct Token {
    std::string text;
    bool quoted = false;  // a "string", escapes already read
};

// Splits a line into words and quoted strings, dropping a ';' comment.
std::string split_words(const std::string& line, std::vector<Token>& tokens);

// Decimal with an optional sign, or hexadecimal after "0x" or "$", within
// lo..hi. `what` names the value in the sentence: "a track number".
std::string read_number(const std::string& text, int lo, int hi, int& out, const std::string& what);

// A word of letters, digits and '_' that starts with a letter or '_'.
bool is_identifier(const std::string& text);

// "NN:" with decimal digits: true and the number (capped at 10000).
bool row_label(const Token& token, int& number);

// A track effect: "..." (or "---") for none, or three hexadecimal digits.
bool read_effect(const std::string& text, uint8_t& effect, uint8_t& param);

}  // namespace zemplay
