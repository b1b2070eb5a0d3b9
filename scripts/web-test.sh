#!/usr/bin/env bash
# The web player's tests: builds its modules (scripts/web-build.sh) and the
# native programs its output is compared with, then drives the page in a
# headless Chromium (Debian's chromium package, through playwright-core from
# npm; nothing downloads a browser). The screenshots are left in
# build/web-test.
#
#   bash scripts/web-test.sh [NATIVE_BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
native_dir=${1:-build}

# Node comes with the machine; Debian's packages only when it does not.
node_packages=()
command -v node >/dev/null || node_packages+=(nodejs)
command -v npm >/dev/null || node_packages+=(npm)
bash scripts/install-deps.sh web g++ libasound2-dev chromium "${node_packages[@]}"

echo "== Web player: the modules"
bash scripts/web-build.sh

echo "== Web player: the native programs to compare with"
[ -f "$native_dir/CMakeCache.txt" ] || cmake -S . -B "$native_dir" -DCMAKE_BUILD_TYPE=Release -DZEMPLAY_WERROR=ON >/dev/null
cmake --build "$native_dir" -j"$(nproc)" --target zemplay zemc

echo "== Web player: tests in headless Chromium"
cd tests/web
npm ci --no-audit --no-fund --loglevel=error
ZEMPLAY="$(realpath "../../$native_dir/zemplay")" ZEMC="$(realpath "../../$native_dir/zemc")" node --test --test-concurrency=1 web_player.test.mjs studio_tools.test.mjs studio.test.mjs
