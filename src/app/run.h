// The player's whole flow behind main(): options, tables, tune, mode.
#pragma once

namespace zemplay {

// Exit status: 0 success; 1 a tune, device or output file that cannot be
// opened or written; 2 a usage error.
int run_player(int argc, char** argv);

}  // namespace zemplay
