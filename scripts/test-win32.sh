#!/usr/bin/env bash
# The Windows proof: cross-builds build-win32/, then under Wine (on its own X server and in
# a prefix inside build-win32/) runs the native tests and the end-to-end suite, whose
# hosts run in the Windows node.exe and whose senders are velmora-send.exe.
# Installs what it needs when it is missing (see scripts/win32/setup.sh).
# VELMORA_WIN32_ARCH=x64 does the same for 64-bit Windows, in build-win64/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${VELMORA_WIN32_ARCH:-ia32}" == x64 ]]; then build="$PWD/build-win64"; else build="$PWD/build-win32"; fi
started=$SECONDS
phase() { echo "== $1 ($((SECONDS - started)) s)"; }

phase "build"
bash scripts/win32/build.sh "$build"

phase "Wine"
# Hosts left by an interrupted run would own the one desktop: start from a fresh session,
# and end it afterwards.
bash scripts/win32/stop.sh "$build"
trap 'bash scripts/win32/stop.sh "$build"' EXIT
bash scripts/win32/setup.sh "$build"
# shellcheck source=win32/env.sh
source scripts/win32/env.sh "$build"

phase "native tests under Wine"
if ! wine "$build/test/native/velmora_tests.exe" --gtest_brief=1 </dev/null >"$build/native-tests.log" 2>&1; then
  cat "$build/native-tests.log"
  exit 1
fi
tail -n 3 "$build/native-tests.log"

phase "JS suite, Windows node.exe $(wine "$VELMORA_WIN32_NODE" --version </dev/null 2>/dev/null | tr -d '\r') under Wine"
VELMORA_TARGET=win32 VELMORA_BUILD_DIR="$build" node test/js/run.js
phase "done"
