#!/usr/bin/env bash
# The package as an app meets it. Makes the prebuilds and the tarball, checks what the
# tarball holds, installs it into a new app folder outside the checkout with no compiler,
# CMake or Python on PATH, and there:
#   - requires it on the machine's Node and on Node 8.17, imports it as an ES module, and
#     has the app's host take a command line from the shipped sender (npx velmora-send);
#     where no binary fits (another arch, a source build asked for) the error says so;
#   - under Wine, for win32-ia32 and win32-x64: lays the app out as a packaged desktop app,
#     C:\Program Files\<name>\resources\app.asar.unpacked\node_modules\velmora-new-task,
#     where a renamed node.exe loads it and a hand-off from the shipped velmora-send.exe
#     reaches it; and a host that keeps Node-API in node.dll, libnode.dll or nw.dll loads
#     the prebuild (test/package/dll_host).
# Then builds the installed package from source (npm run build in it) and loads that build.
#
#   npm run test:package
# VELMORA_PACKAGE_WINDOWS=0 leaves the Wine part out.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
started=$SECONDS
phase() { echo "== $1 ($((SECONDS - started)) s)"; }
fail() { echo "test-package: $*" >&2; exit 1; }

phase "prebuilds"
bash scripts/prebuilds.sh
legacyNode="$(bash scripts/legacy-node.sh)"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/velmora-package.XXXXXX")"
desktop=""
hosts=()
cleanup() {
  local pid
  for pid in "${hosts[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch" ${desktop:+"$desktop"}
}
trap cleanup EXIT

phase "npm pack"
tarball="$scratch/$(npm pack --silent --pack-destination "$scratch" | tail -n 1)"
[[ -f "$tarball" ]] || fail "npm pack made no tarball"
tar -tzf "$tarball" | sed 's|^package/||' | sort >"$scratch/files"
for file in index.js index.d.ts package.json README.md bin/velmora-send.js CMakeLists.txt \
    prebuilds/linux-x64/VelmoraNewTask.napi.glibc.node prebuilds/linux-x64/velmora-send \
    prebuilds/win32-ia32/VelmoraNewTask.napi.node prebuilds/win32-ia32/velmora-send.exe \
    prebuilds/win32-x64/VelmoraNewTask.napi.node prebuilds/win32-x64/velmora-send.exe \
    native-host.js bin/velmora-agent.js prebuilds/linux-x64/velmora-agent \
    prebuilds/win32-ia32/velmora-agent.exe prebuilds/win32-x64/velmora-agent.exe; do
  grep -qxF "$file" "$scratch/files" || fail "the tarball lacks $file"
done
# No build trees, tests, corpora, benchmarks, dependencies or lockfile.
if grep -E '^(build[^/]*|test|fuzz|bench|node_modules)/|(^|/)(CMakeCache\.txt|package-lock\.json)$|\.(o|obj|a)$' \
    "$scratch/files"; then
  fail "the tarball holds the files above, which do not belong in it"
fi
echo "   $(basename "$tarball"): $(wc -l <"$scratch/files") files, $(stat -c %s "$tarball") bytes"

# PATH for the app: Node, npm and a shell, and nothing that could build anything.
tools="$scratch/tools"
mkdir -p "$tools"
ln -s "$(command -v node)" "$tools/node"
ln -s "$(readlink -f "$(command -v npm)")" "$tools/npm"
ln -s "$(readlink -f "$(command -v npx)")" "$tools/npx"
ln -s "$(command -v sh)" "$tools/sh"
for tool in cc gcc g++ c++ clang cmake make python python3 node-gyp; do
  if PATH="$tools" command -v "$tool" >/dev/null; then fail "$tool is on the app's PATH"; fi
done
appPath() { PATH="$tools" "$@"; }

phase "install the tarball into a new app, no compiler on PATH"
app="$scratch/app"
mkdir -p "$app"
printf '{ "name": "velmora-package-check", "version": "1.0.0", "private": true }\n' >"$app/package.json"
cp test/package/app_host.js test/package/load_check.js "$app/"
(cd "$app" && appPath npm install --no-audit --no-fund --prefer-offline --loglevel=error \
  "$tarball" >/dev/null) || fail "npm install of the tarball failed"
installed="$app/node_modules/velmora-new-task"
[[ ! -e "$installed/build" ]] || fail "installing built something: $installed/build exists"

