// Placeholder device path until an audio backend is built in.
#include <cstdio>

#include "app/player.h"

namespace zemplay {

int play_on_device(Tune&, const Options&, const char*) {
    std::puts("Unable to open waveout");
    return 1;
}

}  // namespace zemplay
