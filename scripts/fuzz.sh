#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed time (FUZZ_SECONDS, default 60).
# Not part of the normal test run. Findings are written to build-fuzz/findings/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumacron-ccache}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLUMACRON_FUZZ=ON -DLUMACRON_SANITIZE=ON -DLUMACRON_TESTS=OFF -DLUMACRON_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
mkdir -p "$build/findings"
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  # Targets with sample inputs in the fixtures start from them.
  seeds=()
  case "$name" in
    fuzz_vbscript_parser) seeds=("$root/tests/fixtures/vbscript") ;;
  esac
  echo "fuzzing $name for ${seconds}s"
  "$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/findings/$name-" -print_final_stats=1
done
