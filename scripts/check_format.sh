#!/usr/bin/env bash
# Checks host/'s C and C++ files against .clang-format and prints what
# differs; exits 1 when something does.
#   check_format.sh          every file (the test command runs this)
#   check_format.sh BASE     only the lines changed since the branch left BASE
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
if [[ $# -eq 0 ]]; then
  git ls-files -z 'host/*.c' 'host/*.h' 'host/*.cpp' 'host/*.hpp' | xargs -0 clang-format-14 --dry-run -Werror
  exit
fi
# From where the branch left the base, so later changes on the base are not counted.
BASE=$(git merge-base HEAD "$1")
out=$(git-clang-format-14 --binary clang-format-14 --diff --extensions c,h,cpp,hpp "$BASE" -- host 2>&1) || true
case "$out" in
  "" | "no modified files to format" | "clang-format did not modify any files") exit 0 ;;
esac
echo "$out"
exit 1
