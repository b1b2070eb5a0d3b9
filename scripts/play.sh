#!/usr/bin/env bash
# Builds zemplay and plays its built-in tune on the default sound device.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh play
cmake -S . -B build-play -DCMAKE_BUILD_TYPE=Release -DZEMPLAY_TESTS=OFF -DZEMPLAY_BENCHMARKS=OFF -DZEMPLAY_WERROR=ON
cmake --build build-play -j"$(nproc)" --target zemplay
exec ./build-play/zemplay "$@"
