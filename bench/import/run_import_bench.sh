#!/usr/bin/env bash
# The import of a 10-minute recording into both copies, side by side with the two ffmpeg
# commands a user would otherwise run, for a WAV, a FLAC and an MP3 that is re-encoded; then
# where the import's time goes, and its peak memory for 1 and 10 minutes of input.
#   bench/import/run_import_bench.sh BUILD_DIR [WORK_DIR] [REPS]
# BUILD_DIR holds bin/aircasterctl, bin/mp3enc and bench/import_split_bench; WORK_DIR (default
# BUILD_DIR/import-bench) keeps the inputs and the benchmark's own machine root.
set -euo pipefail
build=$(cd "${1:?usage: run_import_bench.sh BUILD_DIR [WORK_DIR] [REPS]}" && pwd)
work=${2:-$build/import-bench}
reps=${3:-5}
mkdir -p "$work"
cd "$work"
export AIRCASTER_ROOT=$work/root HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
ctl=$build/bin/aircasterctl
$ctl component mp3el "$build/bin/mp3enc"
$ctl component flacdec "$(command -v flac)"

make_input() {  # seconds, name: two tones with pink noise, different per channel, tremolo
  ffmpeg -v error -y -f lavfi -i "sine=f=220:d=$1:sample_rate=44100" \
    -f lavfi -i "anoisesrc=d=$1:c=pink:a=0.08:r=44100" \
    -f lavfi -i "sine=f=330:d=$1:sample_rate=44100,volume=0.5" \
    -filter_complex "[0][1]amix=inputs=2:normalize=0[l];[2][1]amix=inputs=2:normalize=0[r];[l][r]join=inputs=2:channel_layout=stereo,tremolo=f=3:d=0.6" \
    -c:a pcm_s16le "$2"
}
[ -f long.wav ] || make_input 600 long.wav
[ -f short.wav ] || make_input 60 short.wav
[ -f long.flac ] || flac -s -f -o long.flac long.wav
[ -f long.mp3 ] || lame --quiet -b 128 long.wav long.mp3

wall() {  # seconds a command takes
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.2f", m}'; }

ffmpeg_pair() {
  ffmpeg -v error -y -i "$1" -b:a 56k high.mp3
  ffmpeg -v error -y -i "$1" -ac 1 -ar 22050 -b:a 24k low.mp3
}
# The same with the encoder quality of the copies (-h, libmp3lame quality 2).
ffmpeg_pair_q2() {
  ffmpeg -v error -y -i "$1" -b:a 56k -compression_level 2 high.mp3
  ffmpeg -v error -y -i "$1" -ac 1 -ar 22050 -b:a 24k -compression_level 2 low.mp3
}

echo "10-minute inputs, medians of $reps runs taken in turn (ours, ffmpeg, ffmpeg at -q 2)"
printf "%-10s %8s %8s %8s %10s %10s\n" input ours ffmpeg "ff -q 2" "ours/ff" "ours/ff-q2"
for input in long.wav long.flac long.mp3; do
  ours=() theirs=() theirs_q2=()
  for _ in $(seq "$reps"); do
    ours+=("$(wall "$ctl" import "$input")")
    theirs+=("$(wall ffmpeg_pair "$input")")
    theirs_q2+=("$(wall ffmpeg_pair_q2 "$input")")
  done
  o=$(printf "%s\n" "${ours[@]}" | median)
  t=$(printf "%s\n" "${theirs[@]}" | median)
  q=$(printf "%s\n" "${theirs_q2[@]}" | median)
  awk -v i="$input" -v o="$o" -v t="$t" -v q="$q" \
    'BEGIN { printf "%-10s %7ss %7ss %7ss %10.2f %10.2f\n", i, o, t, q, o / t, o / q }'
done

echo
echo "Where the time goes (one run each)"
"$build/bench/import_split_bench" long.wav long.flac long.mp3

echo
echo "Peak memory of an import (maximum resident set of aircasterctl)"
for input in short.wav long.wav long.flac long.mp3; do
  /usr/bin/time -f "$input: %M KB" "$ctl" import "$input" 2>&1 >/dev/null | tail -1
done
