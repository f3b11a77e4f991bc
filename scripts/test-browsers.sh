#!/usr/bin/env bash
# The example extension in real browsers: Debian's chromium and firefox-esr, headless, each
# with a fresh profile, the agent installed by the package's installer, and a host of the
# module (test/browsers/browsers.test.js). Installs the browsers when they are missing
# (scripts/packages.sh browsers) and builds first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/packages.sh browsers

bash scripts/build.sh
echo "== browsers: $(chromium --version 2>/dev/null | head -n 1), $(firefox-esr --version 2>/dev/null | head -n 1)"
# The tests speak to the browsers over WebSockets, a global from Node 22 on.
flags=()
node -e 'process.exit(typeof WebSocket === "function" ? 0 : 1)' || flags+=(--experimental-websocket)
# A run that hangs (a browser that never answers) ends, and fails, within five minutes.
timeout --kill-after=10 300 node "${flags[@]}" test/browsers/browsers.test.js
