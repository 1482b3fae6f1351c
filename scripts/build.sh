#!/usr/bin/env bash
# Installs what is missing, configures the build folder as the tests use it and builds the given targets
# (everything when none is given). BUILD_DIR picks the build folder (default: build), JOBS caps the jobs,
# LUMACRON_BENCH=OFF leaves the benchmarks out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

. "$root/scripts/env.sh"

# Line tables (-g1) are all the sanitizers' reports need, and they build faster than full debug information.
cmake -S "$root" -B "$build" -G Ninja "${test_compilers[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DLUMACRON_SANITIZE=ON -DLUMACRON_UNITY="$unity" -DLUMACRON_WERROR="$werror" \
  -DLUMACRON_BENCH="${LUMACRON_BENCH:-ON}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
