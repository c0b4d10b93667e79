#!/usr/bin/env bash
# Runs every libFuzzer program in a folder for the given number of seconds each, as many at
# once as there are processors (each fuzzer uses one). A program with a folder of its own name
# under tools/fuzz-seeds starts from those inputs (copied: libFuzzer adds what it finds to its
# corpus folder). Each program's last lines are printed when it ends; any failure fails the run.
set -euo pipefail
dir=$1
seconds=${2:-30}
jobs=${FUZZ_JOBS:-$(nproc)}
seeds="$(cd "$(dirname "$0")" && pwd)/fuzz-seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fuzz_one() {
  local f=$1 name corpus=()
  name=$(basename "$f")
  if [ -d "$seeds/$name" ]; then
    corpus=("$work/$name.corpus")
    mkdir "${corpus[0]}"
    cp "$seeds/$name"/* "${corpus[0]}"/
  fi
  if "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "${corpus[@]}" \
    >"$work/$name.log" 2>&1; then
    printf 'fuzzed %s for %ss\n%s\n' "$name" "$seconds" "$(tail -n 12 "$work/$name.log")"
  else
    printf 'fuzzer %s failed\n%s\n' "$name" "$(tail -n 60 "$work/$name.log")"
    return 1
  fi
}

shopt -s nullglob
failed=0
running=0
for f in "$dir"/*_fuzz; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$f" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] || { echo "tools/run-fuzzers.sh: a fuzzer failed" >&2; exit 1; }
