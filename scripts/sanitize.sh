#!/usr/bin/env bash
# Builds the host and its tests with AddressSanitizer and UndefinedBehavior-
# Sanitizer in a build folder of its own (build-asan), then runs the unit and
# integration suites there under a private keyring. Not part of
# scripts/test.sh: run it after touching the runtime, a protocol engine or
# memory handling. Extra arguments go to ctest (e.g. -R imap).
#   QUORVANE_ASAN_BUILD_DIR  the build folder (default build-asan)
#   JOBS                     parallel compiles and tests (default: all cores)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_ASAN_BUILD_DIR:-$ROOT/build-asan}
JOBS=${JOBS:-$(nproc)}

# -O1 keeps the reports' stacks readable; UB stops the test that hit it
# instead of scrolling past in its output.
FLAGS="-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
# No shell (it needs a display and the interface's build) and no benchmarks.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
  -DCMAKE_CXX_FLAGS_SANITIZE="$FLAGS" -DCMAKE_C_FLAGS_SANITIZE="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS_SANITIZE="-fsanitize=address,undefined" \
  -DQUORVANE_BUILD_SHELL=OFF -DQUORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -- -j"$JOBS"

# GLib and GTK keep allocations for the life of the process on purpose: leak
# reports would be theirs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$ROOT/scripts/fixtures/with_keyring.sh" \
  ctest --test-dir "$BUILD" -L 'unit|integration' --output-on-failure -j"$JOBS" --timeout 900 "$@"
