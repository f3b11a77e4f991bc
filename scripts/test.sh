#!/usr/bin/env bash
# Builds everything, runs the native tests, then the JS suite on the machine's Node and on
# Node 8.17. A failing native test is shown whole, with its assertion. Every leg runs
# whatever an earlier one gave; the script fails at the end, naming each leg that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/common.sh
source scripts/common.sh
bash scripts/build.sh
build="${VELMORA_BUILD_DIR:-build}"
failed=()
echo "== native tests"
run_ctest "$build" || failed+=("native tests")
echo "== JS suite, Node $(node --version)"
node test/js/run.js || failed+=("JS suite on Node $(node --version)")
legacy="$(bash scripts/legacy-node.sh)"
echo "== JS suite, Node $("$legacy" --version)"
"$legacy" test/js/run.js || failed+=("JS suite on Node $("$legacy" --version)")
if (( ${#failed[@]} > 0 )); then
  printf 'test.sh: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
