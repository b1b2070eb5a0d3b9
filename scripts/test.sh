#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, the
# sanitizer build and a bounded fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMPLAY_TESTS=ON -DZEMPLAY_BENCHMARKS=ON -DZEMPLAY_SOUND_FILES=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== Web player: the WebAssembly modules and the page in headless Chromium"
bash scripts/web-test.sh build

echo "== Sanitizer build (address, undefined) and tests"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMPLAY_SANITIZE=ON -DZEMPLAY_TESTS=ON -DZEMPLAY_SOUND_FILES=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

echo "== Bounded fuzz run (clang, address and undefined-behaviour checks)"
bash fuzz/run.sh 60

echo "== Windows cross build (mingw-w64) and its renderings under wine"
bash scripts/windows-check.sh build/zemplay build-mingw

echo "== All tests passed"
