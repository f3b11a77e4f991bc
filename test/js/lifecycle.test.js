'use strict';
var assert = require('assert');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');

var scripted = path.join(__dirname, 'fixtures', 'scripted_host.js');

test('a second host starts nothing while the first runs, and the sender reaches the first', function () {
  var desktop = h.makeDesktop();
  var first;
  var second;
  return h.startHostWithWindow(desktop).then(function (started) {
    first = started;
    second = h.startHost(desktop);
    // The second host finds the window, starts nothing, and so has nothing to keep it alive.
    return second.exitPromise;
  }).then(function (exit) {
    assert.deepStrictEqual(exit, { code: 0, signal: null });
    return h.sendOk(desktop, ['command-line', 'to-first']);
  }).then(function () {
    return h.waitForEvent(first, function (e) { return e.commandLine === 'to-first'; });
  }).then(function () {
    assert.deepStrictEqual(second.events, []);
    return h.stopHost(first);
  });
});

test('uninit lets the process end by itself, and the window is gone', function () {
  var desktop = h.makeDesktop();
  var host = h.startHost(desktop, scripted, ['--uninit-at-once']);
  return host.exitPromise.then(function (exit) {
    assert.deepStrictEqual(exit, { code: 0, signal: null });
    var result = h.sendSync(desktop, ['message', '0', '0', '0']);
    assert.strictEqual(result.status, 2);
    assert.ok(/no background window found/.test(result.stderr), result.stderr);
  });
});

test('init twice starts one window; uninit then init works; uninit from a callback ends the process', function () {
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop, scripted, ['--init-twice', '--reinit-at-once'])
    .then(function (started) {
      host = started;
      return h.sendOk(desktop, ['right-click', '10', '20']);
    }).then(function () {
      return h.waitForEvent(host, function (e) { return e.event === 'rightClick'; });
    }).then(function (found) {
      assert.deepStrictEqual(found.event, { event: 'rightClick', wParam: 10, lParam: 20 });
      return h.settle(desktop, host);
    }).then(function () {
      assert.strictEqual(h.eventsOf(host, 'rightClick').length, 1);
      // Uninit from a callback: the process then has nothing left to wait for.
      return h.sendOk(desktop, ['command-line', 'ctl:uninit']);
    }).then(function () {
      return host.exitPromise;
    }).then(function (exit) {
      assert.deepStrictEqual(exit, { code: 0, signal: null });
      assert.strictEqual(h.sendSync(desktop, ['message', '0', '0', '0']).status, 2);
    });
});

test('a sender without a window exits 2, and bad arguments exit 64', function () {
  var desktop = h.makeDesktop();
  var none = h.sendSync(desktop, ['command-line', 'x']);
  assert.strictEqual(none.status, 2);
  assert.ok(/no background window found/.test(none.stderr));
  [['right-click', '1'], ['nonsense'], [], ['copydata', '8', '--hex', 'abc']].forEach(function (args) {
    assert.strictEqual(h.sendSync(desktop, args).status, 64, args.join(' '));
  });
});

test('process.exit with the window running and tasks queued ends cleanly', function () {
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop, scripted).then(function (started) {
    host = started;
    return h.sendOk(desktop, ['link', 'queued']);
  }).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; });
  }).then(function () {
    return h.sendOk(desktop, ['command-line', 'ctl:exit']);
  }).then(function () {
    return host.exitPromise;
  }).then(function (exit) {
    assert.deepStrictEqual(exit, { code: 0, signal: null });
    assert.strictEqual(host.stderr, '');
    // The window went with the process: its socket file was removed.
    assert.strictEqual(h.sendSync(desktop, ['message', '0', '0', '0']).status, 2);
  });
});
