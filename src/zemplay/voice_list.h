// Voices as users name them on the command line: counted from 1, in lists
// such as "1,3" or "2-4" (--mute, --solo, and the voices --stems writes).
#pragma once

#include <cstdint>
#include <string>

#include "zemplay/zemplay.h"

namespace zemplay {

struct Options;

// Reads a list of voice numbers 1..16 and ranges "A-B" (A <= B), separated
// by commas, into `voices` (bit n - 1 for voice n). False for anything else.
bool parse_voice_list(const char* text, uint32_t& voices);

// Whether the voices --mute and --solo name are voices of a tune of
// `channels` voices; when not, `problem` says which are missing.
bool voices_present(const Options& o, int channels, std::string& problem);

// The voices heard of a tune of `channels` voices (bit n for voice n + 1):
// all but those --mute names and, with --solo, only those it names.
uint32_t heard_voices(const Options& o, int channels);

// Mutes on `player` the voices --mute names and, with --solo, all the others.
void mute_voices(const Options& o, zemplay_player* player);

}  // namespace zemplay
