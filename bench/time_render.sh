#!/usr/bin/env bash
# Times `zemplay [options] out.wav` end to end: the median wall time of several
# runs, and the peak resident memory of the process (from /usr/bin/time -v).
# Given several binaries, it runs them in turn, round after round, so that
# each sees the same conditions and their figures can be compared.
#
#   bash bench/time_render.sh [-n RUNS] [ZEMPLAY...] [-- zemplay options...]
#
# Each round also times the floor: dd writing the same number of bytes plus
# starting the program, and the end prints every binary's median against it.
# Defaults: 11 runs of build-bench/zemplay rendering the built-in tune. Examples:
#   bash bench/time_render.sh -n 21
#   bash bench/time_render.sh -n 21 /tmp/zs/b/zemplay build-bench/zemplay -- -t tests/data/ring16.ext
set -euo pipefail
cd "$(dirname "$0")/.."
runs=11
binaries=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    --) shift; break ;;
    *) binaries+=("$1"); shift ;;
  esac
done
[ ${#binaries[@]} -eq 0 ] && binaries=(build-bench/zemplay)
if [ ! -x /usr/bin/time ]; then
  echo "time_render.sh: /usr/bin/time is missing (Debian package 'time')" >&2
  exit 1
fi
# The file goes to a RAM-backed directory when there is one, so that the disk's
# write-back does not swamp the timing; the page-cache copy is still counted.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then work=$(mktemp -d -p /dev/shm); else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT
out="$work/out.wav"

for b in "${binaries[@]}"; do "$b" "$@" "$out" >/dev/null; done  # warm the page cache and the binaries
bytes=$(stat -c %s "$out")
# The floor, measured in the same rounds: writing the same number of bytes
# with dd (in 64 KiB blocks) plus starting the first binary (--version).
floor_dd() { dd if=/dev/zero of="$work/floor.bin" bs=65536 iflag=count_bytes count="$bytes" status=none; }
for _ in $(seq "$runs"); do
  rm -f "$work/floor.bin"
  start=$(date +%s%N); floor_dd; middle=$(date +%s%N); "${binaries[0]}" --version >/dev/null; end=$(date +%s%N)
  echo $(( (middle - start) / 1000 )) >>"$work/dd"
  echo $(( (end - middle) / 1000 )) >>"$work/start"
  echo $(( (end - start) / 1000 )) >>"$work/floor"
  for i in "${!binaries[@]}"; do
    rm -f "$out"
    start=$(date +%s%N)
    /usr/bin/time -v -o "$work/time.txt" "${binaries[$i]}" "$@" "$out" >/dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 )) >>"$work/wall.$i"
    awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt" >>"$work/rss.$i"
  done
done
seconds=$(python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(44); print(struct.unpack_from('<I',d,40)[0]/struct.unpack_from('<I',d,28)[0])" "$out")
for i in "${!binaries[@]}"; do
  sort -n "$work/wall.$i" | awk -v bin="${binaries[$i]}" -v sec="$seconds" -v what="$*" -v dir="$work" \
      -v kib="$(sort -n "$work/rss.$i" | tail -1)" '
    { t[NR] = $1 }
    END {
      med = t[int((NR + 1) / 2)]
      printf "%s %s out.wav (in %s): %d runs, median %.1f ms (min %.1f, max %.1f); %.1f s of music, %.0fx real time; peak RSS %.2f MiB\n",
        bin, what, dir, NR, med / 1000, t[1] / 1000, t[NR] / 1000, sec, sec * 1e6 / med, kib / 1024
    }'
done
median() { sort -n "$1" | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'; }
floor=$(median "$work/floor")
echo "floor: dd of the same $bytes bytes $(median "$work/dd") ms + starting the program $(median "$work/start") ms; median of the sums $floor ms"
for i in "${!binaries[@]}"; do
  echo "${binaries[$i]}: $(awk -v t="$(median "$work/wall.$i")" -v f="$floor" 'BEGIN { printf "%.2f", t / f }') times the floor"
done
