// One tune of those named as arguments, opened and set up to play or render.
#pragma once

#include <string>

#include "cli/api_owners.h"

namespace zemplay {

struct ListedTune {
    OwnedSong song;
    OwnedPlayer player;  // set up as the options say (start, end, fade)
    std::string name;    // what it is called: the song's name, else the file's
    std::string error;   // "zemplay: FILE: reason" when it did not open
};

}  // namespace zemplay
