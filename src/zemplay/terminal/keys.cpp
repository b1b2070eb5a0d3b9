/*
 * Turns terminal input bytes into player commands with a three-state machine. Bytes go through
 * feed to take, which looks up plain characters in one table and the final byte of an escape
 * sequence in another, and appends the keys it finds to the caller's vector. The state lives in
 * the decoder between calls, so a sequence split over two reads still decodes. A lone ESC stays
 * undecided until another byte or a call to flush settles it.
 */
#include "zemplay/terminal/keys.h"

namespace zemplay {

namespace {

constexpr unsigned char escape = 0x1B;

bool single_key(unsigned char byte, Key& key) {
    // The digit is the voice number, so '7' gives voice 7; '0' stands for voice 10 in the switch
    // below.
    if (byte >= '1' && byte <= '9') return key = Key(KeyCommand::voice_mute, byte - '0'), true;
    switch (byte) {
    case '0': key = Key(KeyCommand::voice_mute, 10); return true;
    case '\t': key = KeyCommand::voice_bank; return true;
    case 's': case 'S': key = KeyCommand::solo; return true;
    case 'u': case 'U': key = KeyCommand::unmute_all; return true;
    case 'v': case 'V': key = KeyCommand::next_view; return true;
    case '{': key = KeyCommand::columns_left; return true;
    case '}': key = KeyCommand::columns_right; return true;
    case ' ': case 'p': case 'P': key = KeyCommand::pause; return true;
    case '>': case '.': key = KeyCommand::next_tune; return true;
    case '<': case ',': key = KeyCommand::previous_tune; return true;
    case ']': key = KeyCommand::next_subsong; return true;
    case '[': key = KeyCommand::previous_subsong; return true;
    case '+': case '=': key = KeyCommand::volume_up; return true;
    case '-': case '_': key = KeyCommand::volume_down; return true;
    case 'm': case 'M': key = KeyCommand::mute; return true;
    case 'h': case 'H': case '?': key = KeyCommand::help; return true;
    case 'q': case 'Q': key = KeyCommand::quit; return true;
    default: return false;
    }
}

// The final byte of an arrow key's sequence; modifiers (ESC [ 1 ; 5 C) do not change its meaning.
bool arrow_key(unsigned char final_byte, Key& key) {
    switch (final_byte) {
    case 'A': key = KeyCommand::forward_far; return true;  // up
    case 'B': key = KeyCommand::back_far; return true;     // down
    case 'C': key = KeyCommand::forward; return true;      // right
    case 'D': key = KeyCommand::back; return true;         // left
    default: return false;
    }
}

}  // namespace

void KeyDecoder::take(unsigned char byte, std::vector<Key>& keys) {
    // Key has no default constructor; this start value is pushed only after a lookup has returned
    // true and overwritten it.
    Key key(KeyCommand::quit);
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
        // Back to ground before the recursive call, or the same byte would land in this case again
        // without end. With ESC ESC, the first gives quit and the second is left pending.
        state_ = State::ground;
        take(byte, keys);
        return;
    case State::sequence:
        // Parameter and intermediate bytes (0x20..0x3F) come before the final byte (0x40..0x7E).
        if (byte >= 0x20 && byte <= 0x3F) return;
        // An unknown sequence ends here with its final byte consumed, so the H of ESC [ H does not
        // act as the help key.
        state_ = State::ground;
        if (arrow_key(byte, key)) keys.push_back(key);
        return;
    }
}

void KeyDecoder::feed(const char* bytes, size_t count, std::vector<Key>& keys) {
    for (size_t i = 0; i < count; ++i) take(static_cast<unsigned char>(bytes[i]), keys);
}

void KeyDecoder::flush(std::vector<Key>& keys) {
    // Only a bare ESC becomes a key; a sequence cut after ESC [ is dropped silently.
    if (state_ == State::escape) keys.push_back(KeyCommand::quit);
    state_ = State::ground;
}

const char* key_help_line() {
    return "keys: space/p pause  <- -> 10 s  down up 60 s  < > tune  [ ] subsong  - + volume  m mute  "
           "h help  q quit";
}

const char* view_key_help_line() {
    return "voices: 1-9 0 mute  Tab voices 11-16  s then 1-0 solo  u unmute all  v view  { } pattern columns";
}

}  // namespace zemplay
