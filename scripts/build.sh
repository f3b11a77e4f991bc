#!/usr/bin/env bash
# Builds the module, the sender and the native tests into build/ (or $VELMORA_BUILD_DIR),
# configured by the preset "default" of CMakePresets.json (or $VELMORA_PRESET; extra CMake
# options in $VELMORA_CMAKE_ARGS, another build type in $VELMORA_BUILD_TYPE).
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
# The sender reads its JSON descriptions with nlohmann-json (header-only). A checkout
# installs it when it is missing (where it can); elsewhere CMake's message says what to
# install.
if [[ -d test/native && ! -f /usr/include/nlohmann/json.hpp ]]; then
  bash scripts/packages.sh build || true
fi
build="${VELMORA_BUILD_DIR:-build}"
args=(--preset "${VELMORA_PRESET:-default}" -B "$build" -DNODE_API_HEADERS_DIR="$headersDir")
# The installed package holds no tests.
[[ -d test/native ]] || args+=(-DVELMORA_TESTS=OFF)
[[ -z "${VELMORA_BUILD_TYPE:-}" ]] || args+=(-DCMAKE_BUILD_TYPE="$VELMORA_BUILD_TYPE")

cmake "${args[@]}" ${VELMORA_CMAKE_ARGS:-} >/dev/null
# The job count of scripts/common.sh (this file is also shipped alone, in the package).
cmake --build "$build" --parallel "${VELMORA_JOBS:-2}" -- --no-print-directory >/dev/null
