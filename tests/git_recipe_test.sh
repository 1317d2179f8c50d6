#!/usr/bin/env bash
# The README's git recipes on a scratch repository: git difftool with
# 'kolvanti /c' lists every changed file, whatever kolvanti's exit code,
# both as a one-off command (-x) and as a registered difftool (-t).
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

# A git of its own: no user or system configuration, no pager, no prompts,
# and git's temporary copies under a short folder (kolvanti keeps names to
# 40 characters).
export HOME=$work GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=$work/gitconfig
export GIT_PAGER=cat PAGER=cat GIT_TERMINAL_PROMPT=0 TMPDIR=/tmp
export GIT_AUTHOR_NAME=Tester GIT_AUTHOR_EMAIL=tester@example.org
export GIT_COMMITTER_NAME=Tester GIT_COMMITTER_EMAIL=tester@example.org
export PATH="$work/bin:$PATH"
unset KOLVANTI KOLVANTI_MEMORY KOLVANTI_PRINTER GIT_DIR GIT_WORK_TREE

cd "$work/repo" || exit 1
git init -q . &&
  cp "$source_dir/examples/old.txt" notes.txt &&
  printf 'one\ntwo\nthree\n' > list.txt &&
  git add notes.txt list.txt &&
  git commit -q -m "first versions" &&
  cp "$source_dir/examples/new.txt" notes.txt &&
  printf 'one\n2\nthree\n' > list.txt ||
  { echo "cannot set up the scratch repository"; exit 1; }

failed=0
check() {  # check DESCRIPTION OUTPUT STATUS
  local what=$1 out=$2 status=$3
  local expected
  for expected in \
      "/git-blob-" \
      "notes.txt has 8 lines." \
      "The files contain 4 mismatches." \
      "list.txt has 3 lines." \
      "The files contain one mismatch."; do
    if ! grep -qF -- "$expected" <<< "$out"; then
      echo "$what: no \"$expected\" in the output"
      failed=1
    fi
  done
  if [ "$status" -ne 0 ]; then
    echo "$what: git difftool ended with $status"
    failed=1
  fi
  if grep -q $'\e' <<< "$out"; then
    echo "$what: escape sequences in output that is not a terminal"
    failed=1
  fi
}

out=$(git difftool -y -x 'kolvanti /c' < /dev/null 2>&1)
check "git difftool -y -x 'kolvanti /c'" "$out" $?

git config --global difftool.kolvanti.cmd 'kolvanti /c "$LOCAL" "$REMOTE"'
out=$(git difftool -y -t kolvanti < /dev/null 2>&1)
check "git difftool -y -t kolvanti" "$out" $?

# Two commits, as the README shows it.
git commit -q -a -m "second versions"
out=$(git difftool -y -x 'kolvanti /c' HEAD~1 HEAD < /dev/null 2>&1)
check "git difftool -y -x 'kolvanti /c' HEAD~1 HEAD" "$out" $?

if [ "$failed" -ne 0 ]; then
  echo "last output:"
  echo "$out"
  exit 1
fi
echo "the git recipes list both changed files"
