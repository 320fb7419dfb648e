#!/usr/bin/env bash
# Sets up, builds and runs every test: the host's tests (with a private
# Secret Service, Dovecot, SMTP and HTTP servers started by the tests
# themselves), the interface's tests, and bounded fuzz runs.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_BUILD_DIR:-$ROOT/build}
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"

status=0
echo "== host tests"
"$ROOT/scripts/fixtures/with_keyring.sh" \
  ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --timeout 600 || status=1

if [[ -f "$ROOT/ui/package.json" ]]; then
  echo "== interface tests"
  (cd "$ROOT/ui" && npm test --silent) || status=1
fi

if [[ -x "$ROOT/scripts/fuzz.sh" ]]; then
  echo "== fuzz runs"
  "$ROOT/scripts/fuzz.sh" || status=1
fi
exit $status
