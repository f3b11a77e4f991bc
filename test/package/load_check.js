'use strict';
// node load_check.js: in the package check's app folder, requires the installed package by
// its name and checks what it gives and where the binary came from. Runs on Node 8.17 too.
var assert = require('assert');
var path = require('path');

var bridge = require('velmora-new-task');
var names = ['initNodeBKWindow', 'uninitNodeBKWindow', 'setNewTaskCallback',
  'setRightClickCallback', 'setCommandLineCallback'];
assert.deepStrictEqual(Object.keys(bridge).sort(), names.slice().sort());
names.forEach(function (name) { assert.strictEqual(typeof bridge[name], 'function', name); });

var packageDir = path.dirname(require.resolve('velmora-new-task/package.json'));
var binary = require('node-gyp-build').resolve(packageDir);
var expected = path.join(packageDir, 'prebuilds', process.platform + '-' + process.arch);
assert.strictEqual(path.dirname(binary), expected, 'the binary comes from ' + binary);
process.stdout.write('node ' + process.version + ' ' + process.arch + ': ' +
  path.relative(process.cwd(), binary) + '\n');
