#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
# BUILD_DIR picks the build folder (default: build); extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

build="${BUILD_DIR:-$root/build}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumacron-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
jobs="$(nproc)"

# Warnings fail the build here as in CI; LUMACRON_WERROR=OFF relaxes that for a local experiment.
werror="${LUMACRON_WERROR:-ON}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DLUMACRON_SANITIZE=ON -DLUMACRON_WERROR="$werror" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300 "$@"
