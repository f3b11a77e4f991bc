'use strict';
// The stand-in's endpoint under costly but valid use: request bodies that stall, a crowd of
// idle connections beside a sender at work, and a host that leaves by process.exit() or an
// uncaught exception.
var assert = require('assert');
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');
var e = require('./endpoint_helpers');

var faultSender = path.join(__dirname, 'fixtures', 'fault_sender.js');
var pacedSender = path.join(__dirname, 'fixtures', 'paced_sender.js');
var scriptedHost = path.join(__dirname, 'fixtures', 'scripted_host.js');
var mib = 1024 * 1024;

var children = [];
process.on('exit', function () {
  children.forEach(function (child) { if (child.exitCode === null) child.kill('SIGKILL'); });
});
function spawnNode(script, args) {
  var child = childProcess.spawn(process.execPath, [script].concat(args),
    { stdio: ['ignore', 'pipe', 'inherit'] });
  child.exited = new Promise(function (resolve) {
    child.on('exit', function (code, signal) { resolve({ code: code, signal: signal }); });
  });
  children.push(child);
  return child;
}

// Eight senders that each send all but the last byte of a 64 MiB command line and stop:
// the window holds at most about 256 MiB of them, and a small request is served meanwhile.
test('stalled request bodies are bounded together, and small requests pass them', function () {
  var desktop = h.makeDesktop();
  var socketPath = e.endpointPath(desktop.folder);
  var host;
  var baseline;
  var peak = 0;
  var stalled = 8;
  var sampling = true;
  var sample = function () {
    if (!sampling) return Promise.resolve();
    peak = Math.max(peak, e.procStatus(host.child.pid, 'VmRSS'));
    return h.delay(50).then(sample);
  };
  var smallLatencies = [];
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    baseline = e.procStatus(host.child.pid, 'VmRSS');
    for (var i = 0; i < stalled; i++) {
      spawnNode(faultSender, [socketPath, JSON.stringify({ wParam: 8, text: 'stalled-' + i,
        size: e.maxRequestData, send: 24 + e.maxRequestData - 1, then: 'wait' })]);
    }
    var sampled = sample();
    // While the bodies arrive and stall, small requests keep being answered.
    var small = function (n) {
      if (n === 6) return Promise.resolve();
      return e.timedSend(desktop, ['--timeout', '5', 'command-line', 'small-' + n]).then(function (result) {
        assert.strictEqual(result.status, 0, 'a small request was not answered: ' + result.stderr);
        smallLatencies.push(result.ms);
        return h.delay(400).then(function () { return small(n + 1); });
      });
    };
    return small(0).then(function () {
      sampling = false;
      return sampled;
    });
  }).then(function () {
    var grownMiB = (peak - baseline) / 1024;
    process.stdout.write('# ' + stalled + ' stalled 64 MiB bodies: host grew by ' +
      grownMiB.toFixed(0) + ' MiB at most; small requests answered in ' +
      smallLatencies.join(', ') + ' ms\n');
    assert.ok(grownMiB < 256 + 64, 'the host grew by ' + grownMiB.toFixed(0) + ' MiB');
    assert.ok(grownMiB > 128, 'the bodies did not arrive (' + grownMiB.toFixed(0) + ' MiB)');
    smallLatencies.forEach(function (ms) { assert.ok(ms < 1000, 'a small request took ' + ms + ' ms'); });
    return h.waitForEvent(host, function (ev) {
      return ev.event === 'commandLine' && ev.commandLine === 'small-5';
    });
  }).then(function () {
    children.forEach(function (child) { child.kill('SIGKILL'); });
    return h.stopHost(host);
  });
});

// A sender of a 32 MiB request at 16 MiB/s while 520 idle connections arrive: the idle ones
// make room, oldest first, and the sender at work keeps its connection.
test('a crowd of idle connections does not evict a sender at work', function () {
  var desktop = h.makeDesktop();
  var socketPath = e.endpointPath(desktop.folder);
  var host;
  var sender;
  var idle = [];
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    sender = spawnNode(pacedSender, [socketPath, String(32 * mib), String(16 * mib)]);
    return new Promise(function (resolve) { sender.stdout.once('data', resolve); });
  }).then(function () {
    return h.delay(300);
  }).then(function () {
    var opened = [];
    for (var i = 0; i < 520; i++) opened.push(e.openWatched(socketPath).then(function (w) { idle.push(w); }));
    return Promise.all(opened);
  }).then(function () {
    return sender.exited;
  }).then(function (exit) {
    assert.deepStrictEqual(exit, { code: 0, signal: null }, 'the sender at work lost its connection');
    var closed = idle.filter(function (w) { return w.closedAt; }).length;
    assert.ok(closed >= 8, 'only ' + closed + ' idle connections made room');
    idle.forEach(function (w) { w.socket.destroy(); });
    return h.stopHost(host);
  });
});

// Node runs no cleanup of the environment on process.exit() or an uncaught exception; the
// socket file must go all the same, or senders would find a window that is not there.
test('the socket file goes when the host leaves by process.exit() or an uncaught exception', function () {
  var ways = [['process.exit()', 'ctl:exit', 0], ['an uncaught exception', 'ctl:throw:left', 1]];
  return ways.reduce(function (done, way) {
    return done.then(function () {
      var desktop = h.makeDesktop();
      var socketPath = e.endpointPath(desktop.folder);
      var host;
      return h.startHostWithWindow(desktop, scriptedHost).then(function (started) {
        host = started;
        assert.ok(fs.existsSync(socketPath));
        return h.send(desktop, ['command-line', way[1]]);
      }).then(function () {
        return host.exitPromise;
      }).then(function (exit) {
        assert.strictEqual(exit.code === 0, way[2] === 0, way[0] + ': ' + JSON.stringify(exit));
        assert.strictEqual(fs.existsSync(socketPath), false, way[0] + ' left the socket file');
      });
    });
  }, Promise.resolve());
});
