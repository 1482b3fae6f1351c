#!/usr/bin/env bash
# Installs what is missing, checks the source rules, configures, builds and runs every test: one process per
# test suite, and (when no arguments are given) the whole test program in one process, twice over.
# BUILD_DIR picks the build folder (default: build), TSAN_BUILD_DIR the ThreadSanitizer one (default: the build
# folder's name with "-tsan"); extra arguments go to both ctest runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
status=0
"$root/scripts/check-sources.sh" || status=$?
# The main build: the same configuration as scripts/build.sh, which also installs what is missing. The tests
# run no benchmark, and a sanitised build measures nothing: they are built in an optimised tree of their own.
LUMACRON_BENCH=OFF "$root/scripts/build.sh"

. "$root/scripts/env.sh"

# The whole program in one process, all tests in one order and then again, so that a test leaning on what
# another left behind (or breaking what another needs, or itself on a second run) is caught. Most of its time
# is spent waiting on child processes and timers, so it runs beside the rest and reports at the end.
whole_log="$build/whole-program.log"
if [ "$#" -eq 0 ]; then
  (
    rc=0
    export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
    "$build/tests/Kestrix.Core.Tests" --gtest_brief=1 --gtest_repeat=2 || rc=1
    "$build/tests/Kestrix.Core.Shared.Tests" --gtest_brief=1 --gtest_repeat=2 || rc=1
    "$build/src/PlugIns/FileAndMiscPackage/ZCFile.Tests" --gtest_brief=1 --gtest_repeat=2 || rc=1
    "$build/src/PlugIns/CDBurner2/ZCCDBurner.Tests" --gtest_brief=1 --gtest_repeat=2 || rc=1
    "$build/src/PlugIns/DotNetFrameWork/ZCDotNetFrameWork.Tests" --gtest_brief=1 --gtest_repeat=2 || rc=1
    "$build/src/PlugIns/PDF/ZCPDF.Tests" --gtest_brief=1 --gtest_repeat=2 || rc=1
    "$build/src/PlugIns/Professional/ZCProfessional.Tests" --gtest_brief=1 --gtest_repeat=2 || rc=1
    "$build/src/ZCForms/ZCForms.Tests" --gtest_brief=1 --gtest_repeat=2 || rc=1
    # The embedded .NET runtime leaves its heap to the process's end.
    ASAN_OPTIONS=detect_leaks=0 "$build/tests/Kestrix.Core.CLR/Kestrix.Core.CLR.Tests" --gtest_brief=1 \
      --gtest_repeat=2 || rc=1
    exit "$rc"
  ) >"$whole_log" 2>&1 &
  whole_pid=$!
fi

# ThreadSanitizer, in a build folder of its own with only the concurrency suites' sources, runs the tests
# labelled "concurrency" (suites whose name ends in "Concurrency").
tsan="${TSAN_BUILD_DIR:-$build-tsan}"
cmake -S "$root" -B "$tsan" -G Ninja "${test_compilers[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DLUMACRON_TSAN=ON -DLUMACRON_BENCH=OFF -DLUMACRON_UNITY="$unity" -DLUMACRON_WERROR="$werror" >/dev/null
cmake --build "$tsan" -j "$jobs" --target Kestrix.Core.Tests Kestrix.Core.Shared.Tests ZCFile.Tests ZCDotNetFrameWork.Tests \
  ZCCDBurner.Tests

# Both runs report in full; ctest's summary of the main run closes the output.
(cd "$tsan" && ctest --output-on-failure -j "$jobs" --timeout 600 -L concurrency "$@") || status=$?
ctest_log="$build/ctest.log"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@") 2>&1 | tee "$ctest_log" ||
  status=$?
if [ "$#" -eq 0 ]; then
  if wait "$whole_pid"; then
    echo "The whole test programs in one process, twice: passed"
    grep -E '^\[  PASSED  \]' "$whole_log" || true
  else
    status=1
    echo "The whole test programs in one process, twice: FAILED"
    cat "$whole_log"
  fi
  grep -E 'tests passed|tests failed' "$ctest_log" | tail -n 1
fi
exit "$status"
