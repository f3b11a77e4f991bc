#!/usr/bin/env bash
# Builds everything, runs the native tests, then the JS suite on the machine's Node and on
# Node 8.17. A failing native test is shown whole, with its assertion.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/common.sh
source scripts/common.sh
bash scripts/build.sh
build="${VELMORA_BUILD_DIR:-build}"
echo "== native tests"
run_ctest "$build"
echo "== JS suite, Node $(node --version)"
node test/js/run.js
legacy="$(bash scripts/legacy-node.sh)"
echo "== JS suite, Node $("$legacy" --version)"
"$legacy" test/js/run.js
