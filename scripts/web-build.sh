#!/usr/bin/env bash
# Builds the web player's WebAssembly modules into web/ with Debian's
# emscripten, in the build folder build-web: zemplay.wasm (the player),
# zemplay-compiler.wasm (the tune compiler, fetched when a source is opened)
# and zemplay-check.wasm (the compiler with zemc's level check, for the
# studio's check worker); then the studio's editor (web-src/, CodeMirror and
# esbuild from npm at the versions of its lock file) into
# web/js/editor.bundle.js.
#
#   bash scripts/web-build.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# The editor's bundle needs npm; Node comes with emscripten.
node_packages=()
command -v npm >/dev/null || node_packages+=(npm)
bash scripts/install-deps.sh web "${node_packages[@]}"
# emscripten's JavaScript tools find Debian's acorn there.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DZEMPLAY_WERROR=ON >/dev/null
cmake --build build-web -j"$(nproc)" --target zemplay_web zemplay_web_compiler zemplay_web_check
for module in zemplay zemplay-compiler zemplay-check; do
  # The page gives a module only what a standalone module asks for: one that
  # wants more (JavaScript glue) would not start.
  node -e '
const m = new WebAssembly.Module(require("fs").readFileSync(process.argv[1]));
const wanted = ["env.emscripten_notify_memory_growth", "wasi_snapshot_preview1.proc_exit"];
const extra = WebAssembly.Module.imports(m).map((i) => `${i.module}.${i.name}`).filter((n) => !wanted.includes(n));
if (extra.length) { console.error(`web-build: ${process.argv[1]} imports more than the page gives: ${extra.join(", ")}`); process.exit(1); }
' "build-web/$module.wasm"
  # Copied only when changed, so that an unchanged module keeps its time.
  cmp -s "build-web/$module.wasm" "web/$module.wasm" || cp "build-web/$module.wasm" "web/$module.wasm"
  echo "web-build: web/$module.wasm: $(stat -c %s "web/$module.wasm") bytes, $(gzip -9c "web/$module.wasm" | wc -c) gzipped"
done

# The studio's editor: the packages of the lock file, bundled.
(cd web-src && npm ci --no-audit --no-fund --loglevel=error && npm run --silent build -- --log-level=warning)
echo "web-build: web/js/editor.bundle.js: $(stat -c %s web/js/editor.bundle.js) bytes, $(gzip -9c web/js/editor.bundle.js | wc -c) gzipped"
