// The player's whole flow behind main(): options, tables, tune, mode.
#pragma once

namespace zemplay {

// Exit status: 0 success; 1 a tune, device or output file that cannot be
// opened or written; 2 a usage error, or a target that is the tune itself;
// 128 + the signal's number when SIGINT, SIGTERM or SIGHUP interrupted a
// rendering into a file (130, 143, 129).
int run_player(int argc, char** argv);

}  // namespace zemplay
