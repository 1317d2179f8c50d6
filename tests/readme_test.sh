#!/usr/bin/env bash
# Runs the README's checked examples and compares what they print with the
# output shown under them, so the README never shows a listing, a report or
# a command line that the program does not produce or accept.
#
# A checked example is the line "<!-- checked example -->", then a ```sh
# block (the commands) and a ```text block (their standard output and
# standard error). The examples run in order, each from the top of one
# scratch copy of the project (build/kolvanti is the program under test,
# examples/ a copy), with standard input empty. The output must match to
# the byte, trailing blanks included.
#
# Usage: readme_test.sh SOURCE_DIR PROGRAM
set -u
source_dir=$(cd "$1" && pwd)
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/build" "$work/checks"
ln -s "$program" "$work/build/kolvanti"
cp -R "$source_dir/examples" "$work/examples"

# Split the README into checks/N.sh and checks/N.out.
awk -v dir="$work/checks" '
  /^<!-- checked example -->$/ { n++; want = "sh"; next }
  want != "" && /^```/ {
    if (inside) { inside = 0; want = (want == "sh") ? "text" : ""; next }
    if ($0 == "```" want) { inside = 1; file = dir "/" n "." (want == "sh" ? "sh" : "out"); printf "" > file; next }
  }
  inside { print > file }
' "$source_dir/README.md"

count=$(ls "$work/checks" | grep -c '\.sh$')
if [ "$count" -eq 0 ]; then
  echo "README.md has no checked examples"
  exit 1
fi

# A clean environment, but a sanitizer build keeps its settings.
sanitizer_settings=()
for name in ASAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!name:-}" ] && sanitizer_settings+=("$name=${!name}")
done

failed=0
for n in $(seq 1 "$count"); do
  if [ ! -f "$work/checks/$n.out" ]; then
    echo "checked example $n has no text block"
    failed=1
    continue
  fi
  (
    cd "$work" &&
      env -i PATH="$work/build:/usr/bin:/bin" HOME="$work" LANG=C.UTF-8 "${sanitizer_settings[@]}" \
        bash "$work/checks/$n.sh"
  ) < /dev/null > "$work/checks/$n.got" 2>&1
  if ! diff -u "$work/checks/$n.out" "$work/checks/$n.got" > "$work/checks/$n.diff"; then
    echo "checked example $n differs from README.md:"
    sed 's/^/    /' "$work/checks/$n.sh"
    cat "$work/checks/$n.diff"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "$count checked examples of README.md print what it shows"
exit "$failed"
