#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, the
# sanitizer build, the thread sanitizer build, bounded fuzz runs and the
# Debian packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMPLAY_TESTS=ON -DZEMPLAY_BENCHMARKS=ON -DZEMPLAY_SOUND_FILES=ON -DZEMPLAY_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== Web player: the WebAssembly modules and the page in headless Chromium"
bash scripts/web-test.sh build

echo "== Sanitizer build (address, undefined) and tests"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMPLAY_SANITIZE=ON -DZEMPLAY_TESTS=ON -DZEMPLAY_SOUND_FILES=ON -DZEMPLAY_WERROR=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

echo "== ThreadSanitizer build and the tests of several threads"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMPLAY_TSAN=ON -DZEMPLAY_TESTS=ON -DZEMPLAY_BENCHMARKS=OFF -DZEMPLAY_WERROR=ON
cmake --build build-tsan -j"$jobs" --target zemplay_api_tests
# Each in a process of its own, so that its threads also race to build the waveform tables.
for test in Threads.FourPlayersOfOneSongWhileSongsOpenAndClose Api.PlayersOfOneSongInSeveralThreadsGiveTheSameStreams \
            Threads.SongClosedWhilePlayersOfItRenderInOtherThreads; do
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/zemplay_api_tests --gtest_filter="$test"
done
# The program's own threads: a file rendered in two halves at once, and a
# rendering written on a second thread (standard output, FLAC); the two WAVs equal.
cmake --build build-tsan -j"$jobs" --target zemplay
tsan_out=$(mktemp -d)
TSAN_OPTIONS=halt_on_error=1 build-tsan/zemplay -l 30 "$tsan_out/halves.wav" >/dev/null
TSAN_OPTIONS=halt_on_error=1 build-tsan/zemplay -l 30 - >"$tsan_out/piped.wav" 2>/dev/null
TSAN_OPTIONS=halt_on_error=1 build-tsan/zemplay -l 30 "$tsan_out/piped.flac" >/dev/null
cmp "$tsan_out/halves.wav" "$tsan_out/piped.wav"
# Many tunes rendered at once, one thread each, and the progress they share.
TSAN_OPTIONS=halt_on_error=1 build-tsan/zemplay --export-tune "$tsan_out/builtin.img" >/dev/null
TSAN_OPTIONS=halt_on_error=1 build-tsan/zemplay -j 2 -o "$tsan_out/many/" "$tsan_out/builtin.img" tests/data/speed4.zem \
  tests/data/ring16.ext >/dev/null
[ "$(ls "$tsan_out/many" | wc -l)" -eq 3 ]
rm -rf "$tsan_out"

echo "== Bounded fuzz runs (clang, address and undefined-behaviour checks)"
bash fuzz/run.sh 120

echo "== Windows cross build (mingw-w64) and its renderings under wine"
bash scripts/windows-check.sh build/zemplay build-mingw

echo "== Debian packages: built (without their tests), lintian, installed, tried and removed"
bash scripts/deb.sh --install build-deb

echo "== All tests passed"
