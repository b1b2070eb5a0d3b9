#!/usr/bin/env bash
# The long soak, run by hand (not a test): 24 hours of tune time, or the
# hours given, through the play loop into a device that takes every block at
# once, so the engine renders as fast as it can. Every subsong of the
# built-in tune and of the test tunes plays in turns of ten minutes, each
# turn a new song and player. Prints the resident memory at the start, after
# the first round and at the end, and the run time; exits 1 when the memory
# grew after the first round or a block came out short.
#     bash scripts/soak.sh [HOURS]
set -euo pipefail
cd "$(dirname "$0")/.."
hours=${1:-24}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMPLAY_TESTS=ON -DZEMPLAY_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target zemplay_soak
build/tests/zemplay_soak "$hours" tests/data/ring16.ext tests/data/speed4.ext tests/data/classic.kro
