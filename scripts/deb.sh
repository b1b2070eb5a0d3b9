#!/usr/bin/env bash
# Builds the Debian packages (zemplay, libzemplay1, libzemplay-dev,
# python3-zemplay, gstreamer1.0-zemplay) from a copy of the working tree's
# tracked files, checks that each holds what it is for, and checks them with
# lintian: no error, no warning.
#     deb.sh [--install] [OUT_DIR]
# With --install the packages are then installed with apt and tried as
# installed: zemplay's version and manual page, a client of the library built
# through pkg-config, the Python binding from outside the source tree, and
# the GStreamer plugin from its system folder decoding a tune; then they are
# removed again, also when a step fails. The packages are left in OUT_DIR
# (default build-deb). Every failure ends with one line "deb: ...".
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
die() { echo "deb: $*" >&2; exit 1; }

packages=(zemplay libzemplay1 libzemplay-dev python3-zemplay gstreamer1.0-zemplay)
sudo=""
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
tools=(dpkg-dev debhelper lintian fakeroot)
[ $install = yes ] && tools+=(pkgconf gcc man-db gstreamer1.0-tools gstreamer1.0-plugins-base)
bash scripts/install-deps.sh play "${tools[@]}" >/dev/null || die "the packaging tools could not be installed"

echo "== Building the packages in a copy"
mkdir "$work/zemplay"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/zemplay"
(cd "$work/zemplay" && $sudo apt-get build-dep -y -qq ./ >/dev/null) || die "the build dependencies could not be installed"
# No tests (the test command has run them), no debug-symbol packages.
(cd "$work/zemplay" && DEB_BUILD_OPTIONS="nocheck noddebs parallel=2" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -40 "$work/build.log" >&2; die "the package build failed (its log's end is above)"; }
rm -rf "$out"
mkdir -p "$out"
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/

# Each package holds what it is for: a package can build without its files.
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
plugin=/usr/lib/$triplet/gstreamer-1.0/libgstzemplay.so
deb_of() { # PACKAGE: the path of its .deb, for this machine or for all
  local deb
  for deb in "$out/${1}_${version}_$arch.deb" "$out/${1}_${version}_all.deb"; do
    [ -f "$deb" ] && { echo "$deb"; return; }
  done
  die "no package $1 was built"
}
while read -r package file; do
  deb=$(deb_of "$package")
  dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx ".$file" || die "$package does not hold $file"
done <<EOF
zemplay /usr/bin/zemplay
zemplay /usr/bin/zemc
zemplay /usr/share/man/man1/zemplay.1.gz
zemplay /usr/share/bash-completion/completions/zemplay
libzemplay1 /usr/lib/$triplet/libzemplay.so.1
libzemplay-dev /usr/include/zemplay/zemplay.h
libzemplay-dev /usr/lib/$triplet/libzemplay.a
libzemplay-dev /usr/lib/$triplet/pkgconfig/zemplay.pc
libzemplay-dev /usr/lib/$triplet/cmake/zemplay/zemplayConfig.cmake
python3-zemplay /usr/lib/python3/dist-packages/zemplay/__init__.py
python3-zemplay /usr/lib/python3/dist-packages/zemplay/_library.py
gstreamer1.0-zemplay $plugin
EOF
ls "$out"/*.deb

echo "== lintian"
# Its exit status fails on errors and warnings; its W: and E: lines are
# checked as well, so that a lintian that checked nothing cannot pass.
lintian --fail-on error,warning "$out"/*.changes >"$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt" >&2; die "lintian failed"; }
! grep -E '^[EW]: ' "$work/lintian.txt" >&2 || die "lintian reports errors or warnings"

[ $install = yes ] || exit 0

echo "== Installing the packages, trying them, removing them"
remove() {
  $sudo apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true
  local left
  left=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null | grep -v '^un ' || true)
  [ -z "$left" ] || { echo "deb: packages left installed: $left" >&2; exit 1; }
}
trap 'remove; rm -rf "$work"' EXIT
debs=()
for package in "${packages[@]}"; do
  debs+=("$(deb_of "$package")")
done
$sudo apt-get install -y -qq "${debs[@]}" >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log" >&2; die "apt could not install the packages"; }

# Everything below runs in an empty folder, so nothing of the source tree is found.
mkdir "$work/try"
cd "$work/try"
said=$(/usr/bin/zemplay --version | head -1)
[ "$said" = "zemplay $version" ] || die "the installed zemplay says '$said'"
[ "$(man -w zemplay)" = /usr/share/man/man1/zemplay.1.gz ] || die "man does not find zemplay(1)"

# The installed program's 10 seconds of the built-in tune, as raw samples.
/usr/bin/zemplay -q -l 10 - >program.wav 2>/dev/null || die "the installed zemplay cannot render"
tail -c +45 program.wav >program.raw

# A client of the installed library, through pkg-config, renders what the installed program renders.
cc -std=c99 -Wall -Wextra -Werror "$OLDPWD/examples/render_wav.c" $(pkg-config --cflags --libs zemplay) -o render_wav ||
  die "a client cannot be built with pkg-config's flags for zemplay"
./render_wav 10 >client.wav
cmp -s client.wav program.wav || die "the library client renders otherwise than zemplay"

# The installed Python binding over the installed library renders the same,
# in Debian's Python (the one the package is for: a python3 earlier on the
# PATH, from a virtual environment or a version manager, does not see it).
/usr/bin/python3 - <<'PYTHON' || die "the installed Python binding fails (above)"
import sys
import zemplay
assert zemplay.__file__.startswith("/usr/lib/python3/dist-packages/zemplay/"), zemplay.__file__
with zemplay.Player(zemplay.Song.builtin(), 44100) as player:
    frames = player.render(441000)
loaded = [line.split()[-1] for line in open("/proc/self/maps") if "libzemplay.so" in line]
assert loaded and all(path.startswith("/usr/lib/") for path in loaded), loaded
open("python.raw", "wb").write(frames.tobytes())
PYTHON
cmp -s python.raw program.raw || die "the Python binding renders otherwise than zemplay"

# The GStreamer plugin from its system folder only: no plugin paths from the
# environment, a fresh registry.
gst() {
  env -u GST_PLUGIN_PATH -u GST_PLUGIN_PATH_1_0 -u GST_PLUGIN_SYSTEM_PATH -u GST_PLUGIN_SYSTEM_PATH_1_0 \
    GST_REGISTRY="$work/try/registry.bin" "$@"
}
gst gst-inspect-1.0 zemplaydec >inspect.txt 2>&1 || die "GStreamer does not find zemplaydec"
# (GStreamer may name it through /lib, the same folder on merged-/usr systems.)
found=$(awk '$1 == "Filename" { print $2 }' inspect.txt)
[ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$plugin")" ] ||
  die "zemplaydec comes from '$found', not from $plugin"
/usr/bin/zemplay --export-tune builtin.img >/dev/null
/usr/bin/zemplay -q -t builtin.img --loops 1 expected.wav >/dev/null 2>&1 || die "the installed zemplay cannot render builtin.img"
tail -c +45 expected.wav >expected.raw
gst gst-launch-1.0 -q filesrc location=builtin.img ! decodebin ! audioconvert ! \
  audio/x-raw,format=S16LE,rate=44100,channels=2 ! filesink location=decoded.raw >gst.log 2>&1 ||
  { cat gst.log >&2; die "the installed plugin cannot decode the built-in tune"; }
cmp -s expected.raw decoded.raw || die "the installed plugin decodes otherwise than zemplay renders"
echo "== The packages work"
