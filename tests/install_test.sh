#!/usr/bin/env bash
# Installs the project from a finished build into a temporary prefix and
# builds the example (a C program, in a C-only CMake project) against it four
# times: the shared library through pkg-config and through
# find_package(zemplay), the static one through pkg-config --static
# (zemplay-static.pc) and through zemplay::zemplay_static; every build must
# render what zemplay renders.
#     install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for f in bin/zemplay bin/zemc include/zemplay/zemplay.h lib/libzemplay.a lib/libzemplay.so lib/libzemplay.so.1 \
         lib/pkgconfig/zemplay.pc lib/pkgconfig/zemplay-static.pc lib/cmake/zemplay/zemplayConfig.cmake lib/cmake/zemplay/zemplayConfigVersion.cmake \
         share/man/man1/zemplay.1 share/man/man1/zemc.1 share/bash-completion/completions/zemplay \
         share/bash-completion/completions/zemc share/doc/zemplay/tune-language.md; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done

if command -v man >/dev/null; then
  for page in zemplay zemc; do
    [ "$(man -M "$prefix/share/man" -w "$page")" = "$prefix/share/man/man1/$page.1" ] || fail "man does not find $page(1)"
  done
fi

library=$prefix/lib/libzemplay.so
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libzemplay.so.1 ] || fail "SONAME is '$soname'"
others=$(nm -D --defined-only "$library" | awk '{print $3}' | grep -v '^zemplay_' || true)
[ -z "$others" ] || fail "symbols outside zemplay_ exported: $others"
if readelf -d "$library" | grep NEEDED | grep -q asound; then fail "the library links ALSA"; fi

# Through pkg-config, as a C99 program with every warning an error.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags=$(pkg-config --cflags --libs zemplay)
case "$flags" in *asound*) fail "pkg-config names ALSA: $flags" ;; esac
cc -std=c99 -Wall -Wextra -Werror -pedantic "$source_dir/examples/render_wav.c" $flags -o "$work/render_pc"

# The static library through pkg-config: libzemplay.a and the C++ runtime
# after it, linked by the C compiler.
static_flags=$(pkg-config --static --cflags --libs zemplay-static)
cc -std=c99 -Wall -Wextra -Werror -pedantic "$source_dir/examples/render_wav.c" $static_flags -o "$work/render_static_pc"

# Through find_package, shared and static.
for kind in shared static; do
  static=OFF
  [ $kind = static ] && static=ON
  cmake -S "$source_dir/examples" -B "$work/example_$kind" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Werror" \
        -DZEMPLAY_EXAMPLE_STATIC=$static >/dev/null
  cmake --build "$work/example_$kind" >"$work/build_$kind.log" 2>&1 || { cat "$work/build_$kind.log" >&2; fail "the $kind find_package build failed"; }
done
for program in "$work/render_static_pc" "$work/example_static/render_wav"; do
  if readelf -d "$program" | grep NEEDED | grep -q libzemplay; then fail "$program needs the shared library"; fi
done

check() {  # seconds, then the tune file if any
  local expected=$work/expected.wav
  if [ $# -eq 2 ]; then
    "$prefix/bin/zemplay" -q -t "$2" -l "$1" - >"$expected" 2>/dev/null
  else
    "$prefix/bin/zemplay" -q -l "$1" - >"$expected" 2>/dev/null
  fi
  LD_LIBRARY_PATH=$prefix/lib "$work/render_pc" "$@" >"$work/pc.wav"
  "$work/render_static_pc" "$@" >"$work/static_pc.wav"
  "$work/example_shared/render_wav" "$@" >"$work/cmake.wav"
  "$work/example_static/render_wav" "$@" >"$work/static_cmake.wav"
  cmp -s "$expected" "$work/pc.wav" || fail "pkg-config build differs from zemplay ($*)"
  cmp -s "$expected" "$work/static_pc.wav" || fail "pkg-config --static build differs from zemplay ($*)"
  cmp -s "$expected" "$work/cmake.wav" || fail "find_package build differs from zemplay ($*)"
  cmp -s "$expected" "$work/static_cmake.wav" || fail "zemplay::zemplay_static build differs from zemplay ($*)"
  [ "$(stat -c %s "$expected")" -gt 44 ] || fail "empty rendering ($*)"
}
check 4
check 3 "$source_dir/tests/data/speed4.ext"
check 3 "$source_dir/tests/data/ring16.ext"

# The pattern view: built each way, the same text, the row heard marked once
# among the song's 64 rows.
cc -std=c99 -Wall -Wextra -Werror -pedantic "$source_dir/examples/pattern_view.c" $flags -o "$work/pattern_pc"
LD_LIBRARY_PATH=$prefix/lib "$work/pattern_pc" 10 >"$work/pattern.txt" || fail "pattern_view failed"
"$work/example_static/pattern_view" 10 | cmp -s - "$work/pattern.txt" || fail "the pattern views differ"
[ "$(grep -c '^>' "$work/pattern.txt")" = 1 ] || fail "pattern_view marks no row, or several"
[ "$(grep -c '^[ >][0-9][0-9] |' "$work/pattern.txt")" = 64 ] || fail "pattern_view shows no 64 rows"
echo "install test: installed, built four times (shared and static), renderings identical, pattern view shown"
