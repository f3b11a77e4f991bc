#!/usr/bin/env bash
# Cross-builds the Windows module, the sender and the native tests into build-win32/ (or
# BUILD_DIR): build-win32/VelmoraNewTask.node, velmora-send.exe and
# test/native/velmora_tests.exe, 32-bit, with the C and C++ runtimes inside.
#   scripts/win32/build.sh [BUILD_DIR]
# Installs the cross compiler first when it is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/../.."
build="$(realpath -m "${1:-build-win32}")"
bash "$here/setup.sh" --toolchain-only "$build"
if [ ! -f node_modules/node-api-headers/def/node_api.def ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE="${VELMORA_BUILD_TYPE:-RelWithDebInfo}" ${VELMORA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" -- --no-print-directory >/dev/null
