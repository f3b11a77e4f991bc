#!/usr/bin/env bash
# Makes the binaries the package ships, Release and stripped, where node-gyp-build finds them:
#   prebuilds/win32-ia32/VelmoraNewTask.napi.node, velmora-send.exe, velmora-agent.exe   (MinGW i686)
#   prebuilds/win32-x64/VelmoraNewTask.napi.node, velmora-send.exe, velmora-agent.exe    (MinGW x86_64)
#   prebuilds/linux-x64/VelmoraNewTask.napi.glibc.node, velmora-send, velmora-agent      (glibc 2.17 and later)
# and checks each: the Windows files import system DLLs (and the host's Node-API) only, the
# Linux module needs no glibc symbol newer than 2.17 and no libstdc++ or libgcc.
# Builds in build-prebuild-*/, by the presets prebuild-linux, prebuild-win32 and
# prebuild-win64 of CMakePresets.json; the Windows programs of the package check (test/package)
# come with them. Installs the cross compilers when they are missing (scripts/win32/setup.sh).
#
#   npm run prebuilds
#   bash scripts/prebuilds.sh [linux-x64|win32-ia32|win32-x64 ...]
set -euo pipefail
cd "$(dirname "$0")/.."
glibcBaseline=2.17

tuples=("$@")
(( ${#tuples[@]} > 0 )) || tuples=(win32-ia32 win32-x64 linux-x64)

if [ ! -f node_modules/node-api-headers/def/node_api.def ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

fail() { echo "prebuilds: $*" >&2; exit 1; }

# shellcheck source=scripts/common.sh
source scripts/common.sh

# The highest GLIBC_ symbol version a file needs.
highestGlibc() {
  objdump -T "$1" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1
}

versionAbove() { [[ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" != "$2" ]]; }

buildLinux() {
  local build=build-prebuild-linux out=prebuilds/linux-x64
  [[ "$(uname -m)" == x86_64 ]] || fail "the Linux prebuild is made on x86-64 Linux"
  echo "== linux-x64"
  quiet cmake --preset prebuild-linux -B "$build" || fail "configuring $build failed"
  quiet cmake --build "$build" --target VelmoraNewTask velmora-send velmora-agent --parallel "$jobs" ||
    fail "building $build failed"
  rm -rf "$out"
  mkdir -p "$out"
  strip --strip-unneeded -o "$out/VelmoraNewTask.napi.glibc.node" "$build/VelmoraNewTask.node"
  strip -o "$out/velmora-send" "$build/velmora-send"
  strip -o "$out/velmora-agent" "$build/velmora-agent"

  local module="$out/VelmoraNewTask.napi.glibc.node" highest needed
  highest="$(highestGlibc "$module")"
  needed="$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
  if versionAbove "$highest" "$glibcBaseline"; then
    objdump -T "$module" | grep -E "GLIBC_[0-9.]+" | grep -vE "GLIBC_(2\.[0-9]|2\.1[0-7])(\.[0-9]+)?\)" >&2 || true
    fail "$module needs GLIBC_$highest, above the baseline $glibcBaseline"
  fi
  [[ "$needed" != *libstdc++* && "$needed" != *libgcc* ]] ||
    fail "$module depends on $needed; libstdc++ and libgcc belong inside it"
  local program
  for program in velmora-send velmora-agent; do
    file "$out/$program" | grep -q 'statically linked' || fail "$out/$program is not static"
  done
  echo "   $module: highest GLIBC_$highest, needs $needed"
}

# Only these DLLs: Windows itself, and node.exe, which stands for the host's Node-API.
windowsImportsAllowed='^(kernel32|user32|ws2_32|shlwapi|shell32|advapi32|msvcrt|ntdll|bcrypt|node\.exe|api-ms-win-[a-z0-9-]+)(\.dll)?$'

checkWindowsImports() {
  local file="$1" triple="$2" dll
  while read -r dll; do
    [[ -z "$dll" ]] && continue
    if ! grep -qiE "$windowsImportsAllowed" <<<"$dll"; then
      fail "$file imports $dll; only system DLLs and the host's Node-API belong there"
    fi
  done < <("$triple-objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
}

buildWindows() {
  local arch="$1" tuple="win32-$1" build="$PWD/build-prebuild-$1" out="prebuilds/win32-$1"
  echo "== $tuple"
  local preset=prebuild-win32
  [[ "$arch" == x64 ]] && preset=prebuild-win64
  VELMORA_WIN32_ARCH="$arch" VELMORA_PRESET="$preset" \
    quiet bash scripts/win32/build.sh "$build" || fail "building $build failed"
  local triple
  triple="$(VELMORA_WIN32_ARCH="$arch" VELMORA_WIN32_SETUP=1 bash -c \
    'source scripts/win32/env.sh && echo "$VELMORA_WIN32_TRIPLE"')"
  rm -rf "$out"
  mkdir -p "$out"
  "$triple-strip" --strip-unneeded -o "$out/VelmoraNewTask.napi.node" "$build/VelmoraNewTask.node"
  "$triple-strip" -o "$out/velmora-send.exe" "$build/velmora-send.exe"
  "$triple-strip" -o "$out/velmora-agent.exe" "$build/velmora-agent.exe"
  local expected
  if [[ "$arch" == ia32 ]]; then expected='PE32 executable.*Intel 80386'; else expected='PE32\+ executable.*x86-64'; fi
  for file in "$out/VelmoraNewTask.napi.node" "$out/velmora-send.exe" "$out/velmora-agent.exe"; do
    file "$file" | grep -qE "$expected" || fail "$file is not what $tuple runs: $(file -b "$file")"
    checkWindowsImports "$file" "$triple"
  done
  echo "   $out: $(ls "$out" | tr '\n' ' ')"
}

for tuple in "${tuples[@]}"; do
  case "$tuple" in
    linux-x64) buildLinux ;;
    win32-ia32) buildWindows ia32 ;;
    win32-x64) buildWindows x64 ;;
    *) fail "no prebuild for '$tuple' (linux-x64, win32-ia32, win32-x64)" ;;
  esac
done
ls -l prebuilds/*/ | sed 's/^/   /'
