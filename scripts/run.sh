#!/usr/bin/env bash
# Sets up, builds and starts Quorvane.
#   --demo  starts it on the demo mailbox (scripts/demo/run_demo.py): a
#           private profile, Dovecot with sample mail and an SMTP sink, all
#           removed when the app exits.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_BUILD_DIR:-$ROOT/build}
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
export GDK_BACKEND=${GDK_BACKEND:-x11}
if [[ "${1:-}" == "--demo" ]]; then
  shift
  exec /usr/bin/python3 "$ROOT/scripts/demo/run_demo.py" "$BUILD/host/src/shell/quorvane" "$@"
fi
exec "$BUILD/host/src/shell/quorvane" "$@"
