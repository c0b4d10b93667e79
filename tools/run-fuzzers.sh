#!/usr/bin/env bash
# Runs every libFuzzer program in a folder for the given number of seconds each.
set -euo pipefail
dir=$1
seconds=${2:-30}
shopt -s nullglob
for f in "$dir"/*_fuzz; do
  echo "fuzzing $(basename "$f") for ${seconds}s"
  "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 2>&1 | tail -n 12
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzzer $(basename "$f") failed"; exit 1; }
done
