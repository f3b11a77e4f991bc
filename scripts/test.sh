#!/usr/bin/env bash
# Builds everything, runs the native tests, then the JS suite on the machine's Node and on
# Node 8.17.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build="${VELMORA_BUILD_DIR:-build}"
echo "== native tests"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc 2>/dev/null || echo 2)" | tail -n 3
echo "== JS suite, Node $(node --version)"
node test/js/run.js
legacy="$(bash scripts/legacy-node.sh)"
echo "== JS suite, Node $("$legacy" --version)"
"$legacy" test/js/run.js
