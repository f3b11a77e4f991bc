#!/usr/bin/env bash
# The sanitizer runs:
#   1. the native tests built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/);
#   2. the native tests built with ThreadSanitizer (build-tsan/), the concurrency stress test
#      with VELMORA_STRESS_HANDOFFS (default here 50000) among them;
#   3. the JS end-to-end suite once, with the module and the sender of build-asan/ and the
#      AddressSanitizer runtime preloaded into Node.
# Each step runs even when an earlier one failed; the run fails when any did.
#
#   npm run sanitize
set -uo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
summary=()

step() {
  local name="$1"
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
    summary+=("pass $name")
  else
    failed=$((failed + 1))
    summary+=("FAIL $name")
  fi
}

# shellcheck source=scripts/common.sh
source scripts/common.sh

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
asanTests="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"

build_asan() {
  VELMORA_PRESET=asan VELMORA_BUILD_DIR=build-asan quiet bash scripts/build.sh
}

native_asan() {
  build_asan || return 1
  ASAN_OPTIONS="$asanTests" run_ctest build-asan
}

native_tsan() {
  quiet cmake --preset tsan ${VELMORA_CMAKE_ARGS:-} || return 1
  quiet cmake --build build-tsan --target velmora_tests agent_request_corpus --parallel "$jobs" ||
    return 1
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    VELMORA_STRESS_HANDOFFS="${VELMORA_STRESS_HANDOFFS:-50000}" run_ctest build-tsan
}

# Node itself is not instrumented, so the runtime has to be loaded first; leak checking is
# off because Node leaves its heap to the process's end on purpose, which would be reported
# as leaks at every exit. The module's own leaks are the native tests' business above.
# The suite measures the host's memory, so freed blocks are held back for use-after-free
# checks only up to 16 MiB (not the default 256), or the held blocks would read as growth.
js_asan() {
  [[ -f build-asan/VelmoraNewTask.node ]] || build_asan || return 1
  # The runtime of the compiler that built build-asan/.
  local compiler runtime
  compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build-asan/CMakeCache.txt)"
  if "$compiler" --version | grep -q clang; then
    runtime="$("$compiler" -print-file-name="libclang_rt.asan-$(uname -m).so")"
  else
    runtime="$("$compiler" -print-file-name=libasan.so)"
  fi
  if [[ ! -f "$runtime" ]]; then
    echo "sanitize.sh: no AddressSanitizer runtime for $compiler ($runtime)" >&2
    return 1
  fi
  # The suite loads the sanitized module in place of build/'s.
  VELMORA_MODULE_PATH="$PWD/build-asan/VelmoraNewTask.node" VELMORA_BUILD_DIR=build-asan \
    LD_PRELOAD="$runtime" ASAN_OPTIONS="detect_leaks=0:quarantine_size_mb=16" \
    node test/js/run.js
}

step "native tests, AddressSanitizer + UndefinedBehaviorSanitizer" native_asan
step "native tests, ThreadSanitizer" native_tsan
step "JS suite, module with AddressSanitizer" js_asan

echo "== sanitizers"
printf '   %s\n' "${summary[@]}"
echo "sanitize: $passed passed, $failed failed"
(( failed == 0 ))
