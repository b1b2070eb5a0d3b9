#!/usr/bin/env bash
# The Python binding, as a user gets it: the project installed into a
# temporary prefix, the package installed there with pip (offline, the build
# dependencies from Debian), then
#  - found beside the prefix's library without being told where it is;
#  - its pytest suite run against this build's library and zemplay program.
#     python_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "python test: $*" >&2; exit 1; }

# The first interpreter that has what the binding and its tests need.
python=
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import numpy, pytest, setuptools' 2>/dev/null && "$candidate" -m pip --version >/dev/null 2>&1; then
    python=$candidate
    break
  fi
done
[ -n "$python" ] || fail "no python3 with numpy, pytest, setuptools and pip (bash scripts/install-deps.sh)"

prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
cp -r "$source_dir/python" "$work/package"  # pip builds in the folder it is given
PIP_BREAK_SYSTEM_PACKAGES=1 "$python" -m pip install --quiet --no-index --no-build-isolation --no-deps \
  --disable-pip-version-check --root-user-action=ignore --prefix "$prefix" "$work/package" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log" >&2; fail "pip install failed"; }
# Where pip put it depends on the interpreter's layout (Debian's adds local/).
package=$(find "$prefix" -path '*-packages/zemplay/__init__.py' | head -n 1)
[ -n "$package" ] || fail "pip installed no package zemplay into $prefix"
site=$(dirname "$(dirname "$package")")

# Found beside the prefix, with no hint: the library of the prefix, not the build's.
found=$(cd "$work" && env -u ZEMPLAY_LIBRARY PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$site" "$python" -c \
  'import zemplay._library as l, zemplay; print(l.lib._name); print(zemplay.Song.builtin().name)')
case "$found" in "$prefix/lib/libzemplay.so"*) ;; *) fail "the library found was: $found" ;; esac

cd "$work"
PYTHONDONTWRITEBYTECODE=1 ZEMPLAY_LIBRARY="$build_dir/libzemplay.so" ZEMPLAY_PROGRAM="$build_dir/zemplay" PYTHONPATH="$site" \
  "$python" -m pytest -q -p no:cacheprovider "$source_dir/python/tests"
