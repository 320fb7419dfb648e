#!/usr/bin/env bash
# Checks the project's Python (scripts, test fixtures, end-to-end tests and
# benchmarks) with pyflakes: unused imports and names, undefined names, syntax
# errors. Debian's python3-pyflakes, so run by Debian's interpreter (a python3
# earlier on PATH may not see Debian's packages).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
mapfile -t files < <(find scripts host -name '*.py' -not -path '*/node_modules/*' | sort)
/usr/bin/python3 -m pyflakes "${files[@]}"
