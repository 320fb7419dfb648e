#!/usr/bin/env bash
# Sets up, builds and starts Quorvane.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_BUILD_DIR:-$ROOT/build}
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
export GDK_BACKEND=${GDK_BACKEND:-x11}
exec "$BUILD/host/src/shell/quorvane" "$@"
