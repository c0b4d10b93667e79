#!/usr/bin/env bash
# Makes the two 10-minute inputs (once) and runs the MP3 decoding comparison.
#   bench/mp3/run_mp3_bench.sh BUILD_DIR [WORK_DIR]
# BUILD_DIR holds bench/mp3_decode_bench; WORK_DIR (default BUILD_DIR/mp3-bench) keeps the inputs.
set -euo pipefail
build=${1:?usage: run_mp3_bench.sh BUILD_DIR [WORK_DIR]}
work=${2:-$build/mp3-bench}
mkdir -p "$work"
cd "$work"
if [ ! -f long128.mp3 ] || [ ! -f long24.mp3 ]; then
  # Two tones with pink noise, different per channel, with a slow tremolo: ten minutes.
  ffmpeg -v error -y -f lavfi -i "sine=f=220:d=600:sample_rate=44100" \
    -f lavfi -i "anoisesrc=d=600:c=pink:a=0.08:r=44100" \
    -f lavfi -i "sine=f=330:d=600:sample_rate=44100,volume=0.5" \
    -filter_complex "[0][1]amix=inputs=2:normalize=0[l];[2][1]amix=inputs=2:normalize=0[r];[l][r]join=inputs=2:channel_layout=stereo,tremolo=f=3:d=0.6" \
    -c:a pcm_s16le long.wav
  lame --quiet -b 128 long.wav long128.mp3                    # MPEG-1 44100 Hz stereo 128 kbit/s
  lame --quiet -m m -b 24 --resample 22.05 long.wav long24.mp3  # MPEG-2 22050 Hz mono 24 kbit/s
  rm -f long.wav
fi
"$build/bench/mp3_decode_bench" --runs 7 long128.mp3 long24.mp3
