#!/usr/bin/env bash
# Builds the module, the sender and the native tests into build/ (or $VELMORA_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f node_modules/node-api-headers/include/node_api.h ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
build="${VELMORA_BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${VELMORA_BUILD_TYPE:-RelWithDebInfo}" ${VELMORA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" -- --no-print-directory >/dev/null
