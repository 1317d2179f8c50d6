#!/usr/bin/env bash
# Installation and the Debian package, from the test's build tree:
# cmake --install puts the program and the compressed manual page under the
# prefix; cpack -G DEB makes a package with a proper control file, copyright
# and changelog, that lintian (when installed) finds no error or warning in,
# and the program unpacked from it with dpkg -x compares the examples like
# the built one.
#
# Usage: package_test.sh SOURCE_DIR BUILD_DIR PROGRAM
set -u
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
program=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")

for tool in cpack dpkg-deb dpkg; do
  if ! command -v "$tool" > /dev/null 2>&1; then
    echo "$tool is not installed: test skipped"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

# Runs a program on the examples as a user would; prints its output and exit code.
compare_examples() {
  (cd "$source_dir/examples" && "$1" /ct old.txt new.txt < /dev/null 2>&1; echo "exit code $?")
}
expected=$(compare_examples "$program")

# The manual page as installed: docs/kolvanti.1 compressed with gzip -9n,
# so with no name or time stamp of its own.
gzip -9n < "$source_dir/docs/kolvanti.1" > "$work/kolvanti.1.gz"

# cmake --install
if cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log" 2>&1; then
  for file in bin/kolvanti share/man/man1/kolvanti.1.gz; do
    [ -f "$work/prefix/$file" ] || fail "cmake --install: no $file under the prefix"
  done
  [ -x "$work/prefix/bin/kolvanti" ] || fail "cmake --install: bin/kolvanti is not executable"
  cmp -s "$work/prefix/share/man/man1/kolvanti.1.gz" "$work/kolvanti.1.gz" ||
    fail "cmake --install: the installed manual page is not docs/kolvanti.1 as gzip -9n compresses it"
else
  cat "$work/install.log"
  fail "cmake --install failed"
fi

# cpack -G DEB, with its work and the package in the scratch folder.
if ! (cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package") \
    > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "cpack -G DEB failed"
  exit 1
fi
packages=("$work"/package/kolvanti_*.deb)
if [ "${#packages[@]}" -ne 1 ] || [ ! -f "${packages[0]}" ]; then
  cat "$work/cpack.log"
  echo "cpack -G DEB made no single kolvanti_*.deb:" "${packages[@]}"
  exit 1
fi
deb=${packages[0]}

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kolvanti ] || fail "Package field: $(field Package)"
version=$(sed -n 's/^project(kolvanti VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] && [ "$(field Version)" = "$version" ] || fail "Version field: $(field Version), project: $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture field: $(field Architecture)"
grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' <<< "$(field Maintainer)" || fail "Maintainer field: $(field Maintainer)"
description=$(field Description)
synopsis=$(head -n 1 <<< "$description")
[ -n "$synopsis" ] && [ "${#synopsis}" -le 80 ] || fail "Description synopsis: $synopsis"
[ "$(wc -l <<< "$description")" -ge 3 ] || fail "Description has no long text: $description"
grep -q "side by side" <<< "$description" || fail "Description does not say what Kolvanti does: $description"

contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/kolvanti ./usr/share/man/man1/kolvanti.1.gz \
            ./usr/share/doc/kolvanti/copyright ./usr/share/doc/kolvanti/changelog.gz; do
  grep -q " $file\$" <<< "$contents" || fail "the package lacks $file"
done
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/kolvanti$' <<< "$contents" ||
  fail "./usr/bin/kolvanti is not an executable owned by root: $(grep usr/bin/kolvanti <<< "$contents")"

# The program unpacked from the package, on the examples it brings and on
# those of the source tree.
dpkg -x "$deb" "$work/root" || fail "dpkg -x failed"
cmp -s "$work/root/usr/share/man/man1/kolvanti.1.gz" "$work/kolvanti.1.gz" ||
  fail "the packaged manual page is not docs/kolvanti.1 as gzip -9n compresses it"
# The changelog's latest entry is the package's version.
latest=$(gzip -dc "$work/root/usr/share/doc/kolvanti/changelog.gz" 2>&1 | head -n 1)
[[ "$latest" == "kolvanti ($version) "* ]] || fail "the changelog does not start with version $version: $latest"
unpacked=$work/root/usr/bin/kolvanti
# Depends names the package of every shared library the program loads (the
# C library at least; the C++ runtime too where it is not linked in).
depends=$(field Depends | tr ',|' '\n\n' | awk '{ print $1 }')
grep -qxF libc6 <<< "$depends" || fail "Depends field lacks libc6: $(field Depends)"
while read -r library; do
  owner=$( (dpkg -S "$library" || dpkg -S "$(realpath "$library")") 2> /dev/null | head -n 1 | cut -d: -f1)
  [ -n "$owner" ] || { fail "no package owns $library, which the program loads"; continue; }
  grep -qxF "$owner" <<< "$depends" || fail "Depends field lacks $owner, for $library: $(field Depends)"
done < <(ldd "$unpacked" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }')
got=$(compare_examples "$unpacked")
[ "$got" = "$expected" ] || fail "the unpacked program compares the examples differently:"$'\n'"$got"
grep -q '^exit code 4$' <<< "$got" || fail "the unpacked program does not find the 4 mismatches: $got"
packaged_examples=$work/root/usr/share/doc/kolvanti/examples
got=$(cd "$packaged_examples" 2>/dev/null && "$unpacked" /ct old.txt new.txt < /dev/null 2>&1; echo "exit code $?")
[ "$got" = "$expected" ] || fail "the packaged examples compare differently:"$'\n'"$got"

# lintian: no error and no warning (its notes at info level are shown).
if command -v lintian > /dev/null 2>&1; then
  if ! lintian --tag-display-limit 0 --display-info --fail-on error,warning "$deb" > "$work/lintian.log" 2>&1; then
    cat "$work/lintian.log"
    fail "lintian finds errors or warnings in $(basename "$deb")"
  fi
  linted="lintian: $(grep -c '^[EWI]: ' "$work/lintian.log") notes, none above info"
else
  linted="lintian is not installed: not linted"
fi

[ "$failed" -eq 0 ] && echo "installed and packaged: $(basename "$deb"), Depends: $(field Depends); $linted"
exit "$failed"
