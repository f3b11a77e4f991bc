#!/usr/bin/env bash
# Builds the module, the sender and the native tests into build/ (or $VELMORA_BUILD_DIR).
# In an installed package (no tests, no lockfile) it builds the module and the sender from
# source: build/Release/VelmoraNewTask.node then wins over the prebuilds.
set -euo pipefail
cd "$(dirname "$0")/.."

# node-api-headers: this checkout's, or wherever Node resolves it from here (an app's
# node_modules holds it beside this package).
headers() {
  node -e "process.stdout.write(require('path').dirname(require.resolve('node-api-headers/package.json')))" 2>/dev/null
}
headersDir="$(headers || true)"
if [[ -z "$headersDir" || ! -f "$headersDir/include/node_api.h" ]]; then
  if [[ -f package-lock.json ]]; then
    npm ci --no-audit --no-fund --loglevel=error
    headersDir="$(headers)"
  else
    echo "build.sh: node-api-headers is not installed: run npm install in the app" >&2
    exit 1
  fi
fi
# The sender reads its JSON descriptions with nlohmann-json (header-only). A checkout on a
# machine that can (root, apt-get) installs it when it is missing; elsewhere CMake's message
# says what to install.
if [[ -d test/native && ! -f /usr/include/nlohmann/json.hpp && $(id -u) -eq 0 ]] &&
  command -v apt-get >/dev/null; then
  echo "build.sh: installing nlohmann-json3-dev" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends nlohmann-json3-dev >/dev/null
fi
args=(-DNODE_API_HEADERS_DIR="$headersDir")
# The installed package holds no tests.
[[ -d test/native ]] || args+=(-DVELMORA_TESTS=OFF)

build="${VELMORA_BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${VELMORA_BUILD_TYPE:-RelWithDebInfo}" "${args[@]}" ${VELMORA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" -- --no-print-directory >/dev/null
