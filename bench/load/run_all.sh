#!/usr/bin/env bash
# The live-stream load runs: N = 100, 1000, 5000, 10000 listeners of one source at 24 kbit/s,
# ramped at 1000 connects/s and then all at once, first against `aircaster -service` pinned to
# cores 0-1, then against Icecast 2 pinned to cores 0-1 relaying our stream (our server then
# runs on cores 4-5 as its source). One JSON line per run on standard output.
#   bench/load/run_all.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(cd "$1" && pwd) seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
client=$build/bench/load_client
[ -x "$client" ] || client=${LOAD_CLIENT:?build the load_client target or set LOAD_CLIENT}
ulimit -n "$(ulimit -Hn)"
echo "descriptor limit $(ulimit -n)" >&2
port=$((20000 + RANDOM % 20000))
ice_port=$((port + 1))
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

run() {  # label target_port pid extra...
  local label=$1 target=$2 pid=$3; shift 3
  for n in 100 1000 5000 10000; do
    for rate in 1000 0; do
      taskset -c 2-3,6-15 "$client" --port "$target" --count "$n" --rate "$rate" \
        --seconds "$seconds" --kbps 24 --pid "$pid" --label "$label" "$@" || true
      sleep 5
    done
  done
}

# Our server alone on cores 0-1.
export WORK=$(mktemp -d /tmp/aircaster-load-XXXXXX)
ours=$("$here/run_server.sh" "$build" "$port" 0,1); pids+=("$ours")
sleep 8  # the ring holds 32 chunks after about 3.2 s of sound
burst=$("$client" --port "$port" --count 1 --rate 0 --seconds 1 --kbps 24 --label probe |
        sed -n 's/.*"burst_bytes":\([0-9]*\).*/\1/p')
echo "32-chunk backlog: $burst bytes" >&2
run ours "$port" "$ours" --path "/aircaster.mp3?src=1&kbps=24" --burst-bytes "$burst"
kill "$ours"; sleep 2

# Icecast on cores 0-1, our server on 4-5 as its source.
export WORK=$(mktemp -d /tmp/aircaster-load-XXXXXX)
ours=$("$here/run_server.sh" "$build" "$port" 4,5); pids+=("$ours")
sleep 3
export WORK=$(mktemp -d /tmp/icecast-load-XXXXXX); chmod 755 "$WORK"
ice=$("$here/run_icecast.sh" "$port" "$ice_port" 0,1 "$burst"); pids+=("$ice")
sleep 4
run icecast "$ice_port" "$ice" --path /live --burst-bytes "$burst"
