#!/usr/bin/env bash
# The quick path while working: builds into `build` (configuring it the first
# time) and runs the unit tests. Arguments, when given, go to ctest instead of
# "-L unit": for example `-L cli`, `-L 'unit|cli'` or `-R StepEffects`.
# scripts/test.sh still runs everything.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh play libgtest-dev
jobs=$(nproc)
if [ ! -f build/CMakeCache.txt ] || ! grep -q '^ZEMPLAY_TESTS:BOOL=ON$' build/CMakeCache.txt ||
   ! grep -q '^ZEMPLAY_WERROR:BOOL=ON$' build/CMakeCache.txt; then
  cmake -S . -B build -DZEMPLAY_TESTS=ON -DZEMPLAY_WERROR=ON
fi
cmake --build build -j"$jobs"
if [ $# -eq 0 ]; then set -- -L unit; fi
ctest --test-dir build --output-on-failure -j"$jobs" "$@"
