'use strict';
// Loads the module's binary and hands out its five functions.
//
// node-gyp-build picks the binary: a build of this folder (build/Release) first, so a
// developer's or a source build wins, then prebuilds/<platform>-<arch>/. VELMORA_MODULE_PATH
// names another binary instead (a sanitizer build, say), relative to the working folder.
// With npm's build-from-source setting (npm_config_build_from_source true, or naming this
// package) only a source build will do.
var fs = require('fs');
var os = require('os');
var path = require('path');

var names = ['initNodeBKWindow', 'uninitNodeBKWindow', 'setNewTaskCallback',
  'setRightClickCallback', 'setCommandLineCallback'];

function runtimeName() {
  if (process.versions.electron) return 'electron ' + process.versions.electron;
  if (process.versions.nw) return 'nw.js ' + process.versions.nw;
  return 'node ' + process.versions.node;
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
    'Prebuilt binaries come for win32-ia32, win32-x64 and linux-x64 (glibc). On another ' +
    'platform, build from source: run "npm run build" in ' + __dirname + ' (needs CMake ' +
    'and a C++20 compiler), or set VELMORA_MODULE_PATH to a built VelmoraNewTask.node. ' +
    'In a packaged app, keep prebuilds/ outside the archive (asarUnpack) and the package ' +
    'out of the bundle.');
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
    ' (needs CMake and a C++20 compiler). Looked for ' + file + '.');
  error.code = 'VELMORA_NO_BINARY';
  throw error;
}

function binaryPath() {
  if (process.env.VELMORA_MODULE_PATH) return path.resolve(process.env.VELMORA_MODULE_PATH);
  if (sourceBuildAsked()) return sourceBuildPath();
  try {
    return require('node-gyp-build').resolve(__dirname);
  } catch (e) {
    throw noBinaryError(e);
  }
}

var binding = require(binaryPath());

// Each function by name, so that an ES module's named import finds it.
exports.initNodeBKWindow = binding.initNodeBKWindow;
exports.uninitNodeBKWindow = binding.uninitNodeBKWindow;
exports.setNewTaskCallback = binding.setNewTaskCallback;
exports.setRightClickCallback = binding.setRightClickCallback;
exports.setCommandLineCallback = binding.setCommandLineCallback;
names.forEach(function (name) {
  if (typeof exports[name] !== 'function') {
    throw new Error('velmora-new-task: the binary lacks ' + name + ' (an older build?)');
  }
});
