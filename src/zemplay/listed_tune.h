// One tune of those named as arguments, opened and set up to play or render.
#pragma once

#include <string>
#include <vector>

#include "cli/api_owners.h"

namespace zemplay {

struct ListedTune {
    OwnedSong song;
    OwnedPlayer player;  // set up as the options say (start, end, fade)
    std::string name;    // what it is called: the song's name, else the file's
    std::string error;   // "zemplay: FILE: reason" when it did not open
    std::vector<std::string> warnings;  // of a source rendered: the compiler's warnings, then the
                                        // level check's, as zemc gives them
};

}  // namespace zemplay
