#!/usr/bin/env bash
# Builds the tune image fuzz target with clang (address and undefined-behaviour
# checks on) and fuzzes for a bounded time, 60 seconds unless given:
#     bash fuzz/run.sh [SECONDS]
# The seed corpus in fuzz/corpus is only read; what the run learns is kept in
# the build folder for the next run. Exits non-zero when the run finds a fault,
# leaving the input that shows it in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMPLAY_FUZZ=ON \
  -DZEMPLAY_TESTS=OFF -DZEMPLAY_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tune_fuzzer
mkdir -p "$build/corpus" "$build/artifacts"
echo "== Fuzzing tune images for $seconds s"
"$build/fuzz/tune_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/" "$build/corpus" fuzz/corpus 2>&1 |
  { grep -v -e '^#' -e '^"' -e '^INFO:' -e '^\s*NEW_FUNC' -e '^\s*$' || true; }
