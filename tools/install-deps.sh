#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libasound2-dev alsa-utils
  libmp3lame-dev lame
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev ffmpeg
  libmpg123-dev mpg123 libsoxr-dev sox libsox-fmt-all libgsm1-dev libgsm-tools
  libsodium-dev libgnutls28-dev openssl curl python3 python3-lxml python3-podcastparser python3-feedparser procps psmisc util-linux netcat-openbsd icecast2
  chromium imagemagick fonts-dejavu-core nginx
  lintian mmdebstrap desktop-file-utils
  vorbis-tools flac faad espeak-ng time mpv
  qt6-base-dev xvfb xauth xdotool
  desktop-file-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
