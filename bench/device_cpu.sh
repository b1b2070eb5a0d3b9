#!/usr/bin/env bash
# Processor time of playing through a sound device, as a share of one core:
# zemplay plays the built-in tune (or the given options) on a PCM of the
# tests' own that takes frames at the pace of a real sound card and discards
# them, once for SHORT seconds and once for LONG; the difference between the
# two runs' processor times (user + system, from the kernel's accounting of
# the child), over the difference in seconds, is the cost of playing on,
# without starting the program and building its tables. The same PCM fed
# silence by aplay (alsa-utils), where there is one, gives the device's own
# share: the test PCM runs inside the playing process, and its timer and
# position queries cost more than a sound card's.
#
#   bash bench/device_cpu.sh [BUILD] [SHORT LONG] [-- zemplay options...]
#
# BUILD (default build) must have the tests built (ZEMPLAY_TESTS=ON) for
# the PCM plugin tests/libasound_module_pcm_vanishing.so.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
short=${2:-10}
long=${3:-70}
shift $(($# < 3 ? $# : 3))
[ "${1:-}" = "--" ] && shift
plugin="$PWD/$build/tests/libasound_module_pcm_vanishing.so"
if [ ! -f "$plugin" ]; then
  echo "device_cpu.sh: $plugin is missing (build with -DZEMPLAY_TESTS=ON)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'pcm_type.vanishing { lib "%s" }\npcm.paced { type vanishing }\n' "$plugin" >"$work/asound.conf"
ALSA_CONFIG_PATH="$work/asound.conf" python3 - "$build/zemplay" "$short" "$long" "$@" <<'PY'
import resource, subprocess, sys, time
binary, short, long_, extra = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4:]
import shutil
def play(seconds, command=None):
    command = command or [binary, "-q", "-d", "paced", "-l", str(seconds)] + extra
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print(f"{seconds:g} s played in {wall:.2f} s of wall time: {cpu * 1000:.1f} ms of processor time "
          f"({100 * cpu / wall:.4f} % of one core, start-up included)")
    return cpu
a, b = play(short), play(long_)
ours = (b - a) / (long_ - short)
print(f"playing on: {1000 * ours:.3f} ms of processor time per second of music, {100 * ours:.4f} % of one core")
if shutil.which("aplay"):
    def silence(seconds):
        return ["aplay", "-q", "-D", "paced", "-f", "S16_LE", "-c", "2", "-r", "44100", "-d", str(int(seconds)),
                "--period-size=882", "--buffer-size=7056", "/dev/zero"]
    print("the same PCM fed silence by aplay:")
    a, b = play(short, silence(short)), play(long_, silence(long_))
    device = (b - a) / (long_ - short)
    print(f"the device's own share: {1000 * device:.3f} ms per second ({100 * device:.4f} % of one core); "
          f"zemplay above it: {1000 * (ours - device):.3f} ms per second ({100 * (ours - device):.4f} % of one core)")
PY
