#!/usr/bin/env bash
# The native tests and the JS suite (on the machine's Node and on Node 8.17) under conditions
# that a contributor's machine may have, against the build of scripts/test.sh:
#
#   bash scripts/test-conditions.sh long-paths   TMPDIR and XDG_RUNTIME_DIR of 200 bytes each,
#                                                 so that every endpoint path is past the 107
#                                                 bytes a socket address holds
#   bash scripts/test-conditions.sh busy         a busy loop on every core for the whole run,
#                                                 started and ended here
#
# Each leg runs whatever an earlier one gave. Afterwards no process of the suite may be left
# and the folders given to it must be empty; the script fails at the end, naming each leg or
# check that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/common.sh
source scripts/common.sh
root="$(pwd)"
build="${VELMORA_BUILD_DIR:-build}"
[[ -f "$build/VelmoraNewTask.node" ]] || bash scripts/build.sh
legacy="$(bash scripts/legacy-node.sh)"

condition="${1:-}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velmora-conditions.XXXXXX")"
loops=()
cleanUp() {
  if (( ${#loops[@]} > 0 )); then kill "${loops[@]}" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanUp EXIT

# A private folder under the scratch folder whose path is exactly $2 bytes long.
folderOfLength() {
  local folder="$scratch/$1" room
  mkdir -m 700 "$folder"
  while (( ${#folder} < $2 )); do
    room=$(( $2 - ${#folder} - 1 ))
    (( room > 0 )) || room=1
    (( room <= 100 )) || room=100
    folder="$folder/$(printf 'd%.0s' $(seq 1 "$room"))"
    mkdir -m 700 "$folder"
  done
  echo "$folder"
}

case "$condition" in
  long-paths)
    tmp="$(folderOfLength tmp 200)"
    runtime="$(folderOfLength runtime 200)"
    echo "== TMPDIR and XDG_RUNTIME_DIR of ${#tmp} and ${#runtime} bytes"
    ;;
  busy)
    tmp="$(folderOfLength tmp 0)"
    runtime="$(folderOfLength runtime 0)"
    cores="$(nproc)"
    # Bounded in time too, so that no loop outlives a run that is killed.
    for (( i = 0; i < cores; i++ )); do
      timeout 3600 bash -c 'while :; do :; done' &
      loops+=("$!")
    done
    echo "== ${cores} busy loops, one per core"
    ;;
  *)
    echo "usage: scripts/test-conditions.sh long-paths|busy" >&2
    exit 2
    ;;
esac

failed=()
# Every process of this run inherits the mark, so that what it left is told apart from the
# processes of another run of the same clone beside it (CI runs the Windows line then).
export TMPDIR="$tmp" XDG_RUNTIME_DIR="$runtime" VELMORA_SUITE_RUN="$scratch"
echo "== native tests"
run_ctest "$build" || failed+=("native tests")
echo "== JS suite, Node $(node --version)"
node test/js/run.js || failed+=("JS suite on Node $(node --version)")
echo "== JS suite, Node $("$legacy" --version)"
"$legacy" test/js/run.js || failed+=("JS suite on Node $("$legacy" --version)")

# What the suite may have left: its hosts and senders, and files in the folders it was given.
stray=""
for pid in $(pgrep -f -- "$root/(examples/host\.js|test/js/|build[^ ]*/velmora-)" || true); do
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "VELMORA_SUITE_RUN=$scratch" &&
    stray+="$(ps -o pid=,args= -p "$pid")"$'\n'
done
[[ -z "$stray" ]] || { echo "left running:"; echo "$stray"; failed+=("processes left"); }
left="$(find "$tmp" "$runtime" -mindepth 1 ! -type d -print -quit)"
[[ -z "$left" ]] || { echo "left behind: $left"; failed+=("files left"); }

if (( ${#failed[@]} > 0 )); then
  printf 'test-conditions.sh %s: failed: %s\n' "$condition" "${failed[@]}" >&2
  exit 1
fi
echo "== $condition: passed"
