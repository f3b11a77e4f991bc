'use strict';
// The stand-in's endpoint folder: a window at a path of any length, and the warning a host
// gets when its window cannot be made.
var assert = require('assert');
var fs = require('fs');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');
var e = require('./endpoint_helpers');

var scriptedHost = path.join(__dirname, 'fixtures', 'scripted_host.js');
// A socket address holds 107 bytes of path on Linux.
var addressRoom = 107;

// A private folder whose endpoint path is `length` bytes long, made of nested folders.
function desktopWithPathLength(length) {
  var desktop = h.makeDesktop();
  var tail = e.endpointPath('').length + 1;
  var folder = desktop.folder;
  while (folder.length + tail < length) {
    var room = length - tail - folder.length - 1;
    folder = path.join(folder, 'd'.repeat(Math.max(1, Math.min(room, 200))));
    fs.mkdirSync(folder, 448);
  }
  assert.strictEqual(folder.length + tail, length, 'cannot make a path of ' + length + ' bytes');
  desktop.env.XDG_RUNTIME_DIR = folder;
  desktop.folder = folder;
  return desktop;
}

test('a window serves at an endpoint path of any length, and its socket goes with it', function () {
  // The lengths around the address's room, where the temporary folder is short enough.
  // (A nested folder adds two bytes at least.)
  var shortest = e.endpointPath(h.scratchFolder('velmora-desk-')).length;
  var lengths = [addressRoom - 1, addressRoom, addressRoom + 1, 300, 2000].filter(function (n) {
    return n === shortest || n >= shortest + 2;
  });
  return Promise.all(lengths.map(function (length) {
    var desktop = desktopWithPathLength(length);
    var socket = e.endpointPath(desktop.folder);
    var host = h.startHost(desktop, scriptedHost);
    return h.waitForWindow(desktop).then(function () {
      return h.sendOk(desktop, ['command-line', 'at ' + length]);
    }).then(function () {
      return h.waitForEvent(host, function (ev) { return ev.commandLine === 'at ' + length; });
    }).then(function () {
      return h.sendOk(desktop, ['command-line', 'ctl:uninit']);
    }).then(function () {
      return h.waitForEvent(host, function (ev) { return ev.action === 'uninit'; });
    }).then(function () {
      assert.ok(!fs.existsSync(socket), length + ': the socket stayed after uninit');
      assert.deepStrictEqual(h.eventsOf(host, 'warning'), [], length + ': a warning');
      return h.stopHost(host);
    });
  }));
});

test('no window for a refused folder: a VELMORA_NO_WINDOW warning; for an existing window: none', function () {
  var refused = h.makeDesktop();
  var classFolder = path.join(refused.folder, e.className);
  fs.mkdirSync(classFolder);
  fs.chmodSync(classFolder, 493);  // 0755: open to others
  var noWindow = h.startHost(refused, scriptedHost);
  var warned = h.waitForEvent(noWindow, function (ev) { return ev.event === 'warning'; })
    .then(function (found) {
      assert.strictEqual(found.event.code, 'VELMORA_NO_WINDOW');
      assert.ok(found.event.message.indexOf(classFolder + ' is refused') >= 0, found.event.message);
      // The call did not throw: the host goes on and its stop ends it as usual.
      assert.strictEqual(noWindow.exited, null);
      assert.strictEqual(h.sendSync(refused, ['command-line', 'x']).status, 2);
      return h.stopHost(noWindow);
    });

  var shared = h.makeDesktop();
  var first = h.startHost(shared, scriptedHost);
  var quiet = h.waitForWindow(shared).then(function () {
    var second = h.startHost(shared, scriptedHost);
    // Its start-up looks for a window for 0.5 s at most; a warning would come within it.
    return h.delay(1500).then(function () {
      assert.deepStrictEqual(h.eventsOf(second, 'warning'), [], 'a warning for an existing window');
      assert.strictEqual(second.stderr, '');
      return Promise.all([h.stopHost(second), h.stopHost(first)]);
    });
  });
  return Promise.all([warned, quiet]);
});
