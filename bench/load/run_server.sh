#!/usr/bin/env bash
# Starts `aircaster -service` for the load runs: a temporary machine root and home, one live
# source on the paced test capture device (a 440 Hz tone), pinned to the given cores, with the
# given send interval of the live streams (default 0; a build without the setting ignores it).
# Waits until the server itself listens on PORT.
#   run_server.sh BUILD_DIR PORT CORES [INTERVAL_MS] -> prints the server's pid; its stderr
#   goes to $WORK/stderr.txt
set -euo pipefail
build=$1 port=$2 cores=$3 interval=${4:-0}
work=${WORK:-$(mktemp -d /tmp/aircaster-load-XXXXXX)}
export AIRCASTER_ROOT=$work/machine HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR XDG_CACHE_HOME
cat > "$work/asound.conf" <<CONF
pcm_type.aircastertest { lib "$build/lib/alsa/libasound_module_pcm_aircastertest.so" }
pcm.plug { @args [ SLAVE ] @args.SLAVE { type string } type plug slave.pcm \$SLAVE }
pcm.null { type null }
pcm.!default { type aircastertest frequency 440 }
CONF
export ALSA_CONFIG_PATH=$work/asound.conf
ctl=$build/bin/aircasterctl
$ctl set WebAccess ServerPort "$port"
$ctl set WebAccess StreamSendIntervalMs "$interval"
$ctl set Live Sources 1
$ctl component mp3el "$build/bin/mp3enc"
# As many descriptors as the hard limit allows (each listener needs a socket and, while it
# has a thread, that thread's stop event).
ulimit -n "$(ulimit -Hn)"
taskset -c "$cores" "$build/bin/aircaster" -service > /dev/null 2> "$work/stderr.txt" &
pid=$!
for _ in $(seq 100); do
  if ss -Hltnp "sport = :$port" | grep -q "pid=$pid,"; then echo "$pid"; exit 0; fi
  sleep 0.1
done
echo "run_server.sh: the server does not listen on port $port" >&2
kill "$pid" 2>/dev/null || true
exit 1
