'use strict';
// The package's entries as an app reaches them by name: `require` and `import` of the
// module and of the browser installer, and its package.json; nothing else of it.
var assert = require('assert');
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');

// An app whose node_modules holds this checkout as the package.
function app() {
  var folder = h.scratchFolder('velmora-app-');
  fs.mkdirSync(path.join(folder, 'node_modules'));
  fs.symlinkSync(h.root, path.join(folder, 'node_modules', 'velmora-new-task'), 'dir');
  return folder;
}

function run(folder, args) {
  return childProcess.spawnSync(process.execPath, args, { cwd: folder, encoding: 'utf8' });
}

test('require takes the module, the installer and package.json by name', function () {
  var folder = app();
  var result = run(folder, ['-e', [
    "var bridge = require('velmora-new-task');",
    "var host = require('velmora-new-task/native-host');",
    "var pkg = require('velmora-new-task/package.json');",
    "console.log(JSON.stringify([typeof bridge.initNodeBKWindow, typeof host.install, pkg.name]));"
  ].join('\n')]);
  assert.strictEqual(result.status, 0, result.stderr);
  assert.deepStrictEqual(JSON.parse(result.stdout), ['function', 'function', 'velmora-new-task']);
});

test('an ES module imports the module and the installer, and no file beyond the entries', function (t) {
  var major = Number(process.versions.node.split('.')[0]);
  if (major < 14) return t.skip('ES modules of this runtime are not those of an app today');
  var folder = app();
  var result = run(folder, ['--input-type=module', '-e', [
    "import bridge from 'velmora-new-task';",
    "import host from 'velmora-new-task/native-host';",
    "console.log(JSON.stringify([typeof bridge.setNewTaskCallback, typeof host.uninstall]));"
  ].join('\n')]);
  assert.strictEqual(result.status, 0, result.stderr);
  assert.deepStrictEqual(JSON.parse(result.stdout), ['function', 'function']);
  var deep = run(folder, ['-e', "require('velmora-new-task/bin/run_program')"]);
  assert.ok(deep.status !== 0 && /ERR_PACKAGE_PATH_NOT_EXPORTED/.test(deep.stderr), deep.stderr);
});
