#!/usr/bin/env bash
# Cross-builds the Windows module, the sender and the native tests into build-win32/ (or
# BUILD_DIR): build-win32/VelmoraNewTask.node, velmora-send.exe and
# test/native/velmora_tests.exe, 32-bit, with the C and C++ runtimes inside.
# VELMORA_WIN32_ARCH=x64 builds the 64-bit ones instead (default folder build-win64).
#   scripts/win32/build.sh [BUILD_DIR]
# Installs the cross compiler first when it is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/../.."
# shellcheck source=../common.sh
source scripts/common.sh
bash "$here/setup.sh" --toolchain-only ${1:+"$1"}
# shellcheck source=env.sh
VELMORA_WIN32_SETUP=1 source "$here/env.sh" ${1:+"$1"}
build="$VELMORA_WIN32_BUILD"
if [ ! -f node_modules/node-api-headers/def/node_api.def ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$VELMORA_WIN32_TOOLCHAIN" \
  -DCMAKE_BUILD_TYPE="${VELMORA_BUILD_TYPE:-RelWithDebInfo}" ${VELMORA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$jobs" -- --no-print-directory >/dev/null
