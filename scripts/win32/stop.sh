#!/usr/bin/env bash
# Ends what scripts/win32/setup.sh left running for a build folder: every Wine process
# of its prefix, the wineserver, and its Xvfb.
#   scripts/win32/stop.sh [BUILD_DIR]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=env.sh
VELMORA_WIN32_SETUP=1 source "$here/env.sh" "${1:-}"

if [[ -d "$WINEPREFIX" ]] && command -v wineserver >/dev/null; then
  wineserver -k </dev/null >/dev/null 2>&1 || true
fi
pidFile="$VELMORA_WIN32_STATE/xvfb.pid"
if [[ -f "$pidFile" ]]; then
  pid="$(<"$pidFile")"
  if [[ -n "$pid" && "$(cat "/proc/$pid/comm" 2>/dev/null)" == Xvfb ]]; then
    kill "$pid" 2>/dev/null || true
  fi
  rm -f "$pidFile" "$VELMORA_WIN32_STATE/display"
fi
exit 0
