#!/usr/bin/env bash
# Installs what the build, the app and the tests need and is missing:
# Debian packages (scripts/packages.txt) and the interface's npm packages.
# Quiet and quick when nothing is missing.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done < "$ROOT/scripts/packages.txt"
# Node.js: the machine's own when it has one (Vite needs Node 20), Debian's otherwise.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The interface's build (Vite) needs Node 20.19 or later on the 20 line, or
# 22.12 or later: say so plainly instead of failing inside the build.
node_ok() {
  local v major minor
  v=$(node --version 2>/dev/null) || return 1
  v=${v#v}; major=${v%%.*}; minor=${v#*.}; minor=${minor%%.*}
  [[ "$major" =~ ^[0-9]+$ && "$minor" =~ ^[0-9]+$ ]] || return 1
  ((major == 20 && minor >= 19)) || ((major == 22 && minor >= 12)) || ((major > 22))
}
if ! node_ok; then
  echo "setup: the interface needs Node.js 20.19+ or 22.12+ (found $(node --version 2>/dev/null || echo none)); install a newer Node.js and run again" >&2
  exit 1
fi

# The interface's packages, reinstalled when the lock file changed.
if [[ -f "$ROOT/ui/package-lock.json" ]]; then
  stamp="$ROOT/ui/node_modules/.quorvane-lock"
  if [[ ! -f "$stamp" ]] || ! cmp -s "$ROOT/ui/package-lock.json" "$stamp"; then
    echo "setup: installing the interface's npm packages"
    (cd "$ROOT/ui" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$ROOT/ui/package-lock.json" "$stamp"
  fi
fi
