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
    volume_up,      // + (or =, the same key without shift) or 0
    volume_down,    // - or 9
    mute,           // m
    help,           // h or ?
    quit,           // q or Esc
};

// Turns bytes into keys. A sequence may arrive cut across reads, so an ESC
// at the end of what has come is kept until more bytes come or the reader
// says that nothing followed (then it is the Esc key). Bytes of no key are
// skipped, and so are escape sequences of other keys (function keys, Home).
class KeyDecoder {
public:
    void feed(const char* bytes, size_t count, std::vector<KeyCommand>& keys);
    // Nothing came for a while: an ESC still pending is the Esc key.
    void flush(std::vector<KeyCommand>& keys);
    // True while an escape sequence is incomplete.
    bool pending() const { return state_ != State::ground; }

private:
    enum class State {
        ground,        // between keys
        escape,        // after ESC
        sequence,      // after ESC [ or ESC O, before the final byte
    };
    void take(unsigned char byte, std::vector<KeyCommand>& keys);
    State state_ = State::ground;
};

// The line of help the player shows for 'h' or '?'.
const char* key_help_line();

}  // namespace zemplay
