#!/usr/bin/env bash
# Installs the Debian packages of one or more sets, those not installed yet, with apt-get.
# Every script that needs packages asks for its set here, so the lists live in one place.
#
#   bash scripts/packages.sh SET...
#     build     what the sender and the native tests build with (nlohmann-json)
#     win32     the MinGW-w64 cross compilers (32- and 64-bit), Wine (both halves) and Xvfb
#     fuzz      clang 14 with its libFuzzer and sanitizer runtimes
#     browsers  Debian's chromium and firefox-esr, for the example extension's browser test
#
# apt-get's output goes to $VELMORA_PACKAGES_LOG when set, else it is shown only when it
# fails. Needs root and apt-get when anything is missing; exits non-zero, saying what is
# missing, otherwise.
set -euo pipefail

packagesOf() {
  case "$1" in
    build) echo nlohmann-json3-dev ;;
    win32) echo wine wine32:i386 wine64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 xvfb \
             nlohmann-json3-dev ;;
    fuzz) echo clang-14 libclang-rt-14-dev ;;
    browsers) echo chromium firefox-esr ;;
    *) echo "packages.sh: no package set '$1' (build, win32, fuzz, browsers)" >&2; return 2 ;;
  esac
}

(( $# > 0 )) || { echo "usage: scripts/packages.sh build|win32|fuzz|browsers ..." >&2; exit 2; }
wanted=()
for set in "$@"; do
  # Taken first: a failing command substitution in a for list does not stop the script.
  list="$(packagesOf "$set")" || exit 2
  for package in $list; do
    if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      wanted+=("$package")
    fi
  done
done
(( ${#wanted[@]} > 0 )) || exit 0

if [[ "$(id -u)" != 0 ]] || ! command -v apt-get >/dev/null; then
  echo "packages.sh: missing ${wanted[*]}; installing them needs root and apt-get" >&2
  exit 1
fi
echo "packages.sh: installing ${wanted[*]}" >&2
log="${VELMORA_PACKAGES_LOG:-}"
ownLog=
if [[ -z "$log" ]]; then
  log="$(mktemp)"
  ownLog=1
fi
export DEBIAN_FRONTEND=noninteractive
status=0
{
  for package in "${wanted[@]}"; do
    # Packages of the i386 half need that architecture known to dpkg first.
    if [[ "$package" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
    fi
  done
  # An apt run already going (another script's, the machine's own updates) is waited for,
  # up to ten minutes, rather than failing this one.
  apt-get update -qq &&
    apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${wanted[@]}"
} >>"$log" 2>&1 || status=$?
if (( status != 0 )); then
  echo "packages.sh: installing ${wanted[*]} failed" >&2
  [[ -n "$ownLog" ]] && tail -n 20 "$log" >&2
fi
[[ -n "$ownLog" ]] && rm -f "$log"
exit "$status"
