'use strict';
var assert = require('assert');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');

var scripted = path.join(__dirname, 'fixtures', 'scripted_host.js');

test('kind 8 delivers the text, stops at a NUL, and without data delivers the last one again', function () {
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return h.sendOk(desktop, ['command-line', 'hello']);
  }).then(function () {
    return h.waitForEvent(host, function (e) { return e.commandLine === 'hello'; });
  }).then(function () {
    // "ab", NUL, "cd" as UTF-16, without a terminator.
    return h.sendOk(desktop, ['copydata', '8', '--hex', '61006200000063006400']);
  }).then(function () {
    return h.waitForEvent(host, function (e) { return e.commandLine === 'ab'; });
  }).then(function (found) {
    return h.sendOk(desktop, ['copydata', '8', '--no-data']).then(function () {
      return h.waitForEvent(host, function (e) { return e.event === 'commandLine'; }, found.index + 1);
    });
  }).then(function (again) {
    assert.strictEqual(again.event.commandLine, 'ab');
    return h.stopHost(host);
  }).then(function (exit) {
    assert.deepStrictEqual(exit, { code: 0, signal: null });
  });
});

test('right click 0xFFFFFFFF and 5 arrives as -1 and 5; 010 and -0x2 as 10 and -2', function () {
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return h.sendOk(desktop, ['right-click', '0xFFFFFFFF', '5']);
  }).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'rightClick'; });
  }).then(function (found) {
    assert.deepStrictEqual(found.event, { event: 'rightClick', wParam: -1, lParam: 5 });
    // Numbers are decimal unless they begin with 0x: a leading 0 is not octal.
    return h.sendOk(desktop, ['right-click', '010', '-0x2']);
  }).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'rightClick' && e.wParam === 10; });
  }).then(function (found) {
    assert.deepStrictEqual(found.event, { event: 'rightClick', wParam: 10, lParam: -2 });
    return h.stopHost(host);
  });
});

test('unknown kinds are refused and, like the shared-data message with wParam 5, change nothing', function () {
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return h.sendOk(desktop, ['command-line', 'before']);
  }).then(function () {
    // Exit 4: the window refused the hand-off; other messages are answered as handled.
    var sends = [[['copydata', '3', '--text', 'x'], 4], [['copydata', '0', '--text', 'x'], 4],
      [['copydata', '9', '--text', 'x'], 4], [['copydata', '0xFFFFFFFF', '--no-data'], 4],
      [['message', '0x2418', '5', '1'], 0], [['message', '0x1234', '1', '2'], 0]];
    return sends.reduce(function (done, send) {
      return done.then(function () {
        return h.send(desktop, send[0]).then(function (result) {
          assert.strictEqual(result.status, send[1], send[0].join(' ') + ': ' + result.stderr);
        });
      });
    }, Promise.resolve());
  }).then(function () {
    return h.sendOk(desktop, ['copydata', '8', '--no-data']);
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    var seen = host.events.filter(function (e) { return !/^settle-/.test(e.commandLine); });
    assert.deepStrictEqual(seen, [
      { event: 'commandLine', commandLine: 'before' },
      { event: 'commandLine', commandLine: 'before' }
    ]);
    return h.stopHost(host);
  });
});

test('setters ignore non-functions and replace functions', function () {
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop, scripted).then(function (started) {
    host = started;
    return h.sendOk(desktop, ['command-line', 'ctl:set-non-functions']);
  }).then(function () {
    return h.sendOk(desktop, ['right-click', '1', '2']);
  }).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'rightClick'; });
  }).then(function () {
    return h.sendOk(desktop, ['link', 'a']);
  }).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; });
  }).then(function (found) {
    assert.strictEqual(found.event.by, 'first');
    return h.sendOk(desktop, ['command-line', 'ctl:new-task-callback:second']);
  }).then(function () {
    return h.sendOk(desktop, ['link', 'b']);
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    var deliveries = h.eventsOf(host, 'newTasks').map(function (e) {
      return e.by + ':' + e.tasks[0].url;
    });
    assert.deepStrictEqual(deliveries, ['first:a', 'second:b']);
    return h.stopHost(host);
  });
});

test('a callback that throws is not caught by the bridge', function () {
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop, scripted).then(function (started) {
    host = started;
    return h.sendOk(desktop, ['command-line', 'ctl:throw:boom']);
  }).then(function () {
    return host.exitPromise;
  }).then(function (exit) {
    assert.notStrictEqual(exit.code, 0);
    assert.ok(/boom/.test(host.stderr), host.stderr);
  });
});