phase "require on Node $(node --version) and $("$legacyNode" --version), import as an ES module"
(cd "$app" && appPath node load_check.js) || fail "require failed on the machine's Node"
(cd "$app" && PATH="$(dirname "$legacyNode"):$tools" node load_check.js) || fail "require failed on Node 8.17"
(cd "$app" && appPath node --input-type=module -e "
  import { initNodeBKWindow, uninitNodeBKWindow, setNewTaskCallback, setRightClickCallback,
    setCommandLineCallback } from 'velmora-new-task';
  import * as all from 'velmora-new-task';
  const named = [initNodeBKWindow, uninitNodeBKWindow, setNewTaskCallback, setRightClickCallback,
    setCommandLineCallback];
  if (!named.every((f) => typeof f === 'function')) throw new Error('a named import is missing');
  console.log('   ES module: ' + Object.keys(all).filter((k) => k !== 'default').join(' '));
") || fail "the ES module import failed"

# Where no binary fits, the error says which platform, where it looked and what to do; with
# build-from-source asked for and no source build, the same.
noBinary="$(cd "$app" && npm_config_arch=arm64 appPath node -e "require('velmora-new-task')" 2>&1 || true)"
for part in 'no binary for platform linux, arch arm64, runtime node' \
    "$installed/prebuilds/linux-arm64" 'npm run build'; do
  grep -qF "$part" <<<"$noBinary" || fail "the error without a binary lacks \"$part\": $noBinary"
done
noBuild="$(cd "$app" && npm_config_build_from_source=true appPath node -e "require('velmora-new-task')" 2>&1 || true)"
grep -qF 'a build from source is asked for' <<<"$noBuild" ||
  fail "build-from-source without a build loaded something: $noBuild"

# Waits for the app host whose output goes to $1 to print a line, sending with the command
# "${@:3}" until the window takes it (exit 2: no window yet). $2 is the host's process id.
deliver() {
  local out="$1" pid="$2" status tries=0
  shift 2
  while :; do
    status=0
    "$@" >"$scratch/send.log" 2>&1 || status=$?
    (( status == 0 )) && break
    (( status == 2 && tries++ < 100 )) || { cat "$scratch/send.log" >&2; return 1; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  tries=0
  until [[ -s "$out" ]]; do
    (( tries++ < 150 )) || return 1
    sleep 0.2
  done
  # The host ends after its first hand-off.
  tries=0
  while kill -0 "$pid" 2>/dev/null; do
    (( tries++ < 150 )) || return 1
    sleep 0.2
  done
}

phase "a command line from the shipped sender (npx velmora-send) to the app's host"
# A short folder: the socket's path must fit a socket address.
desktop="$(mktemp -d /tmp/vpk.XXXXXX)"
chmod 700 "$desktop"
(cd "$app" && XDG_RUNTIME_DIR="$desktop" PATH="$tools" exec node app_host.js \
  >"$scratch/host.out" 2>"$scratch/host.err") &
hosts+=($!)
version="$(node -p "require('./package.json').version")"
(cd "$app" && XDG_RUNTIME_DIR="$desktop" appPath npx --no-install velmora-send --version) |
  grep -qxF "$version" || fail "velmora-send --version"
deliver "$scratch/host.out" "${hosts[-1]}" env -C "$app" XDG_RUNTIME_DIR="$desktop" PATH="$tools" \
  npx --no-install velmora-send command-line "hello from npx" ||
  fail "no delivery: $(cat "$scratch/host.out" "$scratch/host.err")"
grep -qxF '{"event":"commandLine","commandLine":"hello from npx"}' "$scratch/host.out" ||
  fail "the host got $(cat "$scratch/host.out")"
echo "   $(cat "$scratch/host.out")"

# The Windows part: for each architecture, a Wine prefix of its own in build-package-<arch>/.
# A file of this machine as Wine's drive Z: shows it.
winPath() { printf 'Z:%s' "${1//\//\\}"; }
appName='Velmora Загрузки Ünïcode 下载'
windowsCheck() {
  local arch="$1" state="$root/build-package-$1"
  VELMORA_WIN32_ARCH="$arch" bash scripts/win32/stop.sh "$state"
  VELMORA_WIN32_ARCH="$arch" bash scripts/win32/setup.sh "$state" >/dev/null
  (
    trap 'VELMORA_WIN32_ARCH="$arch" bash scripts/win32/stop.sh "$state"' EXIT
    export VELMORA_WIN32_ARCH="$arch" LANG=C.UTF-8
    # shellcheck source=win32/env.sh
    source scripts/win32/env.sh "$state"
    local installDir="$WINEPREFIX/drive_c/Program Files/$appName"
    local winDir="C:\\Program Files\\$appName"
    local unpacked="$installDir/resources/app.asar.unpacked"
    local winUnpacked="$winDir\\resources\\app.asar.unpacked"
    local winPackage="$winUnpacked\\node_modules\\velmora-new-task"
    rm -rf "$installDir"
    mkdir -p "$unpacked"
    cp -R "$app/node_modules" "$app/app_host.js" "$app/load_check.js" "$unpacked/"
    # The app's executable: the Windows Node under the app's name.
    cp "$VELMORA_WIN32_NODE" "$installDir/Velmora Downloads.exe"

    wine "$winDir\\Velmora Downloads.exe" "$winUnpacked\\load_check.js" </dev/null ||
      fail "win32-$arch: the renamed node.exe did not load the prebuild"
    # The package's bin entry, as npx runs it there.
    wine "$winDir\\Velmora Downloads.exe" "$winPackage\\bin\\velmora-send.js" --version \
      </dev/null >"$scratch/version-$arch" 2>&1 || fail "win32-$arch: bin/velmora-send.js --version failed"
    [[ "$(tr -d '\r' <"$scratch/version-$arch")" == "$version" ]] ||
      fail "win32-$arch: bin/velmora-send.js --version printed $(cat "$scratch/version-$arch")"
    local out="$scratch/host-$arch.out"
    : >"$out"
    wine "$winDir\\Velmora Downloads.exe" "$winUnpacked\\app_host.js" </dev/null \
      >"$out" 2>"$scratch/host-$arch.err" &
    local host=$!
    deliver "$out" "$host" wine "$winPackage\\prebuilds\\win32-$arch\\velmora-send.exe" \
      command-line "hello from win32-$arch" </dev/null ||
      fail "win32-$arch: no delivery: $(cat "$out" "$scratch/host-$arch.err")"
    tr -d '\r' <"$out" | grep -qxF "{\"event\":\"commandLine\",\"commandLine\":\"hello from win32-$arch\"}" ||
      fail "win32-$arch: the host got $(cat "$out")"
    echo "   win32-$arch packaged app: $(tr -d '\r' <"$out")"

    # Node-API in a DLL: the test's host, with its Node DLL under each name the module
    # looks for, loads the installed prebuild. Under another name the module finds none.
    local dlls="$root/build-prebuild-$arch/test/package/dll_host" name
    for name in node.dll libnode.dll nw.dll; do
      mkdir -p "$scratch/dll-$arch-$name"
      cp "$dlls/libnode.dll" "$scratch/dll-$arch-$name/$name"
      wine "$dlls/dll_host.exe" "$(winPath "$scratch/dll-$arch-$name/$name")" \
        "$winPackage\\prebuilds\\win32-$arch\\VelmoraNewTask.napi.node" </dev/null \
        >"$scratch/dll.out" 2>&1 || fail "win32-$arch, Node-API in $name: $(cat "$scratch/dll.out")"
      grep -q "functions initNodeBKWindow uninitNodeBKWindow setNewTaskCallback setRightClickCallback setCommandLineCallback " \
        "$scratch/dll.out" || fail "win32-$arch, Node-API in $name: $(cat "$scratch/dll.out")"
      cp "$scratch/dll.out" "$scratch/dll.out.ok"
    done
    # The same DLL under a name the module does not look for: no Node-API, no module.
    mkdir -p "$scratch/dll-$arch-other"
    cp "$dlls/libnode.dll" "$scratch/dll-$arch-other/other.dll"
    if timeout 60 wine "$dlls/dll_host.exe" "$(winPath "$scratch/dll-$arch-other/other.dll")" \
        "$winPackage\\prebuilds\\win32-$arch\\VelmoraNewTask.napi.node" </dev/null >"$scratch/dll.out" 2>&1; then
      fail "win32-$arch: the module found Node-API in other.dll: $(cat "$scratch/dll.out")"
    fi
    echo "   win32-$arch Node-API from node.dll, libnode.dll and nw.dll (not other.dll): $(tr -d '\r' <"$scratch/dll.out.ok")"
  )
}

if [[ "${VELMORA_PACKAGE_WINDOWS:-1}" != 0 ]]; then
  for arch in ia32 x64; do
    phase "win32-$arch under Wine: packaged app, renamed node.exe, Node-API in a DLL"
    windowsCheck "$arch"
  done
fi

phase "build from source in the installed package (npm run build)"
(cd "$installed" && npm run --silent build) || fail "npm run build in the installed package failed"
(cd "$app" && node -e "
  var binary = require('node-gyp-build').resolve(require('path').dirname(require.resolve('velmora-new-task/package.json')));
  if (!/build[\\\\/]Release/.test(binary)) throw new Error('the source build lost to ' + binary);
  require('velmora-new-task').setNewTaskCallback(function () {});
  console.log('   source build: ' + require('path').relative(process.cwd(), binary));
") || fail "the source build does not load"
phase "done"
