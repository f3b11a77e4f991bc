'use strict';
// Loads the module's binary and hands out its five functions.
//
// node-gyp-build picks the binary: a build of this folder (build/Release) first, so a
// developer's or a source build wins, then prebuilds/<platform>-<arch>/. VELMORA_MODULE_PATH
// names another binary instead (a sanitizer build, say), relative to the working folder.
// With npm's build-from-source setting (npm_config_build_from_source true, or naming this
// package) only a source build will do.
//
// Before any binary is loaded it refuses what cannot work, each with an Error that says
// why first: a runtime without the Node-API the binary needs (loading would end the process
// or crash it at exit), a copy of this file bundled away from its package folder.

var names = ['initNodeBKWindow', 'uninitNodeBKWindow', 'setNewTaskCallback',
  'setRightClickCallback', 'setCommandLineCallback'];

var externalHowTo = 'Mark it external: webpack externals: { \'velmora-new-task\': ' +
  '\'commonjs velmora-new-task\' }, esbuild --external:velmora-new-task, Vite/Rollup ' +
  'external: [\'velmora-new-task\'].';

function bundledError(detail, cause) {
  var error = new Error('velmora-new-task was bundled: it finds its binary by its own ' +
    'package folder at run time, so it must stay out of the bundle. ' + externalHowTo +
    (detail ? ' (' + detail + ')' : ''));
  error.code = 'VELMORA_BUNDLED';
  if (cause) error.cause = cause;
  return error;
}

// An ES module bundle (esbuild --format=esm) has a require that refuses every module.
var fs, os, path;
try {
  fs = require('fs');
  os = require('os');
  path = require('path');
} catch (e) {
  throw bundledError('require of Node\'s own modules fails here: ' + e.message, e);
}

function runtimeName() {
  if (process.versions.electron) return 'electron ' + process.versions.electron;
  if (process.versions.nw) return 'nw.js ' + process.versions.nw;
  if (process.versions.bun) return 'bun ' + process.versions.bun;
  if (process.versions.deno) return 'deno ' + process.versions.deno;
  return 'node ' + process.versions.node;
}

// The binary needs Node-API 4 with its thread-safe functions and environment cleanup hooks.
// Node 9, 10 before 10.16 and 11 before 11.8 lack them (loading ends the process with an
// undefined symbol, and 10.6 to 10.15 crash at exit in their experimental thread-safe
// functions); Node 8 has them from 8.17 (earlier 8.x are not tried).
var supportedRuntimes = 'Node 8.17, Node 10.16 or later 10.x, Node 11.8 or later, and ' +
  'runtimes built on those (Electron, NW.js), Deno 2 and Bun 1';
var brokenNodeRanges = [
  { from: [0, 0, 0], below: [8, 17, 0] },
  { from: [9, 0, 0], below: [10, 16, 0] },
  { from: [11, 0, 0], below: [11, 8, 0] }
];

function versionParts(text) {
  return String(text).split('.').map(function (part) { return parseInt(part, 10) || 0; });
}

function lessThan(a, b) {
  for (var i = 0; i < 3; i++) {
    if ((a[i] || 0) !== (b[i] || 0)) return (a[i] || 0) < (b[i] || 0);
  }
  return false;
}

function unsupportedRuntime() {
  var napi = parseInt(process.versions.napi, 10);
  if (!(napi >= 4)) return 'its Node-API is ' + (process.versions.napi || 'absent') + ', below 4';
  // Deno and Bun report the Node version they follow, not one with these faults.
  if (process.versions.deno || process.versions.bun) return '';
  var node = versionParts(process.versions.node);
  for (var i = 0; i < brokenNodeRanges.length; i++) {
    var range = brokenNodeRanges[i];
    if (!lessThan(node, range.from) && lessThan(node, range.below)) {
      return 'its Node ' + process.versions.node + ' lacks thread-safe functions or has them ' +
        'broken';
    }
  }
  return '';
}

var refusal = unsupportedRuntime();
if (refusal) {
  var refused = new Error('velmora-new-task does not run on ' + runtimeName() + ': ' + refusal +
    '. It runs on ' + supportedRuntimes + '.');
  refused.code = 'VELMORA_UNSUPPORTED_RUNTIME';
  throw refused;
}

// A read that the runtime's permissions deny (Deno without --allow-read or --allow-env):
// the binary may well be there.
function deniedAccess(e) {
  var name = e && (e.name || (e.constructor && e.constructor.name));
  return Boolean(e) && (e.code === 'EACCES' || e.code === 'EPERM' ||
    e.code === 'ERR_ACCESS_DENIED' || name === 'NotCapable' || name === 'PermissionDenied' ||
    /permission|requires .*access/i.test(e.message));
}

function accessError(cause) {
  var error = new Error('velmora-new-task: ' + runtimeName() + ' denied what finding and ' +
    'loading its binary needs: ' + cause.message + '. ' +
    (process.versions.deno ? 'Run Deno with --allow-env --allow-read --allow-ffi.'
      : 'Let the process read ' + __dirname + '.'));
  error.code = 'VELMORA_ACCESS_DENIED';
  error.cause = cause;
  return error;
}

