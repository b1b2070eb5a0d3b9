#!/usr/bin/env bash
# Builds the fuzz targets with clang (address and undefined-behaviour checks
# on), runs each target's seed corpus once, every input whole (the
# regression inputs among them), then fuzzes each target for an equal share
# of the time given, 120 seconds in all unless given:
#     bash fuzz/run.sh [SECONDS]
#   tune_fuzzer      tune images, played        seeds in fuzz/corpus
#   tunelang_fuzzer  sources and decompiling    seeds in fuzz/corpus-tunelang
#   api_fuzzer       sequences of API calls     seeds in fuzz/corpus-api
# The seeds are only read; what a run learns is kept in the build folder
# (build-fuzz/corpus-NAME) for the next run. Exits non-zero when a run finds
# a fault, leaving the input that shows it in build-fuzz/artifacts-NAME/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
build=build-fuzz
# target, seed folder, longest input made while fuzzing (0: the longest seed):
# short inputs keep the runs quick, and the seeds are still run whole.
targets=("tune_fuzzer corpus 0" "tunelang_fuzzer corpus-tunelang 1024" "api_fuzzer corpus-api 2100")
share=$((seconds / ${#targets[@]}))

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMPLAY_FUZZ=ON \
  -DZEMPLAY_TESTS=OFF -DZEMPLAY_BENCHMARKS=OFF -DZEMPLAY_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tune_fuzzer tunelang_fuzzer api_fuzzer

# libFuzzer's progress lines are left out; findings and the final figures stay.
quiet() { grep -v -e '^#' -e '^"' -e '^INFO:' -e '^\s*NEW_FUNC' -e '^\s*$' || true; }

for entry in "${targets[@]}"; do
  read -r target seeds max_len <<<"$entry"
  name=${target%_fuzzer}
  mkdir -p "$build/corpus-$name" "$build/artifacts-$name"
  echo "== $target: the seeds of fuzz/$seeds"
  "$build/fuzz/$target" -runs=0 -timeout=60 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts-$name/" \
    "fuzz/$seeds" 2>&1 | quiet
  echo "== $target: fuzzing for $share s"
  "$build/fuzz/$target" -max_total_time="$share" -max_len="$max_len" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts-$name/" "$build/corpus-$name" "fuzz/$seeds" 2>&1 | quiet
done
