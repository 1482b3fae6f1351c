#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test: one process per test suite, then (when
# no arguments are given) the whole test program in one process.
# BUILD_DIR picks the build folder (default: build), TSAN_BUILD_DIR the ThreadSanitizer one (default: the build
# folder's name with "-tsan"); extra arguments go to both ctest runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The main build: the same configuration as scripts/build.sh, which also installs what is missing.
"$root/scripts/build.sh"

. "$root/scripts/env.sh"

# ThreadSanitizer, in a build folder of its own with only the test program, runs the tests labelled
# "concurrency" (suites whose name ends in "Concurrency").
tsan="${TSAN_BUILD_DIR:-$build-tsan}"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DLUMACRON_TSAN=ON -DLUMACRON_BENCH=OFF -DLUMACRON_WERROR="$werror" >/dev/null
cmake --build "$tsan" -j "$jobs" --target Kestrix.Core.Tests ZCFile.Tests

# Both runs report in full; the whole suite comes last, so its summary closes the output.
status=0
(cd "$tsan" && ctest --output-on-failure -j "$jobs" --timeout 300 -L concurrency "$@") || status=$?
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300 "$@" || status=$?

# The full run also runs every test in one process, in one order, so that a test leaning on what another
# left behind (or breaking what another needs) is caught.
if [ "$#" -eq 0 ]; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$build/tests/Kestrix.Core.Tests" --gtest_brief=1 ||
    status=$?
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/tests/PlugIns/FileAndMiscPackage/ZCFile.Tests" --gtest_brief=1 || status=$?
fi
exit "$status"
