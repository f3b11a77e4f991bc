#!/usr/bin/env bash
# The example extension in real browsers: Debian's chromium and firefox-esr, headless, each
# with a fresh profile, the agent installed by the package's installer, and a host of the
# module (test/browsers/browsers.test.js). Installs the browsers when they are missing (as
# root, through apt) and builds first; --install-only installs them and stops there.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v chromium >/dev/null || missing+=(chromium)
command -v firefox-esr >/dev/null || missing+=(firefox-esr)
if ((${#missing[@]} > 0)); then
  if [[ "$(id -u)" != 0 ]] || ! command -v apt-get >/dev/null; then
    echo "test-browsers.sh: ${missing[*]} missing; install them as root (apt-get install ${missing[*]})" >&2
    exit 1
  fi
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
fi
[[ "${1:-}" == --install-only ]] && exit 0

bash scripts/build.sh
echo "== browsers: $(chromium --version 2>/dev/null | head -n 1), $(firefox-esr --version 2>/dev/null | head -n 1)"
# The tests speak to the browsers over WebSockets, a global from Node 22 on.
flags=()
node -e 'process.exit(typeof WebSocket === "function" ? 0 : 1)' || flags+=(--experimental-websocket)
# A run that hangs (a browser that never answers) ends, and fails, within five minutes.
timeout --kill-after=10 300 node "${flags[@]}" test/browsers/browsers.test.js
