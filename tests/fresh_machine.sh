#!/usr/bin/env bash
# Installs Aircaster on a fresh Debian 12 root, as a station owner would on a new machine: the
# Debian package with apt-get (which must pull every dependency), and then, when it is built,
# the self-installing package after apt-get install of the libraries it needs. Each time it
# starts the service (with the built-in supervisor: no systemd runs in the root), fetches the
# connect page, 5 s of the live stream and the example recording from it, removes the
# installation and lists what is left on the root. It prints the time and disk each step took.
#
#   sudo tests/fresh_machine.sh [BUILD]
#
# BUILD (default build) holds aircaster_VERSION_amd64.deb (cmake --build BUILD --target deb) and,
# optionally, aircaster-VERSION-setup (cmake --build BUILD --target setup-package). It needs root
# (mmdebstrap, chroot, bind mounts), the Debian mirror of /etc/apt/sources.list, curl and ffprobe;
# about 2 GB in /var/tmp. KEEP=1 keeps the roots for a look afterwards. Not in the test suite:
# it downloads from the package registry, and the suite talks to 127.0.0.1 only.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "fresh_machine.sh: run as root" >&2; exit 2; }
deb=$(ls "$build"/aircaster_*_amd64.deb 2>/dev/null | head -n1 || true)
[ -n "$deb" ] || { echo "fresh_machine.sh: no .deb in $build (cmake --build $build --target deb)" >&2; exit 2; }
setup=$(ls "$build"/aircaster-*-setup 2>/dev/null | head -n1 || true)
for tool in mmdebstrap curl ffprobe; do
  command -v "$tool" >/dev/null || { echo "fresh_machine.sh: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d /var/tmp/aircaster-fresh-XXXXXX)
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  if [ "${KEEP:-0}" = 1 ]; then echo "roots kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

failures=0
say() { printf '%s\n' "$*"; }
fail() { say "FAIL: $*"; failures=$((failures + 1)); }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
used_mb() { du -sxm "$1" | cut -f1; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Runs a command in a root with a clean environment.
in_root() {
  local root=$1; shift
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
mount_root() {
  local root=$1
  mount --bind /proc "$root/proc" && mounted+=("$root/proc")
  mount --bind /dev "$root/dev" && mounted+=("$root/dev")
}
unmount_root() {
  local root=$1
  umount "$root/dev" "$root/proc"
  local kept=()
  for m in "${mounted[@]}"; do [ "$m" = "$root/proc" ] || [ "$m" = "$root/dev" ] || kept+=("$m"); done
  mounted=("${kept[@]+"${kept[@]}"}")
}
# Every path of the root, apt's caches and the mount points aside.
snapshot() {
  local root=$1
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./var/cache/apt \
    -o -path ./var/lib/apt/lists -o -path ./var/cache/debconf -o -path ./tmp \) -prune -o -print) |
    sort
}

# Serves from the root: the connect page, 5 s of source 1's stream and the example recording.
check_serving() {
  local root=$1 ctl=$2 port
  port=$(free_port)
  served_port=$port
  in_root "$root" "$ctl" set WebAccess ServerPort "$port" >/dev/null
  local t0
  t0=$(now)
  if ! in_root "$root" "$ctl" service start; then
    fail "the service did not start"
    return
  fi
  local page=$work/page.html
  for _ in $(seq 1 300); do
    curl -sf --max-time 5 -o "$page" "http://127.0.0.1:$port/" && break
    sleep 0.1
  done
  say "service started and answered in $(since "$t0") s on port $port"
  if grep -q 'aircaster.mp3' "$page" 2>/dev/null; then
    say "connect page: $(wc -c <"$page") bytes, names the streams"
  else
    fail "no connect page on port $port"
  fi
  local stream=$work/stream.mp3
  curl -s --max-time 5 -o "$stream" "http://127.0.0.1:$port/aircaster.mp3?src=1&kbps=24" || true
  local codec seconds
  codec=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$stream" 2>/dev/null | head -n1)
  say "5 s of the live stream: $(wc -c <"$stream") bytes, codec ${codec:-none}"
  [ "$codec" = mp3 ] || fail "the live stream is not MP3"
  local example=$work/example.mp3
  curl -sf --max-time 30 -o "$example" \
    "http://127.0.0.1:$port/aircaster.mp3?src=fAircaster%20Recording%20Example" || true
  seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$example" 2>/dev/null || true)
  say "example recording: $(wc -c <"$example" 2>/dev/null || echo 0) bytes, ${seconds:-no} s"
  [ -n "$seconds" ] || fail "the example recording was not served"
  rm -f "$page" "$stream" "$example"
}

# The service's processes still alive in the root (none after a removal).
service_processes() {
  local root=$1 p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] || continue
    tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -q -- '-service' && echo "${p#/proc/}"
  done
  return 0
}

