#!/usr/bin/env bash
# Cross-builds zemplay.exe with mingw-w64, checks that it needs no DLL beyond
# the system's, and runs it under wine: its WAV renderings must equal the
# native build's byte for byte, and its device path must either play or say
# that there is no sound device (exit 1), never hang or crash.
#
#   bash scripts/windows-check.sh [NATIVE_ZEMPLAY [CROSS_BUILD_DIR]]
#
# When wine cannot run here, the run under wine is skipped with the reason;
# the cross build and its checks still count.
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(realpath "${1:-build/zemplay}")
cross_dir=${2:-build-mingw}
jobs=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/zemplay-windows.XXXXXX")
prefix=""
cleanup() {
  if [ -n "$prefix" ]; then
    WINEPREFIX="$prefix" timeout 30 wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "windows-check: FAILED: $*" >&2
  exit 1
}

# The cross build cannot run the tune compiler, so it embeds the very image
# the native program carries (kept in the build directory, which names it).
mkdir -p "$cross_dir"
builtin="$(realpath "$cross_dir")/native-builtin.img"
"$native" --export-tune "$builtin.new" >/dev/null
# Left untouched when unchanged, so an unchanged tune does not rebuild.
if cmp -s "$builtin.new" "$builtin"; then rm "$builtin.new"; else mv "$builtin.new" "$builtin"; fi
toolchain=()
[ -f "$cross_dir/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake")
cmake -S . -B "$cross_dir" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DZEMPLAY_TESTS=OFF -DZEMPLAY_BENCHMARKS=OFF -DZEMPLAY_WERROR=ON \
  -DZEMPLAY_BUILTIN_IMAGE="$builtin" >/dev/null
cmake --build "$cross_dir" -j"$jobs" --target zemplay
exe=$(realpath "$cross_dir/zemplay.exe")

# Self-contained: only DLLs that every Windows system has.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
for dll in $dlls; do
  case "$dll" in
    kernel32.dll | msvcrt.dll | winmm.dll | user32.dll | advapi32.dll | api-ms-win-*) ;;
    *) fail "zemplay.exe needs $dll" ;;
  esac
done
echo "windows-check: zemplay.exe built; it imports only: $(echo $dlls)"

if ! command -v wine >/dev/null; then
  echo "windows-check: SKIPPED the run under wine: wine is not installed"
  exit 0
fi
prefix=$(mktemp -d "${TMPDIR:-/tmp}/zemplay-wine.XXXXXX")
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=""

# Every run is bounded: a hang is a failure, not a stuck test.
run_wine() { timeout -k 10 120 wine "$exe" "$@"; }
winpath() { winepath -w "$1" 2>/dev/null; }

# The first run also sets up the fresh prefix.
if ! version=$(timeout -k 10 300 wine "$exe" --version 2>"$work/wine-setup.err") || [ -z "$version" ]; then
  echo "windows-check: SKIPPED the run under wine: wine cannot run zemplay.exe here:"
  tail -n 5 "$work/wine-setup.err" | sed 's/^/  /'
  exit 0
fi
echo "windows-check: wine runs zemplay.exe ($version)"

# A test tune: the built-in one at four frames per 1/50 s (byte 6 holds the speed bits).
python3 - "$builtin" "$work/four.img" <<'PY'
import sys
image = bytearray(open(sys.argv[1], "rb").read())
image[6] = (image[6] & 0x9F) | 0x60
open(sys.argv[2], "wb").write(image)
PY

compare_render() {
  local name=$1
  shift
  "$native" "$@" "$work/$name.native.wav" >/dev/null
  local args=()
  for a in "$@"; do
    if [ -e "$a" ]; then args+=("$(winpath "$a")"); else args+=("$a"); fi
  done
  local status=0
  run_wine "${args[@]}" "$(winpath "$work/$name.wine.wav")" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  [ "$status" -eq 0 ] || fail "$name: zemplay.exe exited with $status: $(head -n 3 "$work/$name.err")"
  cmp "$work/$name.native.wav" "$work/$name.wine.wav" || fail "$name: the WAV files differ"
  echo "windows-check: $name: identical WAV ($(stat -c %s "$work/$name.wine.wav") bytes)"
}
compare_render builtin
compare_render four-frames -t "$work/four.img" -l 60 -r 22050
compare_render rate-48000 -l 20 -r 48000

# The WAV on standard output goes through in binary.
run_wine -l 5 - >"$work/stdout.wine.wav" 2>/dev/null || fail "rendering to standard output failed"
"$native" -l 5 - >"$work/stdout.native.wav" 2>/dev/null
cmp "$work/stdout.native.wav" "$work/stdout.wine.wav" || fail "the WAV on standard output differs"
echo "windows-check: WAV on standard output: identical"

# The device path, as wine offers it: first with the system's own sound set-up,
# then with an ALSA configuration that captures wine's output into a file. The
# test tune's blocks are 880 frames, so a block queued whole would show.
check_device_path() {
  local name=$1 capture=$2
  local status=0
  run_wine -t "$(winpath "$work/four.img")" -l 2 >"$work/$name.out" 2>"$work/$name.err" || status=$?
  case "$status" in
    1)
      # A tune named on the command line: nothing on standard output, one
      # line on standard error that says there is no device and what to do.
      [ ! -s "$work/$name.out" ] || fail "$name: exit 1 with on standard output: $(head -n 3 "$work/$name.out")"
      # (wine's own sound layer may add lines of its own there.)
      [ "$(tr -d '\r' <"$work/$name.err" | grep -c '^zemplay: ')" -eq 1 ] &&
        tr -d '\r' <"$work/$name.err" | grep -q '^zemplay: no sound device .*-d NAME' ||
        fail "$name: exit 1 with: $(grep -v '^ALSA lib' "$work/$name.err" | head -n 3)"
      echo "windows-check: device ($name): no sound device, one line, exit 1"
      ;;
    0)
      # The lengths that end --info's listing are not shown before playing.
      "$native" -t "$work/four.img" --info | sed '/^Length: /,$d' >"$work/listing"
      cmp -s "$work/listing" <(tr -d '\r' <"$work/$name.out") ||
        fail "$name: played, but standard output is not the listing: $(head -n 8 "$work/$name.out")"
      if [ -n "$capture" ] && [ -s "$capture" ]; then
        "$native" -t "$work/four.img" -l 2 - 2>/dev/null | tail -c +45 >"$work/$name.expected.raw"
        cmp "$work/$name.expected.raw" "$capture" || fail "$name: the captured stream differs from the WAV data"
        echo "windows-check: device ($name): played 2 s; the captured stream equals the WAV data"
      else
        echo "windows-check: device ($name): played 2 s"
      fi
      ;;
    124 | 137) fail "$name: the device path did not end within 120 s" ;;
    *) fail "$name: the device path exited with $status: $(head -n 3 "$work/$name.err")" ;;
  esac
}
check_device_path system-sound ""
cat >"$work/asound.conf" <<EOF
pcm.!default { type file slave.pcm { type null } file "$work/capture.raw" format "raw" }
ctl.!default { type hw card 0 }
EOF
export ALSA_CONFIG_PATH="$work/asound.conf"
check_device_path capture "$work/capture.raw"
unset ALSA_CONFIG_PATH

echo "windows-check: all passed"
