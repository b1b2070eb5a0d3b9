// The keys of the terminal player, decoded from the bytes a terminal sends:
// single characters, and the escape sequences of the arrow keys in both the
// normal (ESC [ A) and the application cursor mode (ESC O A).
#pragma once

#include <cstddef>
#include <vector>

namespace zemplay {

enum class KeyCommand {
    pause,          // space or p
    back,           // left arrow: 10 s back
    forward,        // right arrow: 10 s forward
    back_far,       // down arrow: 60 s back
    forward_far,    // up arrow: 60 s forward
    next_tune,      // > (or ., the same key without shift)
    previous_tune,  // < (or ,)
    next_subsong,   // ]
    previous_subsong,  // [
    volume_up,      // + (or =, the same key without shift)
    volume_down,    // - (or _)
    mute,           // m: all the sound
    voice_mute,     // 1..9, 0: mutes or unmutes voice 1..10 of the bank (Key::voice)
    voice_bank,     // Tab: the digit keys switch between voices 1..10 and 11..16
    solo,           // s: the next digit key solos its voice instead
    unmute_all,     // u
    next_view,      // v: line, voices, pattern, line ...
    columns_left,   // {: the pattern view shows the voices one to the left
    columns_right,  // }
    help,           // h or ?
    quit,           // q or Esc
};

// A key pressed: the command and, for voice_mute, the digit's voice 1..10.
struct Key {
    KeyCommand command;
    int voice = 0;
    Key(KeyCommand c, int v = 0) : command(c), voice(v) {}  // NOLINT: a command alone is a key
    bool operator==(const Key&) const = default;
};

// Turns bytes into keys. A sequence may arrive cut across reads, so an ESC
// at the end of what has come is kept until more bytes come or the reader
// says that nothing followed (then it is the Esc key). Bytes of no key are
// skipped, and so are escape sequences of other keys (function keys, Home).
class KeyDecoder {
public:
    void feed(const char* bytes, size_t count, std::vector<Key>& keys);
    // Nothing came for a while: an ESC still pending is the Esc key.
    void flush(std::vector<Key>& keys);
    // True while an escape sequence is incomplete.
    bool pending() const { return state_ != State::ground; }

private:
    enum class State {
        ground,        // between keys
        escape,        // after ESC
        sequence,      // after ESC [ or ESC O, before the final byte
    };
    void take(unsigned char byte, std::vector<Key>& keys);
    State state_ = State::ground;
};

// The lines of help the player shows for 'h' or '?'.
const char* key_help_line();
const char* view_key_help_line();

}  // namespace zemplay
