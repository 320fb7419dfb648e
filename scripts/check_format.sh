#!/usr/bin/env bash
# Checks that the C and C++ lines changed against a base revision (default
# main) follow .clang-format; the rest of the tree is left as it is. Prints
# the formatting it expects and exits 1 when a changed line differs.
#   check_format.sh [BASE]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
# From where the branch left the base, so later changes on the base are not counted.
BASE=$(git merge-base HEAD "${1:-main}")
out=$(git-clang-format-14 --binary clang-format-14 --diff --extensions c,h,cpp,hpp "$BASE" -- host 2>&1) || true
case "$out" in
  "" | "no modified files to format" | "clang-format did not modify any files") exit 0 ;;
esac
echo "$out"
exit 1
