#!/usr/bin/env bash
# Installs the Debian packages zemplay needs to build and test (only those missing).
set -euo pipefail
# With "play": only what building and playing needs; with "web": what
# building the web player's module needs; otherwise everything the tests use
# as well (further package names may follow).
if [ "${1:-}" = play ]; then
  shift
  packages=(cmake make g++ libasound2-dev "$@")
elif [ "${1:-}" = web ]; then
  shift
  packages=(cmake make emscripten "$@")
else
  packages=(cmake make g++ pkgconf python3 libgtest-dev libbenchmark-dev libasound2-dev libsndfile1-dev alsa-utils clang libclang-rt-14-dev
    g++-mingw-w64-x86-64 wine wine64 time groff-base mandoc man-db
    flac sox libsox-fmt-all mpg123 vorbis-tools opus-tools ffmpeg
    python3-pip python3-setuptools python3-numpy python3-pytest python3-matplotlib libsdl2-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
    gstreamer1.0-plugins-base-apps dpkg-dev debhelper lintian fakeroot "$@")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
$sudo apt-get install -y -qq "${missing[@]}"