// A bundler moves this file away from package.json and prebuilds/; webpack also turns the
// require of a computed path into one that finds nothing.
function ownPackageFolder() {
  try {
    return JSON.parse(fs.readFileSync(path.join(__dirname, 'package.json'), 'utf8')).name ===
      'velmora-new-task';
  } catch (e) {
    if (deniedAccess(e)) throw accessError(e);
    return false;
  }
}

if (typeof __webpack_require__ === 'function' || !ownPackageFolder()) {
  throw bundledError('this file runs from ' + __dirname + ', which is not the package\'s folder');
}

// Where node-gyp-build looks, for the message when none of it fits. It goes by npm's
// platform and arch settings where they are set, as npm does.
function noBinaryError(cause) {
  var platform = process.env.npm_config_platform || os.platform();
  var arch = process.env.npm_config_arch || os.arch();
  var tuple = platform + '-' + arch;
  var tried = [
    path.join(__dirname, 'build', 'Release'),
    path.join(__dirname, 'build', 'Debug'),
    path.join(__dirname, 'prebuilds', tuple),
    path.join(path.dirname(process.execPath), 'prebuilds', tuple)
  ];
  var error = new Error('velmora-new-task: no binary for platform ' + platform +
    ', arch ' + arch + ', runtime ' + runtimeName() + ' (Node-API).\n' +
    'Looked in:\n  ' + tried.join('\n  ') + '\n' +
    'Prebuilt binaries come for win32-ia32, win32-x64 and linux-x64 (glibc) only' +
    (tuple === 'linux-ia32' ? ' (npm installs the package on linux-ia32 too, without one)' : '') +
    '. On another platform, build from source: run "npm run build" in ' + __dirname +
    ' (needs CMake 3.20, a C++20 compiler and nlohmann-json), or set VELMORA_MODULE_PATH to ' +
    'a built VelmoraNewTask.node. In a packaged app, keep prebuilds/ outside the archive ' +
    '(asarUnpack).');
  error.code = 'VELMORA_NO_BINARY';
  error.cause = cause;
  return error;
}

function sourceBuildAsked() {
  var setting = process.env.npm_config_build_from_source;
  return setting === 'true' || (setting || '').split(',').indexOf('velmora-new-task') >= 0;
}

function sourceBuildPath() {
  var file = path.join(__dirname, 'build', 'Release', 'VelmoraNewTask.node');
  if (fs.existsSync(file)) return file;
  var error = new Error('velmora-new-task: a build from source is asked for ' +
    '(npm_config_build_from_source) and there is none: run "npm run build" in ' + __dirname +
    ' (needs CMake 3.20, a C++20 compiler and nlohmann-json). Looked for ' + file + '.');
  error.code = 'VELMORA_NO_BINARY';
  throw error;
}

function binaryPath() {
  try {
    if (process.env.VELMORA_MODULE_PATH) return path.resolve(process.env.VELMORA_MODULE_PATH);
    if (sourceBuildAsked()) return sourceBuildPath();
    return require('node-gyp-build').resolve(__dirname);
  } catch (e) {
    if (e.code === 'VELMORA_NO_BINARY') throw e;
    if (deniedAccess(e)) throw accessError(e);
    throw noBinaryError(e);
  }
}

// The module serves the first runtime environment of the process that loads it, and throws
// its Error in any other. Node passes that Error on; Deno gives an empty module and Bun a
// message of its own, so in a worker that is said first.
var inUseMessage = 'velmora-new-task is in use by another runtime environment of this ' +
  'process (the main thread or a worker): it serves only the environment that loaded it ' +
  'first, until that one ends';

function inWorker() {
  try {
    return !require('worker_threads').isMainThread;
  } catch (e) {
    return false;
  }
}

function loadFailure(detail, cause) {
  var worker = (process.versions.deno || process.versions.bun) && inWorker();
  var error = new Error(worker ? inUseMessage + ' (' + runtimeName() + ': ' + detail + ')'
    : 'velmora-new-task: ' + runtimeName() + ': ' + detail);
  error.code = worker ? 'VELMORA_IN_USE' : 'VELMORA_LOAD_FAILED';
  if (cause) error.cause = cause;
  return error;
}

var binary = binaryPath();
var binding;
try {
  binding = require(binary);
} catch (e) {
  if (deniedAccess(e)) throw accessError(e);
  if (/in use by another runtime environment/.test(e.message)) throw e;
  throw loadFailure('could not load ' + binary + ': ' + e.message, e);
}

// Each function by name, so that an ES module's named import finds it (Node 12.20, 14.13
// and later; the default import works everywhere).
exports.initNodeBKWindow = binding.initNodeBKWindow;
exports.uninitNodeBKWindow = binding.uninitNodeBKWindow;
exports.setNewTaskCallback = binding.setNewTaskCallback;
exports.setRightClickCallback = binding.setRightClickCallback;
exports.setCommandLineCallback = binding.setCommandLineCallback;
names.forEach(function (name) {
  if (typeof exports[name] !== 'function') {
    throw loadFailure(binary + ' loaded without ' + name + ' (an older build?)');
  }
});

// Bun ends the process on process.exit() without the C library's exit handlers, which
// remove the window's socket file on Linux; its 'exit' event still comes.
if (process.versions.bun) {
  process.on('exit', function () { binding.uninitNodeBKWindow(); });
}
