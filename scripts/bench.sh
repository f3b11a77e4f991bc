#!/usr/bin/env bash
# Builds the module and the benchmarks into build-bench/ (or $VELMORA_BENCH_BUILD_DIR) by
# the preset "bench", with the product's own build type, then runs every benchmark and prints the table
# (bench/results.json gets the same as JSON). Arguments go to bench/run.js: suite names.
#
# The Windows hand-offs (the windows suite, under Wine) come too when --windows is given or
# VELMORA_BENCH_WINDOWS=1, and by default when this machine has Wine, MinGW, Xvfb and the
# Windows Node already (nothing to install or download; VELMORA_BENCH_WINDOWS=0 leaves them
# out). They are cross-built into build-bench-win32/ (or $VELMORA_BENCH_WIN32_BUILD_DIR) and
# run in a Wine prefix of that folder, started for the run and ended after it. They add
# about half a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/common.sh
source scripts/common.sh

windows="${VELMORA_BENCH_WINDOWS:-auto}"
suites=()
for arg in "$@"; do
  if [[ "$arg" == --windows ]]; then
    windows=1
  else
    suites+=("$arg")
  fi
done
if ((${#suites[@]} > 0)); then
  # Named suites: the Windows part only when it is one of them.
  windows=0
  for suite in "${suites[@]}"; do
    [[ "$suite" == windows ]] && windows=1
  done
fi

# Everything the Windows part needs is here already: it would install or fetch nothing.
windowsReady() {
  command -v wine >/dev/null && command -v wineserver >/dev/null &&
    command -v Xvfb >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null &&
    (VELMORA_WIN32_SETUP=1 source scripts/win32/env.sh && [[ -f "$VELMORA_WIN32_NODE" ]])
}
if [[ "$windows" == auto ]]; then
  if windowsReady; then windows=1; else windows=0; fi
fi

if [ ! -f node_modules/node-api-headers/include/node_api.h ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
# The runtime-bound suites run in the newest Node too, fetched once into the cache; without
# the registry those rows are left out.
if [[ -z "${VELMORA_BENCH_NEWEST_NODE:-}" ]]; then
  VELMORA_BENCH_NEWEST_NODE="$(bash scripts/runtime.sh node latest 2>/dev/null || true)"
fi
export VELMORA_BENCH_NEWEST_NODE
build="${VELMORA_BENCH_BUILD_DIR:-build-bench}"
cmake --preset bench -B "$build" ${VELMORA_BUILD_TYPE:+-DCMAKE_BUILD_TYPE="$VELMORA_BUILD_TYPE"} \
  >/dev/null
cmake --build "$build" --parallel "$jobs" -- --no-print-directory >/dev/null

if [[ "$windows" == 1 ]]; then
  winBuild="$(realpath -m "${VELMORA_BENCH_WIN32_BUILD_DIR:-build-bench-win32}")"
  VELMORA_PRESET=bench-win32 bash scripts/win32/build.sh "$winBuild"
  # A host left by an interrupted run would own the window: start from a fresh session.
  bash scripts/win32/stop.sh "$winBuild"
  trap 'bash scripts/win32/stop.sh "$winBuild"' EXIT
  bash scripts/win32/setup.sh "$winBuild" >&2
  # shellcheck source=win32/env.sh
  source scripts/win32/env.sh "$winBuild"
  export VELMORA_BENCH_WIN32_BUILD_DIR="$winBuild"
  VELMORA_BENCH_BUILD_DIR="$build" node bench/run.js "${suites[@]}"
else
  VELMORA_BENCH_BUILD_DIR="$build" exec node bench/run.js "${suites[@]}"
fi
