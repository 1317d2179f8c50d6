#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the fuzz run
# need, those that are missing only; prints nothing when none is missing.
# The README's quick start and .ci/run both call it.
set -euo pipefail

packages=(
  # Build: the compiler, CMake and GoogleTest.
  g++ cmake make libgtest-dev
  # Tests: the manual page check (groff), the git recipe, the library
  # versions the Debian package states (dpkg-shlibdeps) and its lint check,
  # the JSON record's recipes (jq, python3 for the record's checks).
  groff-base git dpkg-dev lintian jq python3
  # Fuzz run only: clang and its runtime, libFuzzer and the sanitizers.
  clang libclang-rt-dev
)

missing=()
for package in "${packages[@]}"; do
  # A removed package whose configuration files are kept is still known
  # to dpkg, so its status is what tells (grep reads it all: no early
  # close of the pipe that pipefail would count as a missing package).
  dpkg -s "$package" 2> /dev/null | grep -x 'Status: install ok installed' > /dev/null ||
    missing+=("$package")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
echo "installing ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
