#include "app/keys.h"

namespace zemplay {

namespace {

constexpr unsigned char escape = 0x1B;

bool single_key(unsigned char byte, Key& key) {
    switch (byte) {
    case ' ': key = Key::pause; return true;
    case 'n': case 'N': key = Key::next_subsong; return true;
    case 'p': case 'P': key = Key::previous_subsong; return true;
    case '+': case '=': key = Key::volume_up; return true;
    case '-': case '_': key = Key::volume_down; return true;
    case 'h': case 'H': case '?': key = Key::help; return true;
    case 'q': case 'Q': key = Key::quit; return true;
    default: return false;
    }
}

// The final byte of an arrow key's sequence; modifiers (ESC [ 1 ; 5 C) do not change its meaning.
bool arrow_key(unsigned char final_byte, Key& key) {
    switch (final_byte) {
    case 'A': key = Key::forward_far; return true;  // up
    case 'B': key = Key::back_far; return true;     // down
    case 'C': key = Key::forward; return true;      // right
    case 'D': key = Key::back; return true;         // left
    default: return false;
    }
}

}  // namespace

void KeyDecoder::take(unsigned char byte, std::vector<Key>& keys) {
    Key key{};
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
        keys.push_back(Key::quit);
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

void KeyDecoder::feed(const char* bytes, size_t count, std::vector<Key>& keys) {
    for (size_t i = 0; i < count; ++i) take(static_cast<unsigned char>(bytes[i]), keys);
}

void KeyDecoder::flush(std::vector<Key>& keys) {
    if (state_ == State::escape) keys.push_back(Key::quit);
    state_ = State::ground;
}

const char* key_help_line() {
    return "keys: space pause  <- -> 10 s  down up 60 s  n p subsong  + - volume  h help  q quit";
}

}  // namespace zemplay
