#!/usr/bin/env bash
# Builds zemplay and plays its built-in tune on the default sound device.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMPLAY_TESTS=OFF
cmake --build build -j"$(nproc)" --target zemplay
exec ./build/zemplay "$@"
