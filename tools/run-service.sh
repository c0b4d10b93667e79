#!/usr/bin/env bash
# Sets up and runs the headless service: installs the packages (as root), builds, registers
# the MP3 encoder, and starts `aircaster -service` in the foreground. Stop it with Ctrl-C.
#
# Machine-wide files live under $AIRCASTER_ROOT (default: .aircaster in this checkout), so a
# trial run needs no system folders. Without root, ports below 1024 cannot be bound, so the
# port defaults to 8085 there unless one was set before.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then tools/install-deps.sh; fi
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"

export AIRCASTER_ROOT=${AIRCASTER_ROOT:-$PWD/.aircaster}
ctl=build/bin/aircasterctl
$ctl component mp3el "$PWD/build/bin/mp3enc"
if ! $ctl get WebAccess ServerPort >/dev/null 2>&1 && [ "$(id -u)" -ne 0 ]; then
  $ctl set WebAccess ServerPort 8085
fi
port=$($ctl get WebAccess ServerPort 2>/dev/null || echo 85)
echo "Aircaster: settings under $AIRCASTER_ROOT, listening on port $port (http://127.0.0.1:$port/)"
exec build/bin/aircaster -service
