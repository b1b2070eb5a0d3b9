#!/usr/bin/env bash
# Times `zemplay [options] out.wav` end to end: the median wall time of several
# runs, and the peak resident memory of the process (from /usr/bin/time -v).
#
#   bash bench/time_render.sh [ZEMPLAY] [RUNS] [-- zemplay options...]
#
# Defaults: build-bench/zemplay, 11 runs, the built-in tune. Examples:
#   bash bench/time_render.sh build-bench/zemplay 11
#   bash bench/time_render.sh build-bench/zemplay 11 -- -t tests/data/ring16.ext
set -euo pipefail
cd "$(dirname "$0")/.."
zemplay=${1:-build-bench/zemplay}
runs=${2:-11}
shift $(( $# < 2 ? $# : 2 ))
[ "${1:-}" = "--" ] && shift
if [ ! -x /usr/bin/time ]; then
  echo "time_render.sh: /usr/bin/time is missing (Debian package 'time')" >&2
  exit 1
fi
# The file goes to a RAM-backed directory when there is one, so that the disk's
# write-back does not swamp the timing; the page-cache copy is still counted.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then work=$(mktemp -d -p /dev/shm); else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT
out="$work/out.wav"

"$zemplay" "$@" "$out" >/dev/null  # warm the page cache and the binary
walls=()
peak_kib=0
for _ in $(seq "$runs"); do
  rm -f "$out"
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.txt" "$zemplay" "$@" "$out" >/dev/null
  end=$(date +%s%N)
  walls+=($(( (end - start) / 1000 )))
  kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  [ "$kib" -gt "$peak_kib" ] && peak_kib=$kib
done
sorted=($(printf '%s\n' "${walls[@]}" | sort -n))
seconds=$(python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(44); print(struct.unpack_from('<I',d,40)[0]/struct.unpack_from('<I',d,28)[0])" "$out")
awk -v runs="$runs" -v med="${sorted[$(( runs / 2 ))]}" -v lo="${sorted[0]}" -v hi="${sorted[$((runs - 1))]}" \
    -v sec="$seconds" -v kib="$peak_kib" -v dir="$work" -v what="$*" 'BEGIN {
  printf "zemplay %s out.wav (out.wav in %s): %d runs, median %.1f ms (min %.1f, max %.1f); %.1f s of music, %.0fx real time; peak RSS %.2f MiB\n",
    what, dir, runs, med / 1000, lo / 1000, hi / 1000, sec, sec * 1e6 / med, kib / 1024 }'
