'use strict';
var assert = require('assert');
var test = require('./harness').test;
var bridge = require('../..');

var names = ['initNodeBKWindow', 'uninitNodeBKWindow', 'setNewTaskCallback',
  'setRightClickCallback', 'setCommandLineCallback'];

test('the module exports exactly the five functions, named as their keys, of length 0', function () {
  assert.deepStrictEqual(Object.keys(bridge).sort(), names.slice().sort());
  names.forEach(function (name) {
    assert.strictEqual(typeof bridge[name], 'function', name);
    assert.strictEqual(bridge[name].name, name);
    assert.strictEqual(bridge[name].length, 0, name);
  });
});

test('every function returns undefined whatever it is given, and never throws', function () {
  var inputs = [[], [42], ['x', 1], [function () {}], [undefined, null]];
  ['setNewTaskCallback', 'setRightClickCallback', 'setCommandLineCallback'].forEach(function (name) {
    inputs.forEach(function (args) {
      assert.strictEqual(bridge[name].apply({}, args), undefined, name);
    });
  });
  // No window was started here, so uninit has nothing to do.
  assert.strictEqual(bridge.uninitNodeBKWindow(1, 'a'), undefined);
});
