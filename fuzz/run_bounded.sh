#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz, in build-fuzz/) and runs each of
# them for a bounded time, side by side, on a copy of its seed corpus in a
# temporary folder: nothing is written into the source tree but the build.
# Fails when a target crashes, breaks an invariant or hangs; the log tail
# then shows the input (as bytes and Base64) and the stack, and the folder
# with the crashing input is kept.
#
# Usage: fuzz/run_bounded.sh [seconds per target, default 60]
# Needs clang++ with libFuzzer (scripts/install-deps.sh installs them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
cd "$root"

command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed" >&2; exit 1; }
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work="$(mktemp -d "${TMPDIR:-/tmp}/kolvanti-fuzz-XXXXXX")"
keep=false
trap '$keep || rm -rf "$work"' EXIT

# Target and the longest input it is given: one entry of 40 characters; a
# settings byte and two files of at most 4096 bytes; a few definitions files.
targets=(text_reader:4096 field_definition:40 comparison:8193 definitions_chain:2048)
pids=()
for entry in "${targets[@]}"; do
  target="${entry%%:*}"
  max_len="${entry##*:}"
  dir="$work/$target"
  mkdir -p "$dir/corpus" "$dir/crashes"
  cp "$root/fuzz/corpus/$target/"* "$dir/corpus/"
  (cd "$dir" && exec "$root/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" \
      -max_len="$max_len" -timeout=30 -print_final_stats=1 -artifact_prefix="$dir/crashes/" \
      corpus >"$dir/log" 2>&1) &
  pids+=($!)
done

passed=0
failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]%%:*}"
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units' "$work/$target/log" | awk '{print $2}') inputs, no failure"
  else
    failed=$((failed + 1))
    keep=true
    echo "fuzz_$target FAILED; the input is kept in $work/$target/crashes/" >&2
    tail -n 80 "$work/$target/log" >&2
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
