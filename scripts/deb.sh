#!/usr/bin/env bash
# Builds the Debian packages (zemplay, libzemplay1, libzemplay-dev,
# python3-zemplay, gstreamer1.0-zemplay) from a copy of the working tree's
# tracked files, and checks them with lintian: no error, no warning.
#     deb.sh [--install] [OUT_DIR]
# With --install the packages are then installed with apt, the installed
# zemplay, a client of the installed library built through pkg-config, the
# manual page and the GStreamer plugin are tried, and the packages are
# removed again. The packages are left in OUT_DIR (default build-deb).
set -euo pipefail
cd "$(dirname "$0")/.."
install=no
if [ "${1:-}" = --install ]; then
  install=yes
  shift
fi
out=$(realpath -m "${1:-build-deb}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sudo=""
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
bash scripts/install-deps.sh play dpkg-dev debhelper lintian fakeroot

echo "== Building the packages in a copy"
mkdir "$work/zemplay"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/zemplay"
(cd "$work/zemplay" && $sudo apt-get build-dep -y -qq ./ >/dev/null)
# The packages' build runs no tests (the test command has run them).
(cd "$work/zemplay" && DEB_BUILD_OPTIONS="nocheck parallel=2" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -50 "$work/build.log" >&2; echo "deb: the package build failed" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
ls "$out"/*.deb

echo "== lintian"
lintian --fail-on error,warning "$out"/*.changes

[ $install = yes ] || exit 0

echo "== Installing the packages, trying them, removing them"
packages=(zemplay libzemplay1 libzemplay-dev python3-zemplay gstreamer1.0-zemplay)
remove() { $sudo apt-get purge -y -qq "${packages[@]}" >/dev/null; }
trap 'remove; rm -rf "$work"' EXIT
(cd "$out" && $sudo apt-get install -y -qq ./*.deb >/dev/null)

version=$(dpkg-parsechangelog -S Version)
[ "$(/usr/bin/zemplay --version | head -1)" = "zemplay $version" ] ||
  { echo "deb: the installed zemplay says '$(/usr/bin/zemplay --version | head -1)'" >&2; exit 1; }
man -w zemplay | grep -qx /usr/share/man/man1/zemplay.1.gz || { echo "deb: man does not find zemplay(1)" >&2; exit 1; }

# A client of the installed library, through pkg-config, renders what the installed program renders.
cc -std=c99 -Wall -Wextra -Werror examples/render_wav.c $(pkg-config --cflags --libs zemplay) -o "$work/render_wav"
"$work/render_wav" 10 >"$work/client.wav"
/usr/bin/zemplay -q -l 10 - >"$work/program.wav" 2>/dev/null
cmp -s "$work/client.wav" "$work/program.wav" || { echo "deb: the library client renders otherwise than zemplay" >&2; exit 1; }

# The GStreamer plugin from its system folder, with a registry of our own.
GST_REGISTRY=$work/registry.bin gst-inspect-1.0 zemplaydec >/dev/null || { echo "deb: GStreamer does not find zemplaydec" >&2; exit 1; }
python3 -c 'import zemplay; print("python binding:", zemplay.__name__)'
echo "== The packages work"
