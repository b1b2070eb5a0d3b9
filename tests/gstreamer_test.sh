#!/usr/bin/env bash
# The GStreamer plugin from the build, against the zemplay program: a tune
# decoded by a pipeline is the program's rendering byte for byte (the
# built-in tune, a classic image, a 16-voice image and a tune source), the
# discoverer reports the song's name and its exact length, the decoder's
# loops and fade are the program's --loops and --fade, a seek gives what
# --start gives, and a damaged image is refused with the library's reason.
#     gstreamer_test.sh SOURCE_DIR ZEMPLAY PLUGIN_DIR SEEK_RENDER
set -euo pipefail
source_dir=$1
zemplay=$2
plugin_dir=$3
seek_render=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The build's plugin, and a registry of our own: the user's stays untouched.
export GST_PLUGIN_PATH=$plugin_dir GST_REGISTRY=$work/registry.bin

failures=0
fail() { echo "gstreamer test: $*" >&2; failures=$((failures + 1)); }

# The program's rendering as raw samples: its WAV without the 44-byte header.
render() { # TUNE OUT.raw ZEMPLAY-OPTIONS...
  local tune=$1 out=$2
  shift 2
  "$zemplay" -q -t "$tune" "$@" "$work/render.wav" >/dev/null 2>&1
  tail -c +45 "$work/render.wav" >"$out"
}
decode() { # TUNE OUT.raw [DECODER-PROPERTIES...]
  local tune=$1 out=$2
  shift 2
  local decoder=decodebin
  [ $# -gt 0 ] && decoder="typefind ! zemplaydec $*"
  gst-launch-1.0 -q filesrc location="$tune" ! $decoder ! audioconvert ! \
    audio/x-raw,format=S16LE,rate=44100,channels=2 ! filesink location="$out"
}
# H:MM:SS.nnnnnnnnn of FRAMES at 44,100 Hz, rounded down to the nanosecond.
duration_of() {
  python3 -c 'import sys; ns = int(sys.argv[1]) * 10**9 // 44100; s, n = divmod(ns, 10**9)
print("%d:%02d:%02d.%09d" % (s // 3600, s // 60 % 60, s % 60, n))' "$1"
}
song_name() { "$zemplay" -t "$1" --info --json 2>/dev/null | python3 -c 'import json, sys; print(json.load(sys.stdin)["name"])'; }

"$zemplay" --export-tune "$work/builtin.img" >/dev/null
cp "$source_dir/tests/data/ring16.zem" "$work/ring16.zem"
tunes=("$work/builtin.img" "$source_dir/tests/data/classic.kro" "$source_dir/tests/data/ring16.ext" "$work/ring16.zem")

for tune in "${tunes[@]}"; do
  name=$(basename "$tune")
  render "$tune" "$work/expected.raw" --loops 1
  if ! decode "$tune" "$work/decoded.raw"; then
    fail "$name: the pipeline failed"
    continue
  fi
  cmp -s "$work/expected.raw" "$work/decoded.raw" || fail "$name: the decoded samples differ from the rendering"

  report=$(gst-discoverer-1.0 -v "$tune")
  duration=$(duration_of $(($(stat -c %s "$work/expected.raw") / 4)))
  grep -qx " *Duration: $duration" <<<"$report" || fail "$name: the discoverer does not say 'Duration: $duration'"
  title=$(song_name "$tune")
  grep -qx " *title: $title" <<<"$report" || fail "$name: the discoverer does not give the title '$title'"
done

# The decoder's properties: loops and fade as the program's options.
while read -r tune loops fade; do
  tune=$source_dir/tests/data/$tune
  render "$tune" "$work/expected.raw" --loops "$loops" --fade "$fade"
  decode "$tune" "$work/decoded.raw" loops="$loops" fade="$fade" &&
    cmp -s "$work/expected.raw" "$work/decoded.raw" || fail "$(basename "$tune") loops=$loops fade=$fade: differs"
done <<'CASES'
classic.kro 2 3
ring16.ext 3 1.5
CASES

# Seeks: from the seek on, what --start renders.
while read -r tune seconds start; do
  [ "$tune" = builtin.img ] && tune=$work/$tune || tune=$source_dir/tests/data/$tune
  render "$tune" "$work/expected.raw" --loops 1 --start "$start"
  "$seek_render" "$tune" "$seconds" "$work/sought.raw" &&
    cmp -s "$work/expected.raw" "$work/sought.raw" || fail "$(basename "$tune"): the seek to $start differs"
done <<'CASES'
builtin.img 60 1:00
ring16.ext 12.5 0:12.5
classic.kro 0 0
CASES

# An image cut short is taken for a tune by how it begins, then refused by
# the decoder with the library's reason.
head -c 40 "$source_dir/tests/data/classic.kro" >"$work/cut.kro"
if output=$(decode "$work/cut.kro" "$work/cut.raw" 2>&1); then
  fail "a cut image was decoded"
else
  grep -q "Cannot open the tune: " <<<"$output" || fail "a cut image was refused without the reason: $output"
fi

[ "$failures" -eq 0 ] || exit 1
echo "gstreamer test: all cases passed"
