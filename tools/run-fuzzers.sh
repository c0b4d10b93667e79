#!/usr/bin/env bash
# Runs every libFuzzer program in a folder for the given number of seconds each. A program
# with a folder of its own name under tools/fuzz-seeds starts from those inputs (copied:
# libFuzzer adds what it finds to its corpus folder).
set -euo pipefail
dir=$1
seconds=${2:-30}
seeds="$(cd "$(dirname "$0")" && pwd)/fuzz-seeds"
shopt -s nullglob
for f in "$dir"/*_fuzz; do
  name=$(basename "$f")
  corpus=()
  if [ -d "$seeds/$name" ]; then
    corpus=("$(mktemp -d)")
    cp "$seeds/$name"/* "${corpus[0]}"/
  fi
  echo "fuzzing $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "${corpus[@]}" 2>&1 | tail -n 12
  status=${PIPESTATUS[0]}
  [ ${#corpus[@]} -eq 0 ] || rm -rf "${corpus[0]}"
  [ "$status" -eq 0 ] || { echo "fuzzer $name failed"; exit 1; }
done
