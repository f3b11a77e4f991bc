'use strict';
var assert = require('assert');
var fs = require('fs');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');

// A desktop application's host is seldom named node.exe. The module takes Node-API from the
// executable that loaded it, whatever its name: with no node.exe anywhere near the copy,
// any other binding would fail at the first call.
function renamedRuntime() {
  var folder = path.join(h.buildDir, 'renamed-host');
  var copy = path.join(folder, 'VelmoraDownloads.exe');
  if (!fs.existsSync(copy)) {
    fs.mkdirSync(folder, { recursive: true });
    try {
      fs.linkSync(h.runtimePath, copy);
    } catch (e) {
      fs.copyFileSync(h.runtimePath, copy);
    }
  }
  return copy;
}

test('the module works in a copy of the runtime under another file name', function () {
  var desktop = h.makeDesktop();
  var host = h.startHost(desktop, h.hostScript, [], renamedRuntime());
  return h.waitForWindow(desktop).then(function () {
    return h.sendOk(desktop, ['link', 'http://host/renamed']);
  }).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; });
  }).then(function (found) {
    assert.strictEqual(found.event.tasks[0].url, 'http://host/renamed');
    return h.stopHost(host);
  }).then(function (exit) {
    assert.deepStrictEqual(exit, { code: 0, signal: null });
    assert.strictEqual(host.stderr, '');
  });
});
