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
# is spent waiting on child processes and timers, so it runs beside the rest and reports at the end: in two
# lanes of about the same length (the engine's program of the internals; every other program), each program
# still alone in its process.
whole() {
  local rc=0 program leaks
  for program in "$@"; do
    leaks=1
    # The embedded .NET runtime leaves its heap to the process's end.
    case "$program" in *CLR.Tests) leaks=0 ;; esac
    # The leak checker's settings of cmake/GTestSuites.cmake, which says why.
    ASAN_OPTIONS=detect_leaks=$leaks:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 "$build/$program" --gtest_brief=1 \
      --gtest_repeat=2 || rc=1
  done
  return "$rc"
}
whole_logs=("$build/whole-program-1.log" "$build/whole-program-2.log")
whole_pids=()
if [ "$#" -eq 0 ]; then
  whole tests/Kestrix.Core.Tests >"${whole_logs[0]}" 2>&1 &
  whole_pids+=($!)
  whole tests/Kestrix.Core.Shared.Tests src/PlugIns/FileAndMiscPackage/ZCFile.Tests \
    src/PlugIns/CDBurner2/ZCCDBurner.Tests src/PlugIns/DotNetFrameWork/ZCDotNetFrameWork.Tests \
    src/PlugIns/PDF/ZCPDF.Tests src/PlugIns/Professional/ZCProfessional.Tests src/ZCForms/ZCForms.Tests \
    tests/Kestrix.Core.CLR/Kestrix.Core.CLR.Tests >"${whole_logs[1]}" 2>&1 &
  whole_pids+=($!)
fi

# The main tree's ctest runs beside the ThreadSanitizer build: its tests wait on child processes and timers,
# the compile fills the processor meanwhile. Its output is shown when it ends.
ctest_log="$build/ctest.log"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@") >"$ctest_log" 2>&1 &
ctest_pid=$!

# ThreadSanitizer, in a build folder of its own with only the concurrency suites' sources, runs the tests
# labelled "concurrency" (suites whose name ends in "Concurrency"). The build's output is shown if it fails.
tsan="${TSAN_BUILD_DIR:-$build-tsan}"
tsan_log="$tsan.build.log"
if cmake -S "$root" -B "$tsan" -G Ninja "${test_compilers[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DLUMACRON_TSAN=ON -DLUMACRON_BENCH=OFF -DLUMACRON_UNITY="$unity" \
    -DLUMACRON_WERROR="$werror" >"$tsan_log" 2>&1 &&
  cmake --build "$tsan" -j "$jobs" --target Kestrix.Core.Tests Kestrix.Core.Shared.Tests ZCFile.Tests \
    ZCDotNetFrameWork.Tests ZCCDBurner.Tests >>"$tsan_log" 2>&1; then
  echo "The ThreadSanitizer build: done"
  (cd "$tsan" && ctest --output-on-failure -j "$jobs" --timeout 600 -L concurrency "$@") || status=$?
else
  status=1
  echo "The ThreadSanitizer build: FAILED"
  tail -n 200 "$tsan_log"
fi

# Both runs report in full; ctest's summary of the main run closes the output.
wait "$ctest_pid" || status=$?
cat "$ctest_log"
if [ "$#" -eq 0 ]; then
  whole_status=0
  for pid in "${whole_pids[@]}"; do wait "$pid" || whole_status=1; done
  if [ "$whole_status" -eq 0 ]; then
    echo "The whole test programs in one process, twice: passed"
    grep -hE '^\[  PASSED  \]' "${whole_logs[@]}" || true
  else
    status=1
    echo "The whole test programs in one process, twice: FAILED"
    cat "${whole_logs[@]}"
  fi
  grep -E 'tests passed|tests failed' "$ctest_log" | tail -n 1
fi
exit "$status"
