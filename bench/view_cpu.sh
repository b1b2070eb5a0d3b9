#!/usr/bin/env bash
# Processor time of playing with a view on a terminal, as a share of one
# core: zemplay plays the built-in tune on the tests' paced PCM (as in
# device_cpu.sh) inside a pseudo-terminal of 80 x 24 that this script
# reads, once for SHORT seconds and once for LONG, with --view VIEW; the
# difference of the processor times over the difference in seconds is the
# cost of playing on with the view drawn, start-up left out.
#
#   bash bench/view_cpu.sh [BUILD] [SHORT LONG] [VIEW]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
short=${2:-10}
long=${3:-40}
view=${4:-pattern}
plugin="$PWD/$build/tests/libasound_module_pcm_vanishing.so"
if [ ! -f "$plugin" ]; then
  echo "view_cpu.sh: $plugin is missing (build with -DZEMPLAY_TESTS=ON)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'pcm_type.vanishing { lib "%s" }\npcm.paced { type vanishing }\n' "$plugin" >"$work/asound.conf"
ALSA_CONFIG_PATH="$work/asound.conf" python3 - "$build/zemplay" "$short" "$long" "$view" <<'PY'
import fcntl, os, pty, resource, struct, sys, termios, time
binary, short, long_, view = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
def play(seconds):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        os.execv(binary, [binary, "-d", "paced", "--view", view, "-l", str(seconds)])
    shown = 0
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        shown += len(data)
    os.waitpid(pid, 0)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print(f"{seconds:g} s played with --view {view} in {wall:.2f} s: {cpu * 1000:.1f} ms of processor time, "
          f"{shown / wall / 1024:.1f} KiB/s drawn")
    return cpu
a, b = play(short), play(long_)
ours = (b - a) / (long_ - short)
print(f"playing on with --view {view}: {1000 * ours:.3f} ms of processor time per second of music, "
      f"{100 * ours:.4f} % of one core")
PY