report_left() {
  local root=$1 before=$2 after
  after=$(mktemp "$work/after-XXXXXX")
  snapshot "$root" >"$after"
  say "left on the root by Aircaster (paths that were not there before):"
  comm -13 "$before" "$after" | grep -i -E 'aircaster|quillmere' | sed 's/^\./  /' || true
  say "left elsewhere (by the system's packages it needed, or empty folders of the system):"
  comm -13 "$before" "$after" | grep -v -i -E 'aircaster|quillmere' | sed 's/^\./  /' || true
  local alive
  alive=$(service_processes "$root")
  [ -z "$alive" ] || fail "service processes still run: $alive"
}

say "== a fresh Debian 12 root"
base=$work/base
t0=$(now)
mmdebstrap --quiet --variant=apt bookworm "$base"
say "mmdebstrap: $(since "$t0") s, $(used_mb "$base") MB"
cp /etc/resolv.conf "$base/etc/resolv.conf" 2>/dev/null || true
in_root "$base" apt-get -qq update

# ---- the Debian package
say "== the Debian package $(basename "$deb"): $(stat -c %s "$deb") bytes"
root=$work/deb-root
cp -a "$base" "$root"
mount_root "$root"
before=$(mktemp "$work/before-XXXXXX")
snapshot "$root" >"$before"
size_before=$(used_mb "$root")
cp "$deb" "$root/tmp/"
t0=$(now)
in_root "$root" apt-get install -y -qq "/tmp/$(basename "$deb")" >"$work/apt-install.log" 2>&1 ||
  { cat "$work/apt-install.log"; fail "apt-get install failed"; }
say "apt-get install (with its dependencies): $(since "$t0") s, the root grew by $(( $(used_mb "$root") - size_before )) MB"
say "installed size of aircaster alone: $(in_root "$root" dpkg-query -W -f='${Installed-Size}' aircaster) KB"
in_root "$root" /usr/bin/aircasterctl component mp3el >/dev/null || fail "mp3el is not registered"
for path in etc/systemd/system/AircasterService.service \
  etc/systemd/system/multi-user.target.wants/AircasterService.service \
  etc/xdg/autostart/AircasterRun.desktop etc/aircaster/trusted/components.reg; do
  [ -e "$root/$path" ] || fail "the installation did not make /$path"
done
in_root "$root" getent passwd aircaster >/dev/null || fail "no account aircaster"
[ "$(stat -c %a "$root/var/lib/aircaster")" = 750 ] || fail "the account's home is open to others"
check_serving "$root" /usr/bin/aircasterctl
# An upgrade (the same package under a later version) while the service runs: the service
# runs again afterwards, with the settings it had.
dpkg-deb -R "$deb" "$work/repack"
sed -i 's/^Version: .*/&+1/' "$work/repack/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/repack" "$root/tmp/upgrade.deb" >/dev/null
rm -rf "$work/repack"
t0=$(now)
in_root "$root" apt-get install -y -qq /tmp/upgrade.deb >"$work/apt-upgrade.log" 2>&1 ||
  { cat "$work/apt-upgrade.log"; fail "the upgrade failed"; }
say "upgrade: $(since "$t0") s"
in_root "$root" /usr/bin/aircasterctl service status | grep -qx 'state: running' ||
  fail "the service does not run after the upgrade"
[ "$(in_root "$root" /usr/bin/aircasterctl get WebAccess ServerPort)" = "$served_port" ] ||
  fail "the upgrade lost the port setting"
t0=$(now)
in_root "$root" apt-get remove -y -qq aircaster >"$work/apt-remove.log" 2>&1 ||
  { cat "$work/apt-remove.log"; fail "apt-get remove failed"; }
