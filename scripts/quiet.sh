# Sourced by the build scripts: quiet CMD... runs a command and shows its output only when it
# fails, so a good build stays quiet and a failed one shows its log.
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
