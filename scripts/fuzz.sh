#!/usr/bin/env bash
# Builds the libFuzzer targets with the installed clang and runs every one of them for SECONDS (the argument,
# default 60), FUZZ_JOBS targets at a time (default 1). A finding ends that target's run, not the campaign;
# the script exits 1 when any target found something or left files in its temporary folder. Not part of the
# test run, and CI does not run it.
#
#   scripts/fuzz.sh [SECONDS]
#
# FUZZ_BUILD_DIR picks the build folder (default build-fuzz), JOBS caps the compile jobs, FUZZ_TARGETS (names,
# separated by spaces) runs only those. Findings go to build-fuzz/findings/, each target's output to
# build-fuzz/logs/, the corpora stay in build-fuzz/corpus/ for the next run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi
parallel="${FUZZ_JOBS:-1}"
"$root/scripts/setup.sh"
. "$root/scripts/env.sh"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLUMACRON_FUZZ=ON -DLUMACRON_SANITIZE=ON -DLUMACRON_TESTS=OFF -DLUMACRON_BENCH=OFF -DLUMACRON_UNITY="$unity" \
  >/dev/null
cmake --build "$build" -j "$jobs"

mkdir -p "$build/findings" "$build/logs" "$build/corpus" "$build/seeds"
# Each target runs in a folder of its own: its temporary files, and the application-data, documents and
# runtime folders the engine would otherwise take from the home. In memory where the machine has it.
work_root="$build/run"
[ -d /dev/shm ] && [ -w /dev/shm ] && work_root="$(mktemp -d /dev/shm/lumacron-fuzz.XXXXXX)"
trap 'rm -rf "$work_root"' EXIT
summary="$build/findings/summary.txt"
: >"$summary"

# Seeds, read but never written by the fuzzer. The compressed-project target starts from the sample project
# in the three forms its first byte picks: a container as it stands, and the text for a plain or an encrypted
# container the target writes.
seeds_of() {
  local name="$1" dir="$build/seeds/$1"
  case "$name" in
    fuzz_vbscript_parser) echo "$root/tests/fixtures/vbscript" ;;
    fuzz_zip_project)
      mkdir -p "$dir"
      { printf '\001'; cat "$root/examples/Hello.lmp5"; } >"$dir/plain"
      { printf '\003'; cat "$root/examples/Hello.lmp5"; } >"$dir/encrypted"
      python3 - "$root/examples/Hello.lmp5" "$dir/container" <<'EOF'
import io, sys, zipfile
archive = io.BytesIO()
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    z.write(sys.argv[1], "project.zcp8")
open(sys.argv[2], "wb").write(b"\0" + archive.getvalue())
EOF
      echo "$dir"
      ;;
  esac
}

# One target: its line in the summary says how long it ran, its executions and corpus, and its verdict.
run_target() {
  local target="$1" name
  name="$(basename "$target")"
  local corpus="$build/corpus/$name" work="$work_root/$name" log="$build/logs/$name.log"
  rm -rf "$work"
  mkdir -p "$corpus" "$work/tmp" "$work/home" "$work/appdata" "$work/common" "$work/documents" "$work/runtime"
  chmod 700 "$work/runtime"
  local seeds=()
  mapfile -t seeds < <(seeds_of "$name")
  local start status=0
  start="$(date +%s)"
  # The guard ends a target that hangs outside an input, where libFuzzer's own timeout does not reach.
  (cd "$work" && env HOME="$work/home" TMPDIR="$work/tmp" LUMACRON_APPDATA="$work/appdata" \
    XDG_CONFIG_HOME="$work/appdata" LUMACRON_COMMON_APPDATA="$work/common" LUMACRON_DOCUMENTS="$work/documents" \
    XDG_RUNTIME_DIR="$work/runtime" LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0" \
    timeout --kill-after=30 $((seconds + 300)) "$target" "$corpus" "${seeds[@]}" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/findings/$name-" -print_final_stats=1) \
    >"$log" 2>&1 || status=$?
  local elapsed=$(($(date +%s) - start))
  local executions left files verdict=clean
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  left="$(find "$work/tmp" -mindepth 1 | wc -l)"
  files="$(find "$corpus" -type f | wc -l)"
  if [ "$status" -ne 0 ]; then
    verdict="FOUND (exit $status, see logs/$name.log)"
  elif [ "$left" -gt 0 ]; then
    verdict="LEFT $left temporary files"
  fi
  printf '%-28s %6ss %12s runs %7s in corpus  %s\n' "$name" "$elapsed" "${executions:-?}" "$files" "$verdict" |
    tee -a "$summary"
  rm -rf "$work"
}

wanted=" ${FUZZ_TARGETS:-} "
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  [ -z "${FUZZ_TARGETS:-}" ] || [[ "$wanted" == *" $(basename "$target") "* ]] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$target" &
done
wait
echo "$(grep -c ' clean$' "$summary") of $(wc -l <"$summary") targets ran ${seconds}s clean (summary: $summary)"
! grep -qv ' clean$' "$summary"
