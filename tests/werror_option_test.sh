#!/usr/bin/env bash
# ZEMPLAY_WERROR: off by default, so that a newer compiler's new warning does
# not stop a build; on, every part is compiled with -Werror. Both keep
# -Wall -Wextra. Configures the project twice (no tests, no benchmarks) and
# reads the compile flags the build would use.
#     werror_option_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "werror option test: $*" >&2; failures=$((failures + 1)); }

# The flags of every compiled part: the library's objects, the front-end
# layer, both programs.
parts="zemplay_song_objects zemplay_tunelang_objects zemplay_synth_objects zemplay_engine_objects
       zemplay_mix_objects zemplay_api_objects zemplay_cli_files zemplay_cli zemplay_program zemplay zemc"
for setting in default OFF ON; do
  build="$work/$setting"
  option=()
  [ "$setting" = default ] || option=(-DZEMPLAY_WERROR="$setting")
  cmake -S "$source_dir" -B "$build" -G "Unix Makefiles" -DZEMPLAY_TESTS=OFF -DZEMPLAY_BENCHMARKS=OFF \
    -DZEMPLAY_SOUND_FILES=OFF "${option[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
  for part in $parts; do
    flags="$build/CMakeFiles/$part.dir/flags.make"
    [ -f "$flags" ] || { fail "$setting: no compile flags for $part"; continue; }
    line=$(grep '^CXX_FLAGS' "$flags")
    grep -q -- ' -Wall -Wextra' <<<"$line" || fail "$setting: $part lacks -Wall -Wextra: $line"
    if [ "$setting" = ON ]; then
      grep -q -- '-Werror' <<<"$line" || fail "ON: $part lacks -Werror: $line"
    else
      ! grep -q -- '-Werror' <<<"$line" || fail "$setting: $part has -Werror: $line"
    fi
  done
done
[ "$failures" -eq 0 ] || exit 1
echo "werror option test: off by default and with OFF, on with ON, for every part"
