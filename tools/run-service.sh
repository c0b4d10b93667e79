#!/usr/bin/env bash
# Sets up and runs the headless service: installs the packages (as root), builds, registers
# the MP3 encoder and the decoder programs found on the system, and starts `aircaster -service`
# in the foreground. Stop it with Ctrl-C; `aircasterctl restart` makes it apply changed
# settings.
#
#   tools/run-service.sh [--port N] [--no-install]
#
# Machine-wide files (the settings hive, the shared data folder with the recordings, the
# component registrations) live under $AIRCASTER_ROOT, by default .aircaster in this checkout,
# so a trial run needs no system folders. The registrations are trusted because the user who
# runs this owns that root (aircasterctl makes their folder 0755 and the file 0644 whatever the
# umask); a root owned by someone else, or one that root made, refuses them with the reason. aircasterctl changes this service's settings when it runs with
# the same AIRCASTER_ROOT. --port N stores N as the web server's port before the start;
# without it, a run without root uses 8085 unless a port was set before, since ports below
# 1024 need root. --no-install skips the package installation.
#
# The service prints "aircaster: log files in FOLDER" and, once the port is bound,
# "aircaster: listening on port N"; every log line also goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: tools/run-service.sh [--port N] [--no-install]" >&2; exit 2; }
port=""
install=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
    --port=*) port=${1#--port=}; shift ;;
    --no-install) install=no; shift ;;
    *) usage ;;
  esac
done
if [ -n "$port" ] && ! { [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ]; }; then
  echo "tools/run-service.sh: --port takes a number from 1 to 65535" >&2
  exit 2
fi

if [ "$install" = yes ] && [ "$(id -u)" -eq 0 ]; then tools/install-deps.sh; fi
# Only the three programs it runs, in a build folder of its own (no tests, benchmarks or
# desktop window), so a first run builds a fraction of what tools/test.sh builds. A folder
# configured before (AIRCASTER_RUN_BUILD, say a full build) keeps its own options.
build=${AIRCASTER_RUN_BUILD:-build-run}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DAIRCASTER_TESTS=OFF -DAIRCASTER_BENCH=OFF \
    -DAIRCASTER_DESKTOP=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target aircaster aircasterctl mp3enc

export AIRCASTER_ROOT=${AIRCASTER_ROOT:-$PWD/.aircaster}
ctl=$build/bin/aircasterctl
$ctl component mp3el "$(cd "$build/bin" && pwd)/mp3enc"
# Debian's decoder programs take the command lines of the import's decoder components; one
# registered before (by hand, elsewhere) is kept.
for entry in oggdec:oggdec flacdec:flac aacdec:faad; do
  component=${entry%%:*}
  program=$(command -v "${entry##*:}" || true)
  if [ -n "$program" ] && ! $ctl component "$component" >/dev/null 2>&1; then
    $ctl component "$component" "$program"
  fi
done
if [ -n "$port" ]; then
  $ctl set WebAccess ServerPort "$port"
elif ! $ctl get --stored WebAccess ServerPort >/dev/null 2>&1 && [ "$(id -u)" -ne 0 ]; then
  $ctl set WebAccess ServerPort 8085
fi
echo "Aircaster: settings under $AIRCASTER_ROOT; change them with"
echo "  AIRCASTER_ROOT=$AIRCASTER_ROOT $ctl set SECTION KEY VALUE"
exec "$build/bin/aircaster" -service
