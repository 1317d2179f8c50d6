#!/usr/bin/env bash
# The README's git recipes on a scratch repository: the registered difftool,
# the one-off difftool command and the external diff driver for git diff
# list every changed file, also after a file of 300 mismatches (an exit code
# that git would take for a crash) and under a path of more than 40
# characters.
#
# Usage: git_recipe_test.sh SOURCE_DIR PROGRAM
set -u
source_dir=$(cd "$1" && pwd)
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

if ! command -v git > /dev/null 2>&1; then
  echo "git is not installed (apt-get install git): test skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/repo"
ln -s "$program" "$work/bin/kolvanti"
cp "$source_dir/examples/git-kolvanti-diff" "$work/bin/"

# A git of its own: no user or system configuration, no pager, no prompts.
export HOME=$work GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=$work/gitconfig
export GIT_PAGER=cat PAGER=cat GIT_TERMINAL_PROMPT=0
export GIT_AUTHOR_NAME=Tester GIT_AUTHOR_EMAIL=tester@example.org
export GIT_COMMITTER_NAME=Tester GIT_COMMITTER_EMAIL=tester@example.org
export PATH="$work/bin:$PATH"
unset KOLVANTI KOLVANTI_MEMORY KOLVANTI_PRINTER GIT_DIR GIT_WORK_TREE

deep="a folder whose name is longer than forty characters"
cd "$work/repo" || exit 1
git init -q . &&
  mkdir "$deep" &&
  seq 300 > "$deep/numbers.txt" &&
  cp "$source_dir/examples/old.txt" notes.txt &&
  git add . &&
  git commit -q -m "first versions" &&
  seq 300 | sed 's/^/n/' > "$deep/numbers.txt" &&
  cp "$source_dir/examples/new.txt" notes.txt ||
  { echo "cannot set up the scratch repository"; exit 1; }

failed=0
check() {  # check DESCRIPTION OUTPUT STATUS [NAME]
  local what=$1 out=$2 status=$3 name=${4:-numbers.txt}
  local expected
  for expected in \
      "$name has 300 lines." \
      "The files contain 300 mismatches." \
      "notes.txt has 8 lines." \
      "The files contain 4 mismatches."; do
    if ! grep -qF -- "$expected" <<< "$out"; then
      echo "$what: no \"$expected\" in the output"
      failed=1
    fi
  done
  if [ "$status" -ne 0 ]; then
    echo "$what: git ended with $status"
    failed=1
  fi
}

# The recipes exactly as the README gives them.
readme=$source_dir/README.md
registered=$(grep -F "git config --global difftool.kolvanti.cmd" "$readme")
one_off=$(grep -F "git difftool -y -x 'sh -c" "$readme")
driver=$(grep -F "GIT_EXTERNAL_DIFF=git-kolvanti-diff git diff" "$readme")
for recipe in "$registered" "$one_off" "$driver"; do
  [ -n "$recipe" ] || { echo "README.md lacks a git recipe"; exit 1; }
done

eval "$registered"
out=$(git difftool -y -t kolvanti < /dev/null 2>&1)
check "the registered difftool" "$out" $? "$deep/numbers.txt"

out=$(eval "$one_off" < /dev/null 2>&1)
check "the one-off difftool" "$out" $? "$deep/numbers.txt"

out=$(eval "$driver" < /dev/null 2>&1)
check "the external diff driver" "$out" $? "$deep/numbers.txt"

# Two commits, as the README shows it.
git commit -q -a -m "second versions"
out=$(git difftool -y -t kolvanti HEAD~1 HEAD < /dev/null 2>&1)
check "git difftool -y -t kolvanti HEAD~1 HEAD" "$out" $?

if [ "$failed" -ne 0 ]; then
  echo "last output:"
  echo "$out"
  exit 1
fi
echo "the git recipes list every changed file"
