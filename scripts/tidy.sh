#!/usr/bin/env bash
# Runs clang-tidy 14 with the checks of .clang-tidy over the host's sources
# (host/src), using the compile commands of a configured build folder.
# Any finding fails the run. Not part of scripts/test.sh: a full run parses
# every source again, as long as a clean build.
#   JOBS  parallel clang-tidy processes (default: all cores)
#   extra arguments: a regular expression of the files to check (default host/src/)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_BUILD_DIR:-$ROOT/build}
[[ -f "$BUILD/compile_commands.json" ]] || "$ROOT/scripts/build.sh"
run-clang-tidy-14 -p "$BUILD" -j "${JOBS:-$(nproc)}" -quiet "${1:-$ROOT/host/src/}"
