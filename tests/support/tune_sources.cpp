/*
 * Builds the text of a small looping tune around a given note and instrument name.
 */
#include "tune_sources.h"

namespace zemplay::test {

std::string held_note_source(const std::string& note, const std::string& instrument) {
    return "; A note held over a short loop.\n"
           "name \"held note\"\n"
           "channels 4\n"
           "rows 4\n"
           "\n"
           "instrument 1 tone \"tone\"\n"
           "  volume 64\n"
           "  wave 32\n"
           "  envelope 1 64  1 64  255  1 0\n"
           "  00: +0   saw\n"
           "end\n"
           "\n"
           "track 1\n"
           "  00: " + note + " " + instrument + "\n"  // line 14
           "end\n"
           "\n"
           "positions\n"
           "  0 1 0 0\n"
           "  0 1 0 0\n"
           "end\n";
}

}  // namespace zemplay::test
