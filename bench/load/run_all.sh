#!/usr/bin/env bash
# The live-stream load runs: N listeners of one source at 24 kbit/s, connects ramped at
# 1000/s (RATE 0: all at once), a fresh server for every run so that its memory per listener
# is its own:
#   - `aircaster -service` pinned to cores 0-1, at each send interval;
#   - with BASELINE set, the same server built from an earlier tree, in the same round (before
#     and after under the same machine load), at each of BASELINE_INTERVALS (default 0; an
#     earlier tree without the setting sends each chunk at once whatever it is given);
#   - Icecast 2 pinned to cores 0-1 relaying our stream (our server then runs on cores 4-5 as
#     its source).
# The load client runs on the other cores. One JSON line per measurement on standard output,
# with the machine's load average at its end and the run it belongs to ("run": RUN, by
# default the time this script started), so that files of several runs can be put together.
#   bench/load/run_all.sh BUILD_DIR [SECONDS]
#   environment: COUNTS ("1000 5000 10000 19000"), INTERVALS ("0 500 1000"), RATES ("1000"),
#                BASELINE (a build directory), BASELINE_INTERVALS ("0"), ROUNDS (1: the
#                whole set this many times over, each line with its "round"), ICECAST (1; 0
#                leaves it out), ICY (1: every listener of ours and of the baseline asks
#                for stream metadata, labelled "ours-icy" and "before-icy"), RUN (the run's
#                name in every line), SERVER_CORES (0,1: where our server and Icecast run),
#                CLIENT_CORES (2-3,6-15: where the load client runs)
set -euo pipefail
build=$(cd "$1" && pwd) seconds=${2:-20}
counts=${COUNTS:-1000 5000 10000 19000} intervals=${INTERVALS:-0 500 1000}
rates=${RATES:-1000} icecast=${ICECAST:-1} server_cores=${SERVER_CORES:-0,1}
baseline_intervals=${BASELINE_INTERVALS:-0} rounds=${ROUNDS:-1}
baseline=${BASELINE:+$(cd "$BASELINE" && pwd)}
here=$(cd "$(dirname "$0")" && pwd)
run=${RUN:-$(date -u +%Y-%m-%dT%H:%M:%SZ)}
case $run in *[!A-Za-z0-9_.:-]*) echo "RUN may hold only letters, digits and _.:-" >&2; exit 2;; esac
client=$build/bench/load_client
[ -x "$client" ] || client=${LOAD_CLIENT:?build the load_client target or set LOAD_CLIENT}
ulimit -n "$(ulimit -Hn)"
echo "descriptor limit $(ulimit -n)" >&2
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
pids=() works=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for w in "${works[@]}"; do rm -rf "$w"; done
}
trap cleanup EXIT

listen() {  # label port pid interval rate count extra...
  local label=$1 port=$2 pid=$3 interval=$4 rate=$5 n=$6; shift 6
  taskset -c "${CLIENT_CORES:-2-3,6-15}" "$client" --port "$port" --count "$n" --rate "$rate" \
    --seconds "$seconds" --kbps 24 --pid "$pid" --label "$label" --interval "$interval" "$@" |
    sed "s/}\$/,\"load_avg_1min\":$(cut -d' ' -f1 /proc/loadavg),\"run\":\"$run\",\"round\":${round:-1}}/" || true
}

ours() {  # label build interval rate count
  local label=$1 b=$2 interval=$3 rate=$4 n=$5 port pid
  export WORK=$(mktemp -d /tmp/aircaster-load-XXXXXX); works+=("$WORK")
  port=$(free_port)
  pid=$("$here/run_server.sh" "$b" "$port" "$server_cores" "$interval") || return 0
  pids+=("$pid")
  sleep 8  # the ring holds 32 chunks after about 3.2 s of sound
  if [ "${ICY:-0}" = 1 ]; then
    listen "$label-icy" "$port" "$pid" "$interval" "$rate" "$n" \
      --path "/aircaster.mp3?src=1&kbps=24" --burst-bytes "${burst:?}" --icy 1
  else
    listen "$label" "$port" "$pid" "$interval" "$rate" "$n" \
      --path "/aircaster.mp3?src=1&kbps=24" --burst-bytes "${burst:?}"
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
  sleep 3
}

theirs() {  # rate count
  local rate=$1 n=$2 port ice
  export WORK=$(mktemp -d /tmp/icecast-load-XXXXXX); works+=("$WORK"); chmod 755 "$WORK"
  port=$(free_port)
  ice=$("$here/run_icecast.sh" "$source_port" "$port" "$server_cores" "$backlog"); pids+=("$ice")
  sleep 4
  listen icecast "$port" "$ice" -1 "$rate" "$n" --path /live --burst-bytes "$burst"
  kill "$ice"; wait "$ice" 2>/dev/null || true
  sleep 3
}

# The backlog a new listener gets at once, from a server that has run for a while.
export WORK=$(mktemp -d /tmp/aircaster-load-XXXXXX); works+=("$WORK")
port=$(free_port)
probe=$("$here/run_server.sh" "$build" "$port" "$server_cores"); pids+=("$probe")
sleep 8
backlog=$("$client" --port "$port" --count 1 --rate 0 --seconds 1 --kbps 24 --label probe |
          sed -n 's/.*"burst_bytes":\([0-9]*\).*/\1/p')
# A listener's start is the arrival of three quarters of that: the backlog comes in one send,
# and its size follows the sizes of the 32 chunks at the moment of the connect (about +-10%).
burst=$((backlog * 3 / 4))
echo "32-chunk backlog: $backlog bytes; a start counts at $burst" >&2
kill "$probe"; wait "$probe" 2>/dev/null || true

# Our server on cores 4-5 as Icecast's source, for the whole session.
if [ "$icecast" = 1 ]; then
  export WORK=$(mktemp -d /tmp/aircaster-load-XXXXXX); works+=("$WORK")
  source_port=$(free_port)
  relay=$("$here/run_server.sh" "$build" "$source_port" 4,5); pids+=("$relay")
fi

for round in $(seq "$rounds"); do
  for n in $counts; do
    for rate in $rates; do
      for interval in $intervals; do
        if [ -n "$baseline" ] && [[ " $baseline_intervals " == *" $interval "* ]]; then
          ours before "$baseline" "$interval" "$rate" "$n"
        fi
        ours ours "$build" "$interval" "$rate" "$n"
      done
      if [ -n "$baseline" ]; then
        for interval in $baseline_intervals; do
          if [[ " $intervals " != *" $interval "* ]]; then
            ours before "$baseline" "$interval" "$rate" "$n"
          fi
        done
      fi
      if [ "$icecast" = 1 ]; then theirs "$rate" "$n"; fi
    done
  done
done
