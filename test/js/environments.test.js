'use strict';
// The module serves one runtime environment at a time, the first that loads it: a worker
// thread that loads it while the main thread's window runs gets an Error and disturbs
// nothing; a worker that owned it and ended leaves it to the main thread.
var assert = require('assert');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');

var workerHost = path.join(__dirname, 'fixtures', 'worker_host.js');

function refused(error) {
  assert.ok(error && error.isError, 'an Error: ' + JSON.stringify(error));
  assert.ok(/in use by another runtime environment/.test(error.message), error.message);
}

function startOrSkip(t, desktop, mode, firstEvent) {
  var host = h.startHost(desktop, workerHost, [mode]);
  return h.waitForEvent(host, function (e) {
    return e.event === firstEvent || e.event === 'no-worker-threads';
  }).then(function (found) {
    if (found.event.event === 'no-worker-threads') {
      if (t && t.skip) t.skip('this runtime has no worker threads');
      return h.stopHost(host).then(function () { return null; });
    }
    return { host: host, found: found.event };
  });
}

test('a worker that loads the module while the main thread serves gets an Error; the main thread goes on', function (t) {
  var desktop = h.makeDesktop();
  var host;
  return startOrSkip(t, desktop, 'main-first', 'worker').then(function (started) {
    if (!started) return null;
    host = started.host;
    assert.strictEqual(started.found.loaded, false);
    refused(started.found.error);
    return h.sendOk(desktop, ['link', 'after-the-worker']).then(function () {
      return h.sendOk(desktop, ['command-line', 'still-main']);
    }).then(function () {
      return h.waitForEvent(host, function (e) { return e.event === 'commandLine'; });
    }).then(function () {
      assert.deepStrictEqual(h.eventsOf(host, 'newTasks').map(function (e) {
        return e.by + ':' + e.tasks[0].url;
      }), ['main:after-the-worker']);
      assert.deepStrictEqual(h.eventsOf(host, 'commandLine')[0].by, 'main');
      return h.stopHost(host);
    }).then(function (exit) {
      assert.deepStrictEqual(exit, { code: 0, signal: null });
    });
  });
});

test('while a worker owns the module the main thread is refused; once it ended the main thread loads it afresh', function (t) {
  var desktop = h.makeDesktop();
  var host;
  return startOrSkip(t, desktop, 'worker-first', 'main-after-worker').then(function (started) {
    if (!started) return null;
    host = started.host;
    assert.strictEqual(started.found.loaded, true, JSON.stringify(started.found.error));
    var worker = h.eventsOf(host, 'worker')[0];
    assert.strictEqual(worker.loaded, true, JSON.stringify(worker.error));
    var meanwhile = h.eventsOf(host, 'main-while-worker')[0];
    assert.strictEqual(meanwhile.loaded, false);
    refused(meanwhile.error);
    return h.waitForWindow(desktop).then(function () {
      return h.sendOk(desktop, ['link', 'to-the-main-thread']);
    }).then(function () {
      return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; });
    }).then(function (found) {
      assert.strictEqual(found.event.by + ':' + found.event.tasks[0].url, 'main:to-the-main-thread');
      return h.stopHost(host);
    }).then(function (exit) {
      assert.deepStrictEqual(exit, { code: 0, signal: null });
    });
  });
});
