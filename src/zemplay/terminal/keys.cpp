#include "zemplay/terminal/keys.h"

namespace zemplay {

namespace {

constexpr unsigned char escape = 0x1B;

bool single_key(unsigned char byte, KeyCommand& key) {
    switch (byte) {
    case ' ': case 'p': case 'P': key = KeyCommand::pause; return true;
    case '>': case '.': key = KeyCommand::next_tune; return true;
    case '<': case ',': key = KeyCommand::previous_tune; return true;
    case ']': key = KeyCommand::next_subsong; return true;
    case '[': key = KeyCommand::previous_subsong; return true;
    case '+': case '=': case '0': key = KeyCommand::volume_up; return true;
    case '-': case '_': case '9': key = KeyCommand::volume_down; return true;
    case 'm': case 'M': key = KeyCommand::mute; return true;
    case 'h': case 'H': case '?': key = KeyCommand::help; return true;
    case 'q': case 'Q': key = KeyCommand::quit; return true;
    default: return false;
    }
}

// The final byte of an arrow key's sequence; modifiers (ESC [ 1 ; 5 C) do not change its meaning.
bool arrow_key(unsigned char final_byte, KeyCommand& key) {
    switch (final_byte) {
    case 'A': key = KeyCommand::forward_far; return true;  // up
    case 'B': key = KeyCommand::back_far; return true;     // down
    case 'C': key = KeyCommand::forward; return true;      // right
    case 'D': key = KeyCommand::back; return true;         // left
    default: return false;
    }
}

}  // namespace

void KeyDecoder::take(unsigned char byte, std::vector<KeyCommand>& keys) {
    KeyCommand key{};
    switch (state_) {
    case State::ground:
        if (byte == escape) state_ = State::escape;
        else if (single_key(byte, key)) keys.push_back(key);
        return;
    case State::escape:
        if (byte == '[' || byte == 'O') {
            state_ = State::sequence;
            return;
        }
        // ESC followed by another key: the Esc key, then that key.
        keys.push_back(KeyCommand::quit);
        state_ = State::ground;
        take(byte, keys);
        return;
    case State::sequence:
        // Parameter and intermediate bytes (0x20..0x3F) come before the final byte (0x40..0x7E).
        if (byte >= 0x20 && byte <= 0x3F) return;
        state_ = State::ground;
        if (arrow_key(byte, key)) keys.push_back(key);
        return;
    }
}

void KeyDecoder::feed(const char* bytes, size_t count, std::vector<KeyCommand>& keys) {
    for (size_t i = 0; i < count; ++i) take(static_cast<unsigned char>(bytes[i]), keys);
}

void KeyDecoder::flush(std::vector<KeyCommand>& keys) {
    if (state_ == State::escape) keys.push_back(KeyCommand::quit);
    state_ = State::ground;
}

const char* key_help_line() {
    return "keys: space/p pause  <- -> 10 s  down up 60 s  < > tune  [ ] subsong  9 0 or - + volume  m mute  "
           "h help  q quit";
}

}  // namespace zemplay
