#!/usr/bin/env bash
# Builds the "before" side of a benchmark: a git worktree of this repository at COMMIT in DIR
# (made when it is not there yet, detached so that no branch moves), built in DIR/build with
# the targets the benchmarks run from a baseline. Prints the build folder on standard output,
# for BASELINE= of the benchmark scripts.
#   bench/build_baseline.sh COMMIT DIR [TARGET...]
#   default targets: aircaster aircasterctl mp3enc asound_module_pcm_aircastertest
#   environment: JOBS (build jobs, 6)
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 COMMIT DIR [TARGET...]" >&2; exit 2; }
commit=$1 dir=$2; shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(aircaster aircasterctl mp3enc asound_module_pcm_aircastertest)
repo=$(cd "$(dirname "$0")/.." && pwd)
wanted=$(git -C "$repo" rev-parse --verify "$commit^{commit}")
if [ -e "$dir" ]; then
  have=$(git -C "$dir" rev-parse HEAD 2>/dev/null) ||
    { echo "$dir exists and is not a worktree" >&2; exit 1; }
  [ "$have" = "$wanted" ] || { echo "$dir holds $have, not $wanted" >&2; exit 1; }
else
  git -C "$repo" worktree add --detach "$dir" "$wanted" >&2
fi
dir=$(cd "$dir" && pwd)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# The tree's own default build type, as for the tree measured beside it, with its tests (the
# test capture device is declared with the tests); only the named targets are built.
cmake -S "$dir" -B "$dir/build" -G Ninja -DAIRCASTER_TESTS=ON "${launcher[@]}" >&2
cmake --build "$dir/build" -j "${JOBS:-6}" --target "${targets[@]}" >&2
echo "$dir/build"
