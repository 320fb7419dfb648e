#!/usr/bin/env bash
# Sets up, builds and runs every test: the host's tests (with a private
# Secret Service, Dovecot, SMTP and HTTP servers started by the tests
# themselves), the interface's tests, bounded fuzz runs and the Python lint.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_BUILD_DIR:-$ROOT/build}
LOGS=$(mktemp -d /tmp/qv-test-logs.XXXXXX)
trap 'rm -rf "$LOGS"' EXIT
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"

status=0
passed=0
failed=0

echo "== Python lint"
"$ROOT/scripts/lint_python.sh" || { status=1; failed=$((failed + 1)); }

echo "== C++ format"
"$ROOT/scripts/check_format.sh" || { status=1; failed=$((failed + 1)); }

echo "== host tests"
# (pipefail is on: a failing ctest fails the pipeline)
"$ROOT/scripts/fixtures/with_keyring.sh" \
  ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --timeout 600 2>&1 | tee "$LOGS/ctest.log" || status=1
if line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$LOGS/ctest.log" | tail -1); then
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + t - f)); failed=$((failed + f))
else
  status=1
fi

if [[ -f "$ROOT/ui/package.json" ]]; then
  echo "== interface tests"
  (cd "$ROOT/ui" && npm test --silent) 2>&1 | tee "$LOGS/ui.log" || status=1
  # Vitest's summary: "Tests  12 passed | 1 failed (13)"
  if line=$(sed 's/\x1b\[[0-9;]*m//g' "$LOGS/ui.log" | grep -E '^ *Tests +' | tail -1); then
    p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
    f=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
    passed=$((passed + p)); failed=$((failed + f))
  fi
fi

if [[ -x "$ROOT/scripts/fuzz.sh" ]]; then
  echo "== fuzz runs"
  "$ROOT/scripts/fuzz.sh" || { status=1; failed=$((failed + 1)); }
fi

((status == 0)) || ((failed > 0)) || failed=1
echo "Total: $passed passed, $failed failed"
exit $status
