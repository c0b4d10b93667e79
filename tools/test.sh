#!/usr/bin/env bash
# Builds everything and runs the whole test suite: a check that every C/C++ file is formatted,
# the normal build with all its tests, the unit tests again under AddressSanitizer +
# UndefinedBehaviorSanitizer and a set of end-to-end tests against the sanitized programs,
# the unit tests of the threaded folders (core, live, web, platform, shell, audio, recordings,
# ui) under ThreadSanitizer, then short fuzzing runs of every libFuzzer target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ "$(id -u)" -eq 0 ] || [ -n "${CI:-}" ]; then tools/install-deps.sh; fi
werror=${AIRCASTER_WERROR:-ON}
# Each stage says when it ended, counted from the start, so a slow stage shows in the log.
stage_done() { echo "tools/test.sh: $1 done at $((SECONDS / 60)) min $((SECONDS % 60)) s"; }

# Every C/C++ file as the checked-in .clang-format leaves it.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
else
  mapfile -t sources < <(find src tools tests bench -name '*.c' -o -name '*.cpp' -o -name '*.h')
fi
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "tools/test.sh: the files above are not formatted; run clang-format -i on them" >&2
  exit 1
fi

# The suite's builds keep line tables only: enough for a failure's trace and a sanitizer's
# report, and they build a good deal faster than full debug information.
lines_only=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_DEBUG="-g1"
  -DCMAKE_CXX_FLAGS_DEBUG="-g1")
# Most tests spend their time waiting (for a peer, a time limit, a program's end), not
# computing, so two more of them run at once than there are processors: every test waits for
# a condition with a generous bound, never for a fixed time. The sanitized tests, several
# times slower, run one more than there are processors.
test_jobs=$(( jobs + 2 ))
sanitized_jobs=$(( jobs + 1 ))

cmake -S . -B build -G Ninja -DAIRCASTER_WERROR="$werror" "${lines_only[@]}" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$test_jobs" --timeout 900
stage_done "the normal build and its tests"

cmake -S . -B build-asan -G Ninja -DAIRCASTER_WERROR="$werror" -DAIRCASTER_SANITIZE=ON \
  -DAIRCASTER_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug "${lines_only[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$sanitized_jobs" -L unit --timeout 900

# End-to-end tests against the sanitized programs (build-asan's ctest points them at its own
# bin/): the web faults, the stream delivery, the import and the service with its desktop
# link. Each sanitizer report of any program they start (an error, or a leak at its exit) goes
# to a file of its own, and any such file fails the stage, whether or not the test saw the
# program end badly.
reports=$(mktemp -d)
status=0
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
  ctest --test-dir build-asan --output-on-failure -j "$sanitized_jobs" -L e2e --timeout 900 \
  -R '^e2e\.test_(web_faults|stream_delivery|import|service)$' || status=$?
if compgen -G "$reports/*" >/dev/null; then
  cat "$reports"/* >&2
  echo "tools/test.sh: the sanitizers reported the errors above in the end-to-end tests" >&2
  status=1
fi
rm -rf "$reports"
[ "$status" -eq 0 ] || exit "$status"
stage_done "the AddressSanitizer build and its tests"

# ThreadSanitizer, with clang (GCC's cannot model the chunk ring's fences). The ring's one
# deliberate race is suppressed beside its code (live/chunk_ring.cpp), and reports with a frame
# in Qt, which is not built with the sanitizer, by tools/tsan-qt.supp (only the desktop
# window's tests load Qt); any other report fails its test.
cmake -S . -B build-tsan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DAIRCASTER_WERROR="$werror" -DAIRCASTER_TSAN=ON -DAIRCASTER_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_only[@]}" "-DAIRCASTER_TEST_MODULES=core;live;web;platform;shell;audio;recordings;ui" >/dev/null
cmake --build build-tsan -j "$jobs" --target core_tests live_tests web_tests platform_tests shell_tests \
  audio_tests recordings_tests ui_tests mp3enc asound_module_pcm_aircastertest
TSAN_OPTIONS="second_deadlock_stack=1:suppressions=$PWD/tools/tsan-qt.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$sanitized_jobs" -L unit --timeout 900
stage_done "the ThreadSanitizer build and its tests"

cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DAIRCASTER_WERROR="$werror" -DAIRCASTER_SANITIZE=ON -DAIRCASTER_FUZZ=ON -DAIRCASTER_TESTS=OFF \
  -DAIRCASTER_BENCH=OFF "${lines_only[@]}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
tools/run-fuzzers.sh build-fuzz/bin 20
stage_done "the fuzzers"
