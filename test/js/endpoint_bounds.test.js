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

// Samples the host's resident memory until stop() is called; peak() is the most seen.
function sampleMemory(pid) {
  var peak = 0;
  var sampling = true;
  var sample = function () {
    if (!sampling) return Promise.resolve();
    peak = Math.max(peak, e.procStatus(pid, 'VmRSS'));
    return h.delay(50).then(sample);
  };
  var done = sample();
  return {
    stop: function () { sampling = false; return done.then(function () { return peak; }); }
  };
}

// A text task whose carrier fills the largest block its kind takes: the base64 of one
// task, then zeros (the carrier ends at its first NUL).
function largestTextTask(url) {
  var carrier = Buffer.from('url: ' + url + '\r\n', 'utf8').toString('base64');
  var block = Buffer.alloc(e.maxLinkUnits * 2);
  Buffer.from(carrier, 'utf16le').copy(block);
  return e.copyData(e.kind.textTask, block);
}

// Seventy connections each send all but the last byte of the largest request a kind takes
// and stop, past the bound on what unfinished requests hold: the window holds at most about
// 256 MiB of them, small requests are served meanwhile, and large senders that do send
// finish one after another.
test('stalled request bodies are bounded together; small requests and whole large ones pass them', function () {
  var desktop = h.makeDesktop();
  var socketPath = e.endpointPath(desktop.folder);
  var stalledCount = 70;
  var largeSenders = 4;
  var host;
  var baseline;
  var memory;
  var stalled = [];
  var smallLatencies = [];
  var largeExits;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    baseline = e.procStatus(host.child.pid, 'VmRSS');
    memory = sampleMemory(host.child.pid);
    var stalledBytes = largestTextTask('stalled');
    stalledBytes = stalledBytes.slice(0, stalledBytes.length - 1);
    var opened = [];
    for (var i = 0; i < stalledCount; i++) {
      opened.push(e.openWatched(socketPath).then(function (watch) {
        stalled.push(watch);
        watch.socket.write(stalledBytes);
      }));
    }
    return Promise.all(opened);
  }).then(function () {
    return h.delay(1500);
  }).then(function () {
    var senders = [];
    var whole = largestTextTask('large');
    for (var i = 0; i < largeSenders; i++) {
      senders.push(e.sendRequest(socketPath, whole, 20000));
    }
    // While the bodies arrive and stall, small requests keep being answered, each within
    // its own timeout.
    var small = function (n) {
      if (n === 6) return Promise.resolve();
      return e.timedSend(desktop, ['--timeout', '5', 'command-line', 'small-' + n]).then(function (result) {
        assert.strictEqual(result.status, 0, 'a small request was not answered: ' + result.stderr);
        smallLatencies.push(result.ms);
        return h.delay(300).then(function () { return small(n + 1); });
      });
    };
    return Promise.all([Promise.all(senders), small(0)]);
  }).then(function (done) {
    largeExits = done[0];
    return memory.stop();
  }).then(function (peak) {
    var grownMiB = (peak - baseline) / 1024;
    process.stdout.write('# ' + stalledCount + ' stalled bodies of 4 MiB: host grew by ' +
      grownMiB.toFixed(0) + ' MiB at most; ' + largeSenders + ' whole ones answered in ' +
      largeExits.map(function (r) { return r.ms; }).join(', ') + ' ms; small requests in ' +
      smallLatencies.join(', ') + ' ms\n');
    largeExits.forEach(function (r, i) {
      assert.strictEqual(r.status, 0, 'large sender ' + i + ' was not answered');
      assert.strictEqual(r.reply.readUInt32LE(0), 1, 'large sender ' + i + ' was refused');
    });
    assert.ok(grownMiB < 256 + 64, 'the host grew by ' + grownMiB.toFixed(0) + ' MiB');
    assert.ok(grownMiB > 128, 'the bodies did not arrive (' + grownMiB.toFixed(0) + ' MiB)');
    return h.settle(desktop, host);
  }).then(function () {
    var urls = h.eventsOf(host, 'newTasks').map(function (ev) { return ev.tasks[0].url; });
    assert.deepStrictEqual(urls, ['http://large', 'http://large', 'http://large', 'http://large']);
    stalled.forEach(function (watch) { watch.socket.destroy(); });
    return h.stopHost(host);
  });
});

// Requests over their kind's limit are read and dropped, not kept, and answered as refused
// (velmora-send exits 4); the host stays within a small constant of its size and serves on.
test('eight senders of 60 MiB requests at once are all refused, and nothing of them is kept', function () {
  var desktop = h.makeDesktop();
  var host;
  var baseline;
  var memory;
  var file = path.join(desktop.folder, 'sixty-mib.bin');
  var block = Buffer.alloc(60 * mib);
  e.utf16('sixty').copy(block);
  fs.writeFileSync(file, block);
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    baseline = e.procStatus(host.child.pid, 'VmRSS');
    memory = sampleMemory(host.child.pid);
    var sends = [];
    for (var i = 0; i < 8; i++) {
      var kind = [e.kind.commandLine, e.kind.link, e.kind.textTask, e.kind.taskListFile][i % 4];
      sends.push(h.send(desktop, ['copydata-file', String(kind), file]));
    }
    return Promise.all(sends);
  }).then(function (results) {
    results.forEach(function (r, i) {
      assert.strictEqual(r.status, 4, 'sender ' + i + ': ' + r.stderr);
    });
    return memory.stop();
  }).then(function (peak) {
    var grownMiB = (peak - baseline) / 1024;
    process.stdout.write('# 8 senders of 60 MiB refused; host grew by ' + grownMiB.toFixed(0) +
      ' MiB at most\n');
    assert.ok(grownMiB < 32, 'the host grew by ' + grownMiB.toFixed(0) + ' MiB');
    return h.sendOk(desktop, ['command-line', 'still-serving']);
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    assert.deepStrictEqual(h.eventsOf(host, 'commandLine').map(function (ev) { return ev.commandLine; })
      .filter(function (line) { return !/^settle-/.test(line); }), ['still-serving']);
    assert.deepStrictEqual(h.eventsOf(host, 'newTasks'), []);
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
