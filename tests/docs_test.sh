#!/usr/bin/env bash
# The manual pages and the bash completions: the pages render without a
# warning (groff -wall, mandoc -T lint, man -l), each names every option the
# programs take (zemplay's from its option table, zemc's from its argument
# checks) and zemplay's keys; the completions offer every long option, and
# tune files (sources and images) after -t.
#     docs_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "docs test: $*" >&2; failures=$((failures + 1)); }

command -v groff >/dev/null || { echo "docs test: groff is missing (install groff-base)" >&2; exit 1; }
for page in "$source_dir"/man/zemplay.1 "$source_dir"/man/zemc.1; do
  name=$(basename "$page")
  warnings=$(groff -man -Tutf8 -wall -z "$page" 2>&1) || fail "$name: groff failed"
  [ -z "$warnings" ] || fail "$name: groff -wall: $warnings"
  if command -v mandoc >/dev/null; then
    lint=$(mandoc -T lint -W warning "$page" 2>&1) || true
    [ -z "$lint" ] || fail "$name: mandoc -T lint: $lint"
  else
    echo "docs test: mandoc is not installed; its lint is left out"
  fi
  if command -v man >/dev/null; then
    rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err") || fail "$name: man -l failed"
    [ ! -s "$work/man.err" ] || fail "$name: man -l: $(cat "$work/man.err")"
    [ -n "$rendered" ] || fail "$name: man -l rendered nothing"
  fi
done

# Whether the OPTIONS section of a page has an item headed by the option (in
# a page a dash is written \-): .B \-q, .BR \-i ", " \-\-info,
# .BI \-t " FILE" "\fR, \fP\-\-tune " FILE
names_option() {
  local escaped
  escaped=$(sed 's/-/\\\\-/g' <<<"$2")
  sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' "$1" | awk 'previous == ".TP" { print } { previous = $0 }' |
    grep -qE -- "^\.B[IR]? (.* )?\"?([^ ]*\\\\fP)?${escaped}([ \"]|\$)"
}

# zemplay: every name in the option table.
table=$(sed -n '/option_table\[\] = {/,/^};/p' "$source_dir/src/zemplay/options.cpp")
long_options=$(grep -o '{"[a-z-]*"' <<<"$table" | tr -d '{"')
short_options=$(grep -o "\", '[a-zA-Z]'" <<<"$table" | tr -d "\", '")
[ "$(wc -w <<<"$long_options")" -ge 15 ] || fail "the option table was not found: $long_options"
for option in $long_options; do
  names_option "$source_dir/man/zemplay.1" "--$option" || fail "zemplay.1 does not describe --$option"
done
for option in $short_options; do
  names_option "$source_dir/man/zemplay.1" "-$option" || fail "zemplay.1 does not describe -$option"
done
for key in space left right down up "< \" / \" >" "[ \" / \" ]" "+" "\\-" ".B m" "h \" or \" ?" "q \" or \" Esc"; do
  sed -n '/^\.SH KEYS/,/^\.SH STATUS/p' "$source_dir/man/zemplay.1" | grep -qF -- "$key" || fail "zemplay.1 lacks the key $key"
done

# zemc: every spelling its argument checks accept.
zemc_options=$(grep -o 'strcmp(arg, "-[a-zA-Z-]*")' "$source_dir/src/zemc/main.cpp" | grep -o '"-[a-zA-Z-]*"' | tr -d '"')
[ "$(wc -w <<<"$zemc_options")" -ge 10 ] || fail "zemc's options were not found: $zemc_options"
for option in $zemc_options; do
  names_option "$source_dir/man/zemc.1" "$option" || fail "zemc.1 does not describe $option"
done
grep -qF 'tune\-language.md' "$source_dir/man/zemc.1" || fail "zemc.1 does not point to the tune language's reference"

# The completions, as bash calls them.
mkdir -p "$work/tunes/folder"
touch "$work/tunes/"{song.zem,LOUD.ZEM,tune.img,wide.ext,old.kro,notes.txt,out.wav}
complete_line() {  # program, then the words; the last is the one being completed
  local program=$1
  shift
  (cd "$work/tunes" && bash -c "source '$source_dir/completions/$program'
    COMP_WORDS=(\"\$@\"); COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1)); _$program
    printf '%s\n' \"\${COMPREPLY[@]}\" | sed 's/ \$//' | sort | tr '\n' ' '" _ "$program" "$@")
}
expect_completion() {  # expected words (sorted, space-separated), program, words
  local expected=$1
  shift
  local got
  got=$(complete_line "$@")
  [ "$got" = "$expected" ] || fail "completing '$*': expected '$expected', got '$got'"
}
offered=$(complete_line zemplay --)
for option in $long_options; do
  grep -qw -- "--$option" <<<"$offered" || fail "the completion does not offer --$option: $offered"
done
expect_completion "LOUD.ZEM folder/ old.kro song.zem tune.img wide.ext " zemplay -t ""
expect_completion "song.zem " zemplay --watch --tune s
expect_completion "folder/ out.wav " zemplay -t song.zem ""
expect_completion "flac " zemplay --format f
expect_completion "--watch " zemplay --wa
offered=$(complete_line zemc -)
for option in $zemc_options; do
  grep -qw -- "$option" <<<"$offered" || fail "the completion does not offer $option to zemc: $offered"
done
expect_completion "LOUD.ZEM folder/ song.zem " zemc ""
expect_completion "folder/ old.kro tune.img wide.ext " zemc --decompile ""
expect_completion "folder/ tune.img wide.ext " zemc song.zem -o ""

[ "$failures" -eq 0 ] || exit 1
echo "docs test: both pages render cleanly and name every option; the completions offer them"
