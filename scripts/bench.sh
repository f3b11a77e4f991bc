#!/usr/bin/env bash
# Builds the module and the benchmarks into build-bench/ (or $VELMORA_BENCH_BUILD_DIR),
# with the product's own build type, then runs every benchmark and prints the table
# (bench/results.json gets the same as JSON). Arguments go to bench/run.js: suite names.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f node_modules/node-api-headers/include/node_api.h ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
build="${VELMORA_BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${VELMORA_BUILD_TYPE:-RelWithDebInfo}" \
  -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)" -- --no-print-directory >/dev/null
VELMORA_BENCH_BUILD_DIR="$build" exec node bench/run.js "$@"
