// Warnings: what compiles but will not sound as a composer most likely
// means it. Each is silenced by what fixes it (docs/tune-language.md lists
// them, as does zemc --help).
#pragma once

#include "tune/tune.h"
#include "tunelang/diagnostics.h"
#include "tunelang/source_song.h"

namespace zemplay {

// Checks a source that has no errors, and `built`, the song made from it;
// the warnings are given in the order of their lines.
void warn_about_source(const SourceSong& song, const Song& built, Diagnostics& diagnostics);

// Why a track effect does nothing ("8 is not a track effect"), or "" when it
// does something. `version` is the tune's (EF1 needs version 1).
std::string idle_effect_reason(int effect, int param, int version);

// Why a program command does nothing ("6 is not a program command"), or ""
// when it does something; "---" (command 0 with 0) is no command at all.
std::string idle_command_reason(int command, int param);

}  // namespace zemplay
