#!/usr/bin/env bash
# Builds every libFuzzer target of host/fuzz/ with clang (its own build
# folder) and runs each for a bounded time on its corpus
# (host/fuzz/corpus/<target>/, when present). Exits non-zero when a target
# finds a crash; the crashing input is left in build-fuzz/crashes/ — keep it
# under a name of its own in host/fuzz/regressions/<target>/ (and a row in
# host/tests/unit/fuzz/regressions_test.cpp) so it stays a regression case.
#   FUZZ_SECONDS  seconds per target (default 20)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-20}
CXX=${CXX_FUZZ:-clang++-14}

# Configured every time: the targets' build lines live in their comments.
cmake -S "$ROOT/host/fuzz" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER="$CXX" >/dev/null
if ! cmake --build "$BUILD" -- -k 0 -j"$(nproc)" >"$BUILD/build.log" 2>&1; then
  echo "fuzz: building the targets failed:"
  grep -E "error|FAILED|undefined" "$BUILD/build.log" | head -n 40
  exit 1
fi

mkdir -p "$BUILD/crashes"
# One target per core at a time.
run_target() {
  local exe=$1 name seeds work
  name=$(basename "$exe"); name=${name#fuzz_}
  seeds="$ROOT/host/fuzz/corpus/$name"
  work="$BUILD/corpus/$name"
  mkdir -p "$work"
  local args=("$work")
  [[ -d "$seeds" ]] && args+=("$seeds")
  # Every kept crash is run again first (a crash there fails the run).
  [[ -d "$ROOT/host/fuzz/regressions/$name" ]] && args+=("$ROOT/host/fuzz/regressions/$name")
  if "$exe" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$BUILD/crashes/$name-" -print_final_stats=0 "${args[@]}" \
        >"$BUILD/$name.log" 2>&1; then
    echo "fuzz: $name ran ${SECONDS_PER_TARGET}s, no crash"
  else
    echo "fuzz: $name FAILED (see $BUILD/$name.log and $BUILD/crashes/)"
    tail -n 30 "$BUILD/$name.log"
    return 1
  fi
}
status=0
pids=()
for exe in "$BUILD"/fuzz_*; do
  [[ -x "$exe" && -f "$exe" ]] || continue
  run_target "$exe" &
  pids+=($!)
  if ((${#pids[@]} >= $(nproc))); then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
