#!/usr/bin/env bash
# The manual page renders without a warning, as groff reads it and as man
# formats it for a terminal, it describes every option letter of the
# program's usage screen and every setting the program reads, and its
# heading carries the project's version.
#
# Usage: manpage_test.sh SOURCE_DIR PROGRAM
set -u
source_dir=$(cd "$1" && pwd)
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
page=$source_dir/docs/kolvanti.1

if ! command -v groff > /dev/null 2>&1; then
  echo "groff is not installed (apt-get install groff-base): test skipped"
  exit 77
fi

failed=0

# groff ends with status 0 after most warnings, so its messages are the test.
for flags in "-man -ww -z" "-t -man -Tutf8 -ww -z" "-t -man -Tutf8 -rLL=78n -ww -z"; do
  # shellcheck disable=SC2086
  messages=$(groff $flags "$page" 2>&1 > /dev/null)
  if [ -n "$messages" ]; then
    echo "groff $flags docs/kolvanti.1:"
    echo "$messages"
    failed=1
  fi
done

# Prints the body of section $1 of the page.
section() {
  awk -v name="$1" '
    /^\.SH / { inside = ($0 == ".SH " name || $0 == ".SH \"" name "\""); next }
    inside' "$page"
}

# Each option letter of the usage screen is an entry ".B X" under OPTIONS.
usage=$(printf 'q\n' | env -u KOLVANTI "$program" 2>&1)
letters=$(sed -n 's/^        \([A-Z]\) -- .*/\1/p' <<< "$usage")
if [ -z "$letters" ]; then
  echo "no option letters on the usage screen:"
  echo "$usage"
  failed=1
fi
options=$(section OPTIONS)
for letter in $letters; do
  if ! grep -qx "\.B $letter" <<< "$options"; then
    echo "option $letter is not described under OPTIONS"
    failed=1
  fi
done

# Each setting the program looks up is an entry ".B NAME" under ENVIRONMENT
# (the look-up reads the name in capitals).
settings=$(grep -rhoE '(SettingValue|LookUpEnvironment)\("[A-Za-z_]+"\)' \
             "$source_dir"/{app,options,listing,engine,report,platform} --include='*.cpp' |
           sed 's/.*("\(.*\)")/\1/' | tr a-z A-Z | sort -u)
if [ -z "$settings" ]; then
  echo "found no settings in the sources"
  failed=1
fi
environment=$(section ENVIRONMENT)
for name in $settings; do
  if ! grep -qx "\.B $name" <<< "$environment"; then
    echo "setting $name is not described under ENVIRONMENT"
    failed=1
  fi
done

# The three report and listing files of the FILES section.
for name in 'Kolvanti.@@@' 'Kolvanti.@R@' 'Kolvanti.@S@'; do
  if ! section FILES | grep -qxF ".I $name"; then
    echo "$name is not listed under FILES"
    failed=1
  fi
done

# The example listing is the program's own output (after the banner that
# the window load shows).
shown=$(awk '/^\.B \/cta$/ { found = 1 } found && /^\.ft CR$/ { inside = 1; next }
             inside && /^\.ft$/ { exit } inside' "$page")
real=$(cd "$source_dir/examples" && env -u KOLVANTI "$program" /cta old.txt new.txt < /dev/null 2>&1 |
       tail -n +4 | sed 's/[[:space:]]*$//')
if [ -z "$shown" ] || [ "$shown" != "$real" ]; then
  echo "the example listing under DESCRIPTION is not what kolvanti /cta old.txt new.txt lists:"
  diff <(echo "$shown") <(echo "$real")
  failed=1
fi

# The page's heading names the program's major.minor version.
version=$(sed -n 's/^project(kolvanti VERSION \([0-9]*\.[0-9]*\).*/\1/p' "$source_dir/CMakeLists.txt")
if ! grep -q "^\.TH KOLVANTI 1 \"[^\"]*\" \"Kolvanti $version\" " "$page"; then
  echo "the .TH line does not name Kolvanti $version: $(grep '^\.TH' "$page")"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "docs/kolvanti.1 renders cleanly and covers" $letters $settings
exit "$failed"
