#!/usr/bin/env bash
# Cross-builds the Windows module, the sender and the native tests into build-win32/ (or
# BUILD_DIR): build-win32/VelmoraNewTask.node, velmora-send.exe and
# test/native/velmora_tests.exe, 32-bit, with the C and C++ runtimes inside.
# VELMORA_WIN32_ARCH=x64 builds the 64-bit ones instead (default folder build-win64).
# Configured by the preset win32 or win64 of CMakePresets.json (or $VELMORA_PRESET, one that
# inherits it; extra CMake options in $VELMORA_CMAKE_ARGS).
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
preset="${VELMORA_PRESET:-}"
if [[ -z "$preset" ]]; then
  if [[ "$VELMORA_WIN32_ARCH" == x64 ]]; then preset=win64; else preset=win32; fi
fi
cmake --preset "$preset" -B "$build" ${VELMORA_BUILD_TYPE:+-DCMAKE_BUILD_TYPE="$VELMORA_BUILD_TYPE"} \
  ${VELMORA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$jobs" -- --no-print-directory >/dev/null
