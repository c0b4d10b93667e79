#!/usr/bin/env bash
# The service-desktop link's figures (see link_latency_bench.cpp):
#   bench/link/run_link_bench.sh BUILD_DIR [RUNS]
# Each run prints the log-line latencies (1 and 50 `aircasterctl log` clients, 50 and one that
# has stopped reading, each beside a bare-write baseline) and the restart round trip.
set -euo pipefail
build=${1:?usage: run_link_bench.sh BUILD_DIR [RUNS]}
runs=${2:-3}
cmake --build "$build" --target link_latency_bench aircasterctl aircaster >/dev/null
for i in $(seq "$runs"); do
  echo "== run $i"
  "$build/bench/link_latency_bench" --bin "$build/bin" --lines 10000 --interval-us 500 --restarts 50
done
