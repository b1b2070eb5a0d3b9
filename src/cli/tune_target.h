// Telling whether an output target already holds a tune, before anything is
// written there: a tune file is never lost to a rendering, an export or a
// compile that named it by mistake.
#pragma once

#include <string>

namespace zemplay {

// What an existing output target holds, as zemplay_identify tells it.
enum class TargetContent {
    other,   // no file, standard output ("-"), a folder, a pipe, a device, or a file that is no tune
    image,   // a regular file that begins as a tune image (classic or extended)
    source,  // a regular file that is a tune source: named *.zem, or text of lines
};

// Reads the first bytes of the regular file at `target` (its links
// followed; a pipe or a device is never read) and tells what it holds by
// those bytes and by the names of the target and of the file it leads to.
TargetContent content_of_target(const char* target);

// The target written as a shell reads it back: as it is when it holds only
// letters, digits and "-_./+,:@%=", else in single quotes.
std::string shell_word(const char* target);

}  // namespace zemplay
