#!/usr/bin/env bash
# Speaks the example recording with espeak-ng and encodes its two copies with lame (Debian
# packages espeak-ng and lame): 56 kbit/s for "High" and 24 kbit/s for "Low", both mono at
# 22050 Hz as the import would make them from the spoken source. The MP3s are committed, so
# a build never needs to run this.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

text="Welcome to Aircaster. This is the example recording. \
Your listeners can play it in their browser or media player, download it, \
and subscribe to it as a podcast. \
To offer your own recordings, add them on the Recordings page, \
or with the command aircasterctl import."

espeak-ng -v en-us -s 150 -w "$work/example.wav" "$text"
for copy in high:56 low:24; do
  name=${copy%%:*}
  kbps=${copy##*:}
  lame --quiet --noreplaygain -m m -b "$kbps" -h --resample 22.05 \
    --tt "Aircaster Recording Example" --ta "Aircaster" \
    "$work/example.wav" "example_$name.mp3"
done
