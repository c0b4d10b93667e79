#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the normal build first, then the
# unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer, then short
# fuzzing runs of every libFuzzer target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ "$(id -u)" -eq 0 ] || [ -n "${CI:-}" ]; then tools/install-deps.sh; fi
werror=${AIRCASTER_WERROR:-ON}

cmake -S . -B build -G Ninja -DAIRCASTER_WERROR="$werror" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900

cmake -S . -B build-asan -G Ninja -DAIRCASTER_WERROR="$werror" -DAIRCASTER_SANITIZE=ON \
  -DAIRCASTER_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j "$jobs"
# The sanitizers slow every test several times over; half the processors keep the time
# bounds of the tests meaningful.
asan_jobs=$(( jobs > 1 ? jobs / 2 : 1 ))
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$asan_jobs" -L unit --timeout 900

cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DAIRCASTER_WERROR="$werror" -DAIRCASTER_SANITIZE=ON -DAIRCASTER_FUZZ=ON -DAIRCASTER_TESTS=OFF \
  -DAIRCASTER_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
tools/run-fuzzers.sh build-fuzz/bin 30
