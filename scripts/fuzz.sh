#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/targets into build-fuzz/ with clang and runs each for
# SECONDS (default 60), starting from a scratch copy of its seeds in fuzz/corpus/ (the
# committed corpus never grows). The inputs in fuzz/regressions/<target>/, if any, are replayed first. A finding
# fails the run: its reproducer is saved to fuzz/findings/ and printed.
#
#   npm run fuzz -- SECONDS
#   bash scripts/fuzz.sh SECONDS [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/common.sh
source scripts/common.sh

seconds="${1:-60}"
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || (( seconds == 0 )); then
  echo "fuzz.sh: SECONDS must be a whole number above 0, not '$seconds'" >&2
  exit 2
fi

# Target, longest input, and the largest single allocation that is not a finding (MiB).
mapfile -t targets < <(grep -E '^[a-z]' fuzz/targets)
if (( $# > 0 )); then
  chosen=()
  for name in "$@"; do
    found=""
    for entry in "${targets[@]}"; do
      [[ "${entry%% *}" == "$name" ]] && chosen+=("$entry") && found=1
    done
    [[ -n "$found" ]] || { echo "fuzz.sh: no fuzz target '$name'" >&2; exit 2; }
  done
  targets=("${chosen[@]}")
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/velmora-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# clang with libFuzzer and the sanitizer runtimes; Debian ships them as clang-14 and
# libclang-rt-14-dev.
probe() {
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    "$1" -x c++ -fsanitize=fuzzer,address,undefined - -o "$scratch/probe" >/dev/null 2>&1
}
find_clang() {
  cxx=""
  for candidate in clang++-14 clang++; do
    if command -v "$candidate" >/dev/null && probe "$candidate"; then
      cxx="$candidate"
      cc="${candidate/clang++/clang}"
      return 0
    fi
  done
  return 1
}
if ! find_clang; then
  bash scripts/packages.sh fuzz ||
    { echo "fuzz.sh: clang++ with its fuzzer runtime is missing and could not be installed" >&2; exit 1; }
  find_clang || { echo "fuzz.sh: clang++-14 still cannot link a fuzz target" >&2; exit 1; }
fi

build=build-fuzz
echo "== building the fuzz targets with $cxx into $build/"
# The preset "fuzz", with the clang found above.
if ! { cmake --preset fuzz -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" &&
       cmake --build "$build" --target velmora_fuzzers --parallel "$jobs"; } \
     >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log" >&2
  echo "fuzz.sh: the fuzz targets did not build" >&2
  exit 1
fi

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p fuzz/findings
passed=0
failed=0
summary=()

# Moves what the fuzzer left in $1 to fuzz/findings/ and shows it.
report_findings() {
  local artifacts="$1" target="$2" file saved
  for file in "$artifacts"/*; do
    [[ -e "$file" ]] || continue
    saved="fuzz/findings/$target-$(basename "$file")"
    mv "$file" "$saved"
    echo "   reproducer: $saved ($(stat -c %s "$saved") bytes); replay: $build/fuzz/$target $saved"
    od -A x -t x1z -v "$saved" | head -n 32 | sed 's/^/     /'
  done
}

for entry in "${targets[@]}"; do
  read -r target maxLen mallocLimit <<<"$entry"
  binary="$build/fuzz/$target"
  corpus="$scratch/$target/corpus"
  artifacts="$scratch/$target/artifacts"
  log="$scratch/$target/log"
  mkdir -p "$corpus" "$artifacts" "$scratch/$target/tmp"
  cp fuzz/corpus/"$target"/* "$corpus"/
  options=(-max_len="$maxLen" -malloc_limit_mb="$mallocLimit" -rss_limit_mb=2048 -timeout=25
           -artifact_prefix="$artifacts/")

  status=0
  regressions=(fuzz/regressions/"$target"/*)
  if [[ -e "${regressions[0]}" ]]; then
    TMPDIR="$scratch/$target/tmp" "$binary" "${options[@]}" "${regressions[@]}" >"$log" 2>&1 || status=$?
    if (( status != 0 )); then
      echo "FAIL $target: a regression input fails again"
      tail -n 40 "$log" | sed 's/^/   /'
      report_findings "$artifacts" "$target"
      failed=$((failed + 1))
      summary+=("$target: regression failed")
      continue
    fi
  fi

  echo "== $target for ${seconds}s"
  TMPDIR="$scratch/$target/tmp" "$binary" "${options[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  inputs="$(find "$corpus" -type f | wc -l)"
  if (( status == 0 )); then
    echo "pass $target: ${runs:-?} runs, corpus grew to $inputs inputs"
    passed=$((passed + 1))
    summary+=("$target: ${runs:-?} runs, no finding")
  else
    echo "FAIL $target: exit $status after ${runs:-?} runs"
    grep -m 1 -E "ERROR: |runtime error|property broken|deadly signal|timeout|out-of-memory" "$log" |
      sed 's/^/   /' || true
    tail -n 60 "$log" | sed 's/^/   /'
    report_findings "$artifacts" "$target"
    failed=$((failed + 1))
    summary+=("$target: FINDING after ${runs:-?} runs")
  fi
done

echo "== fuzzing, ${seconds}s a target"
printf '   %s\n' "${summary[@]}"
echo "fuzz: $passed passed, $failed failed"
(( failed == 0 ))
