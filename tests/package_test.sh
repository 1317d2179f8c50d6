#!/usr/bin/env bash
# Installation and the Debian package, from the test's build tree:
# cmake --install puts the program and the manual page under the prefix;
# cpack -G DEB makes a package with a proper control file, and the program
# unpacked from it with dpkg -x compares the examples like the built one.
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

# cmake --install
if cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log" 2>&1; then
  for file in bin/kolvanti share/man/man1/kolvanti.1; do
    [ -f "$work/prefix/$file" ] || fail "cmake --install: no $file under the prefix"
  done
  [ -x "$work/prefix/bin/kolvanti" ] || fail "cmake --install: bin/kolvanti is not executable"
  cmp -s "$work/prefix/share/man/man1/kolvanti.1" "$source_dir/docs/kolvanti.1" ||
    fail "cmake --install: the installed manual page is not docs/kolvanti.1"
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
for library in libc6 libstdc++6; do
  field Depends | tr ',|' '\n\n' | awk '{ print $1 }' | grep -qxF "$library" ||
    fail "Depends field lacks $library: $(field Depends)"
done
description=$(field Description)
synopsis=$(head -n 1 <<< "$description")
[ -n "$synopsis" ] && [ "${#synopsis}" -le 80 ] || fail "Description synopsis: $synopsis"
[ "$(wc -l <<< "$description")" -ge 3 ] || fail "Description has no long text: $description"
grep -q "side by side" <<< "$description" || fail "Description does not say what Kolvanti does: $description"

contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/kolvanti ./usr/share/man/man1/kolvanti.1; do
  grep -q " $file\$" <<< "$contents" || fail "the package lacks $file"
done
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/kolvanti$' <<< "$contents" ||
  fail "./usr/bin/kolvanti is not an executable owned by root: $(grep usr/bin/kolvanti <<< "$contents")"

# The program unpacked from the package, on the examples it brings and on
# those of the source tree.
dpkg -x "$deb" "$work/root" || fail "dpkg -x failed"
unpacked=$work/root/usr/bin/kolvanti
got=$(compare_examples "$unpacked")
[ "$got" = "$expected" ] || fail "the unpacked program compares the examples differently:"$'\n'"$got"
grep -q '^exit code 4$' <<< "$got" || fail "the unpacked program does not find the 4 mismatches: $got"
packaged_examples=$work/root/usr/share/doc/kolvanti/examples
got=$(cd "$packaged_examples" 2>/dev/null && "$unpacked" /ct old.txt new.txt < /dev/null 2>&1; echo "exit code $?")
[ "$got" = "$expected" ] || fail "the packaged examples compare differently:"$'\n'"$got"

[ "$failed" -eq 0 ] && echo "installed and packaged: $(basename "$deb"), Depends: $(field Depends)"
exit "$failed"
