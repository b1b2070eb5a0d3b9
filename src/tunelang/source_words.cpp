/*
 * Cuts a source line into tokens and reads single words as numbers, row labels or effects.
 * split_words passes the text after an opening quote to read_string, which moves the shared index
 * past the string. The functions that return a string give an empty one on success and a sentence
 * on failure, while the bool ones just refuse. Characters go to the ctype calls as unsigned char,
 * since a negative char is undefined behaviour there.
 */
#include "tunelang/source_words.h"

#include <cctype>

namespace zemplay {

namespace {

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The caller has checked c with is_hex_digit; 'b' becomes 'B' - 'A' + 10 = 11.
int hex_value(char c) { return is_digit(c) ? c - '0' : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10; }

// Reads a quoted string from just after its opening quote; `i` ends past the closing one.
std::string read_string(const std::string& line, size_t& i, std::string& out) {
    for (;;) {
        if (i >= line.size()) return "a string has no closing quote";
        char d = line[i++];
        if (d == '"') return "";
        if (d == '\\' && i < line.size()) {
            const char e = line[i++];
            // Both digits must be present: \x4 just before the closing quote ends as an unknown
            // escape. \x41 gives 4 * 16 + 1 = 65.
            if (e == 'x' && i + 2 <= line.size() && is_hex_digit(line[i]) && is_hex_digit(line[i + 1])) {
                d = static_cast<char>(hex_value(line[i]) * 16 + hex_value(line[i + 1]));
                i += 2;
                if (d == 0) return "a name cannot hold the byte 0";
            } else if (e == '"' || e == '\\') {
                d = e;
            } else {
                return std::string("unknown escape '\\") + e + "' in a string";
            }
        }
        out += d;
    }
}

}  // namespace

std::string split_words(const std::string& line, std::vector<Token>& tokens) {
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
        // A quote opens a string only where a token starts; inside a word, as in ab"c, it is an
        // ordinary character.
        if (c == '"') {
            token.quoted = true;
            ++i;
            const std::string problem = read_string(line, i, token.text);
            if (!problem.empty()) return problem;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != ';')
                token.text += line[i++];
        }
        tokens.push_back(token);
    }
    return "";
}

std::string read_number(const std::string& text, int lo, int hi, int& out, const std::string& what) {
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
        if (!(base == 16 ? is_hex_digit(c) : is_digit(c))) break;
        value = value * base + (base == 16 ? hex_value(c) : c - '0');
        // Stops long before value can overflow. i then stays short of the end, so the test below
        // refuses the text.
        if (value > 1000000) break;
    }
    if (i == first || i != text.size()) return what + ": '" + text + "' is not a number";
    if (negative) value = -value;
    if (value < lo || value > hi)
        return what + " must be " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " + text;
    // Written only on success, so a refused text leaves the caller's value as it was.
    out = static_cast<int>(value);
    return "";
}

bool is_identifier(const std::string& text) {
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

bool row_label(const Token& token, int& number) {
    const std::string& text = token.text;
    if (token.quoted || text.size() < 2 || text.back() != ':') return false;
    number = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (!is_digit(text[i])) return false;
        // Digits after the fifth significant one are dropped: 123456: gives 12345, and int cannot
        // overflow.
        number = number < 10000 ? number * 10 + (text[i] - '0') : number;
    }
    return true;
}

bool read_effect(const std::string& text, uint8_t& effect, uint8_t& param) {
    if (text == "..." || text == "---") {
        effect = param = 0;
        return true;
    }
    if (text.size() != 3 || !is_hex_digit(text[0]) || !is_hex_digit(text[1]) || !is_hex_digit(text[2])) return false;
    effect = static_cast<uint8_t>(hex_value(text[0]));
    // A0F gives effect 10 and param 0 * 16 + 15 = 15.
    param = static_cast<uint8_t>(hex_value(text[1]) * 16 + hex_value(text[2]));
    return true;
}

}  // namespace zemplay