say "apt-get remove: $(since "$t0") s"
[ -z "$(service_processes "$root")" ] || fail "the service still runs after the removal"
for path in etc/systemd/system/AircasterService.service \
  etc/systemd/system/multi-user.target.wants/AircasterService.service \
  etc/xdg/autostart/AircasterRun.desktop; do
  [ ! -e "$root/$path" ] || fail "/$path survived the removal"
done
[ -f "$root/etc/aircaster/trusted/trust.conf" ] || fail "trust.conf did not survive the removal"
[ -f "$root/etc/aircaster/machine.reg" ] || fail "the settings did not survive the removal"
# Installed again over the settings that stayed: registered anew.
t0=$(now)
in_root "$root" apt-get install -y -qq "/tmp/$(basename "$deb")" >"$work/apt-reinstall.log" 2>&1 ||
  { cat "$work/apt-reinstall.log"; fail "apt-get install after the removal failed"; }
say "apt-get install again, its dependencies in place: $(since "$t0") s"
for path in etc/systemd/system/AircasterService.service etc/xdg/autostart/AircasterRun.desktop; do
  [ -e "$root/$path" ] || fail "the installation after the removal did not make /$path"
done
t0=$(now)
in_root "$root" apt-get purge -y -qq aircaster >"$work/apt-purge.log" 2>&1 ||
  { cat "$work/apt-purge.log"; fail "apt-get purge failed"; }
say "apt-get purge: $(since "$t0") s"
in_root "$root" apt-get autoremove --purge -y -qq >/dev/null 2>&1 || true
[ ! -e "$root/etc/aircaster" ] || fail "the settings survived the purge"
[ -f "$root/var/lib/Quillmere/Aircaster/High/Aircaster Recording Example.mp3" ] ||
  fail "the recordings did not survive the purge"
in_root "$root" getent passwd aircaster >/dev/null || fail "the purge removed the account"
report_left "$root" "$before"
unmount_root "$root"

# ---- the self-installing package
if [ -n "$setup" ]; then
  say "== the self-installing package $(basename "$setup"): $(stat -c %s "$setup") bytes"
  root=$work/setup-root
  cp -a "$base" "$root"
  mount_root "$root"
  # The libraries the README names for it, which must be those the Debian package depends on
  # (but for adduser and the C and C++ run-time libraries every Debian system has).
  readme=$(dirname "$0")/../README.md
  libraries=$(sed -n '/sudo apt-get install libasound2/,/[^\\]$/p' "$readme" |
    sed 's/sudo apt-get install//; s/\\//' | tr -s ' \n' '\n' | grep . | sort | tr '\n' ' ')
  depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g' |
    grep -v -E '^(adduser|libc6|libgcc-s1|libstdc\+\+6)$' | sort | tr '\n' ' ')
  [ "$libraries" = "$depends" ] ||
    fail "the README names the libraries \"$libraries\", the Debian package depends on \"$depends\""
  in_root "$root" apt-get install -y -qq --no-install-recommends $libraries >/dev/null 2>&1 ||
    fail "the libraries could not be installed: $libraries"
  before=$(mktemp "$work/before-XXXXXX")
  snapshot "$root" >"$before"
  size_before=$(used_mb "$root")
  cp "$setup" "$root/tmp/"
  t0=$(now)
  in_root "$root" /usr/bin/env LQUIET=1 "/tmp/$(basename "$setup")" || fail "the quiet installation failed"
  say "quiet installation: $(since "$t0") s, the root grew by $(( $(used_mb "$root") - size_before )) MB"
  installed=/opt/Quillmere/Aircaster
  check_serving "$root" "$installed/aircasterctl"
  t0=$(now)
  in_root "$root" /usr/bin/env LQUIET=1 "$installed/uninst" || fail "the quiet uninstallation failed"
  say "quiet uninstallation: $(since "$t0") s"
  report_left "$root" "$before"
  unmount_root "$root"
else
  say "== no self-installing package in $build (cmake --build $build --target setup-package)"
fi

if [ "$failures" -ne 0 ]; then
  say "$failures check(s) failed"
  exit 1
fi
say "all checks passed"
