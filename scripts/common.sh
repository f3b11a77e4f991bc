# Sourced by the build and test scripts.

# How many jobs a build or a test run uses at once: VELMORA_JOBS, else 2, which a machine
# shared with other work can give (scripts/build.sh, shipped alone, has the same default).
jobs="${VELMORA_JOBS:-2}"

# quiet CMD... runs a command and shows its output only when it fails, so a good build stays
# quiet and a failed one shows its log.
quiet() {
  local log
  log="$(mktemp)"
  if "$@" >"$log" 2>&1; then
    rm -f "$log"
    return 0
  fi
  cat "$log" >&2
  rm -f "$log"
  return 1
}

# run_ctest BUILD_DIR: the native tests of a build folder. On success ctest's closing lines;
# otherwise all it printed, each failing test's output whole among it.
run_ctest() {
  local log status=0
  log="$(mktemp)"
  ctest --test-dir "$1" --output-on-failure --parallel "$jobs" >"$log" 2>&1 || status=$?
  if (( status == 0 )); then tail -n 3 "$log"; else cat "$log"; fi
  rm -f "$log"
  return "$status"
}
