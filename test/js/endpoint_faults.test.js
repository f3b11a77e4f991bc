'use strict';
// Senders that misbehave, against the real endpoint: each fault is closed or refused as the
// endpoint's rules say, and a well-behaved sender beside it is still served within a second.
var assert = require('assert');
var childProcess = require('child_process');
var fs = require('fs');
var os = require('os');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');
var e = require('./endpoint_helpers');

var faultSender = path.join(__dirname, 'fixtures', 'fault_sender.js');
var faultHost = path.join(__dirname, 'fixtures', 'fault_host.js');
var scriptedHost = path.join(__dirname, 'fixtures', 'scripted_host.js');
var mib = 1024 * 1024;
var nobody = 65534;

// Hosts started here rather than through ./helpers, stopped when the file ends early.
var ownHosts = [];
process.on('exit', function () {
  ownHosts.forEach(function (host) { if (!host.exited) host.child.kill('SIGKILL'); });
});

function removeTree(folder) {
  childProcess.spawnSync('rm', ['-rf', '--', folder]);
}

// Skips a whole test, or with no `t` only the cases named.
function skip(t, why) {
  process.stdout.write('# skipped: ' + why + '\n');
  if (t && typeof t.skip === 'function') t.skip(why);
}

function commandLine(text, options) {
  return e.copyData(e.kind.commandLine, e.utf16(text), options);
}

// Starts a fault sender; resolves once it has sent its bytes (when told to wait) or with
// its exit, as { child, exited }.
function startFaultSender(socketPath, plan) {
  var child = childProcess.spawn(process.execPath, [faultSender, socketPath, JSON.stringify(plan)],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  var exited = new Promise(function (resolve) {
    child.on('exit', function (code, signal) { resolve({ code: code, signal: signal }); });
  });
  return new Promise(function (resolve, reject) {
    if (plan.then !== 'wait') return resolve({ child: child, exited: exited });
    child.stdout.on('data', function () { resolve({ child: child, exited: exited }); });
    exited.then(function (how) { reject(new Error('fault sender ended ' + JSON.stringify(how))); });
  });
}

// The well-behaved sender: a right click every `everyMs` until `until` resolves, then one
// more once all of those were handled. The faults carry command lines and tasks, so these
// pairs merge with nothing but each other. Resolves with each send's result and latency.
var wellTag = 4242;
function wellBehaved(desktop, everyMs, until) {
  var results = [];
  var running = [];
  var stopped = false;
  until.then(function () { stopped = true; });
  var sendOne = function (n) {
    return e.timedSend(desktop, ['--timeout', '5', 'right-click', String(wellTag), String(n)])
      .then(function (result) {
        result.n = n;
        results.push(result);
      });
  };
  var next = function (n) {
    if (stopped) {
      return Promise.all(running).then(function () { return sendOne(n); }).then(function () {
        return results;
      });
    }
    running.push(sendOne(n));
    return h.delay(everyMs).then(function () { return next(n + 1); });
  };
  return next(0);
}

// Each was answered within its own timeout, which a send held up until a fault's connection
// is closed (at the idle timeout, or never) would pass. The slowest is reported, not judged.
function checkServed(results, what) {
  assert.ok(results.length > 1, 'no well-behaved sends ' + what);
  results.forEach(function (r) {
    assert.strictEqual(r.status, 0, 'right click ' + r.n + ' ' + what + ': ' + r.stderr);
  });
  return Math.max.apply(null, results.map(function (r) { return r.ms; }));
}

// Exactly the command lines of `expected` (and the settling markers) were delivered, and of
// the well-behaved right clicks the last one came last.
function checkDelivered(host, expected, results) {
  var lines = h.eventsOf(host, 'commandLine').map(function (ev) { return ev.commandLine; })
    .filter(function (line) { return !/^settle-/.test(line); });
  assert.deepStrictEqual(lines.map(function (line) { return line.slice(0, 80); }), expected);
  var clicks = h.eventsOf(host, 'rightClick');
  clicks.forEach(function (ev) {
    assert.strictEqual(ev.wParam, wellTag, 'a right click of no well-behaved sender');
  });
  if (results.length) {
    assert.ok(clicks.length > 0, 'no well-behaved right click was delivered');
    assert.strictEqual(clicks[clicks.length - 1].lParam, results[results.length - 1].n,
      'the last right click was not delivered last');
  }
}

// The host's open descriptors once it is idle: after a first delivery (the runtime opens
// one more on its first output) and once the senders' connections are gone.
function quietDescriptors(desktop, host) {
  return h.settle(desktop, host).then(function () {
    return h.delay(200);
  }).then(function () {
    return e.openDescriptors(host.child.pid);
  });
}

test('stalled and idle connections are closed after their timeout, dead ones at once', function () {
  var desktop = h.makeDesktop();
  var socketPath = e.endpointPath(desktop.folder);
  var host;
  var pid;
  var baseline;
  var memory = {};
  var watches = [];
  var wellResults;
  var openedAt = 0;
  var dying = [
    { name: 'a sender that dies in the middle of a header',
      plan: { wParam: 8, text: 'died-in-header', send: 10, then: 'wait' } },
    { name: 'a sender that dies in the middle of the data',
      plan: { wParam: 8, text: 'died-in-data', size: mib, send: 24 + 300000, then: 'wait' } }
  ];
  var stalled = [
    { name: 'connects and sends nothing', bytes: null },
    { name: 'stops in the middle of a header', bytes: commandLine('half-header').slice(0, 10) },
    { name: 'stops in the middle of the data',
      bytes: commandLine('half-data ' + new Array(100).join('x')).slice(0, 24 + 60) },
    // The time runs from the request's first byte; more bytes do not extend it.
    { name: 'trickles a request a byte every 250 ms', trickle: commandLine('trickled') },
    { name: 'is answered, then sends nothing', bytes: e.request(0, 0, 0, null), reply: 4 }
  ];
  // Many claims of the largest size, each with one byte of it: nothing is allocated for
  // a claimed size before its bytes arrive.
  var claims = 200;
  for (var i = 0; i < claims; i++) {
    stalled.push({ name: 'claims 64 MiB and sends one byte (' + i + ')', claim: true,
      bytes: Buffer.concat([e.copyData(e.kind.commandLine, null,
        { flags: 1, cbData: e.maxRequestData }), Buffer.from('x')]) });
  }

  var openStalled = function (c) {
    return e.openWatched(socketPath).then(function (watch) {
      watch.name = c.name;
      watch.expectReply = c.reply || 0;
      watch.from = Date.now();
      watches.push(watch);
      if (c.bytes) {
        watch.socket.write(c.bytes);
        if (c.reply) {
          watch.socket.once('data', function () { watch.from = Date.now(); });
        }
      }
      if (c.trickle) {
        var at = 0;
        var timer = setInterval(function () {
          if (watch.closedAt || at >= c.trickle.length) return clearInterval(timer);
          watch.socket.write(c.trickle.slice(at, at + 1));
          at++;
        }, 250);
        watch.socket.write(c.trickle.slice(0, 1));
        at = 1;
        watch.closed.then(function () { watch.trickled = at; });
      }
      return watch;
    });
  };

  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    pid = host.child.pid;
    return quietDescriptors(desktop, host);
  }).then(function (count) {
    baseline = count;
    // A sender that dies half-way has its connection closed as soon as it is gone: before an
    // idle connection opened just ahead of it reaches its timeout.
    return dying.reduce(function (done, c) {
      var idle;
      var killed;
      return done.then(function () {
        return e.openWatched(socketPath);
      }).then(function (watch) {
        idle = watch;
        return e.waitUntil(function () { return e.openDescriptors(pid) === baseline + 1; },
          'the idle connection to be accepted');
      }).then(function () {
        return startFaultSender(socketPath, c.plan);
      }).then(function (sender) {
        return e.waitUntil(function () { return e.openDescriptors(pid) === baseline + 2; },
          c.name + ' to be accepted').then(function () {
          killed = Date.now();
          sender.child.kill('SIGKILL');
          return e.waitUntil(function () {
            return e.openDescriptors(pid) === baseline + 1 || idle.closedAt !== 0;
          }, 'the connection of ' + c.name + ' to be closed');
        });
      }).then(function () {
        assert.strictEqual(idle.closedAt, 0, c.name + ': its connection outlived an idle one');
        process.stdout.write('# ' + c.name + ': closed ' + (Date.now() - killed) + ' ms after its end\n');
        idle.socket.destroy();
        return e.waitUntil(function () { return e.openDescriptors(pid) === baseline; },
          'the idle connection to be closed');
      });
    }, Promise.resolve());
  }).then(function () {
    memory.sizeBefore = e.procStatus(pid, 'VmSize');
    memory.residentBefore = e.procStatus(pid, 'VmRSS');
    var opened = Promise.all(stalled.map(openStalled)).then(function (all) {
      openedAt = Date.now();
      return all;
    });
    var allClosed = opened.then(function () {
      return Promise.all(watches.map(function (w) { return w.closed; }));
    });
    var well = wellBehaved(desktop, 400, allClosed);
    return opened.then(function () {
      return h.delay(300);
    }).then(function () {
      memory.sizeAfter = e.procStatus(pid, 'VmSize');
      memory.residentAfter = e.procStatus(pid, 'VmRSS');
      return allClosed;
    }).then(function () {
      return well;
    });
  }).then(function (results) {
    wellResults = results;
    // Kept open for a while: a well-behaved send that began once all were open was
    // answered before any of them was closed.
    var firstClosed = Math.min.apply(null, watches.map(function (w) { return w.closedAt; }));
    assert.ok(results.some(function (r) { return r.startedAt > openedAt && r.answeredAt < firstClosed; }),
      'a stalled connection was closed before a send that followed it was answered');
    watches.forEach(function (w) {
      assert.strictEqual(w.received.length, w.expectReply, w.name + ': answered ' + w.received.length + ' bytes');
    });
    // The time runs from the request's first byte: the trickle was cut off half-way.
    var trickled = watches.filter(function (w) { return w.trickled !== undefined; })[0];
    assert.ok(trickled.trickled < stalled[3].trickle.length,
      'the trickled request was read whole (' + trickled.trickled + ' bytes)');
    var grewSize = (memory.sizeAfter - memory.sizeBefore) / 1024;
    var grewResident = (memory.residentAfter - memory.residentBefore) / 1024;
    assert.ok(grewSize < 256 && grewResident < 64, claims + ' claims of 64 MiB grew the host by ' +
      grewSize.toFixed(1) + ' MiB of address space and ' + grewResident.toFixed(1) + ' MiB resident');
    var maxMs = checkServed(results, 'beside stalled senders');
    stalled.slice(0, 5).forEach(function (c) {
      var w = watches.filter(function (x) { return x.name === c.name; })[0];
      process.stdout.write('# ' + c.name + ': closed after ' + (w.closedAt - w.from) + ' ms\n');
    });
    process.stdout.write('# ' + claims + ' claims of 64 MiB: host grew by ' + grewSize.toFixed(1) +
      ' MiB of address space, ' + grewResident.toFixed(1) + ' MiB resident; ' + results.length +
      ' well-behaved sends meanwhile, slowest ' + maxMs + ' ms\n');
    return e.waitUntil(function () { return e.openDescriptors(pid) === baseline; },
      'the host to hold no connection');
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    checkDelivered(host, [], wellResults);
    assert.deepStrictEqual(h.eventsOf(host, 'newTasks'), []);
    return h.stopHost(host);
  });
});

// Bytes that look like nothing: their flags word has bits that no request may set.
function garbageBytes(count) {
  var bytes = Buffer.alloc(count);
  var x = 0x2545F491;
  for (var i = 0; i < count; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 0xFF;
  }
  return bytes;
}

test('malformed headers, garbage and claims over 64 MiB are closed at once, unanswered', function () {
  var desktop = h.makeDesktop();
  var socketPath = e.endpointPath(desktop.folder);
  var garbage = garbageBytes(4096);
  assert.ok(garbage.readUInt32LE(16) >>> 1 !== 0, 'the garbage has no unknown flag bits');
  var cases = [
    { name: 'unknown flag bits', bytes: commandLine('flagged', { flags: 3 }) },
    { name: 'data on a message other than WM_COPYDATA',
      bytes: e.request(e.rightClickMessage, 1, 2, Buffer.from([1, 2, 3, 4])) },
    { name: 'cbData without the data flag', bytes: commandLine('unflagged', { flags: 0 }) },
    { name: 'a claim of 4 GiB',
      bytes: e.copyData(e.kind.commandLine, null, { flags: 1, cbData: 0xFFFFFFFF }) },
    { name: 'a claim of one byte over 64 MiB',
      bytes: e.copyData(e.kind.commandLine, null, { flags: 1, cbData: e.maxRequestData + 1 }) },
    { name: 'text that is no request', bytes: Buffer.from('GET / HTTP/1.1\r\nHost: localhost\r\n\r\n') },
    { name: 'random bytes', bytes: garbage },
    // What came before the garbage was a whole request, and stays answered.
    { name: 'an answered request, then garbage', reply: 4,
      bytes: Buffer.concat([commandLine('before-garbage'), garbage]) }
  ];
  var host;
  var wellResults;
  var idle;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return e.openWatched(socketPath);
  }).then(function (watch) {
    // Closed at once: before an idle connection opened ahead of them reaches its timeout.
    idle = watch;
    var watched = Promise.all(cases.map(function (c) {
      return e.openWatched(socketPath).then(function (watch) {
        watch.from = Date.now();
        watch.socket.write(c.bytes);
        return watch.closed;
      });
    }));
    var well = wellBehaved(desktop, 100, watched.then(function () { return h.delay(300); }));
    return Promise.all([watched, well]);
  }).then(function (done) {
    var watches = done[0];
    wellResults = done[1];
    assert.strictEqual(idle.closedAt, 0, 'a malformed request outlived an idle connection');
    idle.socket.destroy();
    cases.forEach(function (c, i) {
      var w = watches[i];
      assert.strictEqual(w.received.length, c.reply || 0, c.name + ': answered ' + w.received.length + ' bytes');
    });
    var slowest = Math.max.apply(null, watches.map(function (w) { return w.closedAt - w.from; }));
    process.stdout.write('# malformed requests closed within ' + slowest + ' ms; well-behaved sends ' +
      'meanwhile, slowest ' + checkServed(wellResults, 'beside malformed senders') + ' ms\n');
    // A request of 64 MiB is read, not closed: a command line that long is refused unkept
    // (answered 0, FALSE), and one at its kind's limit is taken whole.
    var atCap = Buffer.alloc(e.maxRequestData);
    e.utf16('over-the-limit').copy(atCap);
    return e.sendRequest(socketPath, e.copyData(e.kind.commandLine, atCap), 20000);
  }).then(function (result) {
    assert.strictEqual(result.status, 0, 'a request of exactly 64 MiB was not answered');
    assert.strictEqual(result.reply.readUInt32LE(0), 0, 'a 64 MiB command line was taken');
    process.stdout.write('# a request of exactly 64 MiB answered in ' + result.ms + ' ms\n');
    var atLimit = Buffer.alloc(e.maxCommandLineUnits * 2);
    e.utf16('at-the-limit').copy(atLimit);
    return e.sendRequest(socketPath, e.copyData(e.kind.commandLine, atLimit), 20000);
  }).then(function (result) {
    assert.strictEqual(result.reply.readUInt32LE(0), 1, 'a command line at its limit was refused');
    return h.settle(desktop, host);
  }).then(function () {
    checkDelivered(host, ['before-garbage', 'at-the-limit'], wellResults);
    assert.deepStrictEqual(h.eventsOf(host, 'newTasks'), []);
    assert.strictEqual(host.exited, null);
    return h.stopHost(host);
  });
});

test('a thousand connections at once: the longest idle make room, and senders are served', function () {
  var cases = [
    { name: 'a host with descriptors to spare', cap: 512 },
    // Out of descriptors the host makes room the same way.
    { name: 'a host limited to 128 descriptors', cap: 128, nofile: 128 }
  ];
  return cases.reduce(function (done, c) {
    return done.then(function () { return thousandConnections(c); });
  }, Promise.resolve());
});

function thousandConnections(c) {
  var desktop = h.makeDesktop();
  var socketPath = e.endpointPath(desktop.folder);
  var host;
  var baseline;
  var watches = [];
  var during;
  var started;
  if (c.nofile) {
    host = e.spawnHost(desktop.env, 'sh', ['-c', 'ulimit -n ' + c.nofile + ' && exec "$0" "$@"',
      process.execPath, h.hostScript]);
    ownHosts.push(host);
    started = h.waitForWindow(desktop).then(function () { return host; });
  } else {
    started = h.startHostWithWindow(desktop);
  }
  return started.then(function (running) {
    host = running;
    return quietDescriptors(desktop, host);
  }).then(function (count) {
    baseline = count;
    var opens = [];
    for (var i = 0; i < 1000; i++) opens.push(e.openWatched(socketPath));
    during = e.timedSend(desktop, ['--timeout', '5', 'command-line', 'during-the-flood']);
    return Promise.all(opens);
  }).then(function (opened) {
    watches = opened;
    return during;
  }).then(function (first) {
    during = first;
    return h.delay(300);
  }).then(function () {
    return e.timedSend(desktop, ['--timeout', '5', 'command-line', 'after-the-flood']);
  }).then(function (after) {
    var open = [];
    var closed = [];
    watches.forEach(function (w, i) { (w.closedAt ? closed : open).push(i); });
    assert.ok(open.length > 0 && open.length <= c.cap,
      c.name + ': ' + open.length + ' connections stayed open');
    // Those closed are the ones that had waited longest.
    assert.ok(Math.max.apply(null, closed) < Math.min.apply(null, open),
      c.name + ': a newer connection was closed before an older one');
    // Both were answered while the kept connections were still open, short of their timeout.
    [during, after].forEach(function (r) {
      assert.strictEqual(r.status, 0, c.name + ': ' + r.stderr);
    });
    process.stdout.write('# 1000 connections, ' + c.name + ': ' + open.length + ' kept, ' +
      closed.length + ' closed; sends during and after served in ' + during.ms + ' and ' +
      after.ms + ' ms\n');
    watches.forEach(function (w) { w.socket.destroy(); });
    return e.waitUntil(function () { return e.openDescriptors(host.child.pid) === baseline; },
      'the host to hold no connection');
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    checkDelivered(host, ['during-the-flood', 'after-the-flood'], []);
    return h.stopHost(host);
  }).then(function (exit) {
    assert.deepStrictEqual(exit, { code: 0, signal: null }, c.name);
  });
}

test('senders killed while their messages are handled leave the window serving', function () {
  var desktop = h.makeDesktop();
  var socketPath = e.endpointPath(desktop.folder);
  var listPath = path.join(desktop.folder, 'big-list.bin');
  var listTasks = [];
  for (var i = 0; i < 5000; i++) {
    listTasks.push({ URL: 'http://killed.test/' + i, COOKIE: 'n=' + i, STATCLICK: 'killed' });
  }
  fs.writeFileSync(listPath, e.taskListA(listTasks));
  var killed = [
    // The window reads the file while its sender is gone.
    { wParam: e.kind.taskListFile, text: listPath, then: 'wait' },
    { wParam: e.kind.commandLine, text: 'killed-big', size: e.maxCommandLineUnits * 2, then: 'wait' },
    // Never completed: nothing of it is handled.
    { wParam: e.kind.commandLine, text: 'killed-partial', size: 48 * mib, send: 8 * mib, then: 'wait' }
  ];
  var host;
  var baseline;
  var wellResults;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return quietDescriptors(desktop, host);
  }).then(function (count) {
    baseline = count;
    var sent = Promise.all(killed.map(function (plan) {
      return startFaultSender(socketPath, plan).then(function (sender) {
        sender.child.kill('SIGKILL');
        return sender.exited;
      });
    }));
    var well = wellBehaved(desktop, 50, sent.then(function () { return h.delay(500); }));
    return Promise.all([sent, well]);
  }).then(function (done) {
    wellResults = done[1];
    process.stdout.write('# well-behaved sends beside killed senders, slowest ' +
      checkServed(wellResults, 'beside killed senders') + ' ms\n');
    return h.waitForEvent(host, function (ev) { return ev.event === 'newTasks'; });
  }).then(function (found) {
    assert.deepStrictEqual(found.event.tasks.map(function (t) { return t.url + ' ' + t.cookie; }),
      listTasks.map(function (t) { return t.URL + ' ' + t.COOKIE; }));
    return h.settle(desktop, host);
  }).then(function () {
    checkDelivered(host, ['killed-big'], wellResults);
    assert.strictEqual(h.eventsOf(host, 'newTasks').length, 1);
    return e.waitUntil(function () { return e.openDescriptors(host.child.pid) === baseline; },
      'the host to hold no connection');
  }).then(function () {
    return h.stopHost(host);
  }).then(function (exit) {
    assert.deepStrictEqual(exit, { code: 0, signal: null });
  });
});

// A sender may write its next requests before their answers come: each is answered in turn,
// whatever the writes cut them into, and a stream of them reaches the script while it lasts.
test('requests written together are answered in turn, and a stream is delivered as it comes', function () {
  var desktop = h.makeDesktop();
  var socketPath = e.endpointPath(desktop.folder);
  var last = commandLine('split');
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return e.openWatched(socketPath);
  }).then(function (watch) {
    watch.socket.write(Buffer.concat([commandLine('together-1'), commandLine('together-2'),
      commandLine('together-3'), last.slice(0, 10)]));
    return h.delay(50).then(function () {
      watch.socket.write(last.slice(10));
      return e.waitUntil(function () { return watch.received.length >= 16; },
        'four answers');
    }).then(function () {
      assert.deepStrictEqual([0, 4, 8, 12].map(function (at) { return watch.received.readUInt32LE(at); }),
        [1, 1, 1, 1]);
      watch.socket.destroy();
      return h.settle(desktop, host);
    });
  }).then(function () {
    checkDelivered(host, ['together-1', 'together-2', 'together-3', 'split'], []);
    var plan = { message: e.rightClickMessage, wParam: wellTag, lParam: 1, then: 'flood',
      seconds: 1.5 };
    var before = h.eventsOf(host, 'rightClick').length;
    return startFaultSender(socketPath, plan).then(function (sender) {
      return sender.exited;
    }).then(function (exit) {
      assert.deepStrictEqual(exit, { code: 0, signal: null });
      var during = h.eventsOf(host, 'rightClick').length - before;
      process.stdout.write('# right clicks delivered while one sender streamed them: ' + during + '\n');
      assert.ok(during > 0, 'nothing was delivered while the stream lasted');
    });
  }).then(function () {
    return h.stopHost(host);
  });
});

test('senders that never stop sending do not hold up the others', function () {
  var desktop = h.makeDesktop();
  var socketPath = e.endpointPath(desktop.folder);
  var listPath = path.join(desktop.folder, 'flood-list.bin');
  var listTasks = [];
  for (var i = 0; i < 5000; i++) listTasks.push({ URL: 'http://flood.test/' + i });
  fs.writeFileSync(listPath, e.taskListA(listTasks));
  var cases = [
    { name: 'four senders of empty requests', senders: 4, plan: { message: 0 } },
    // Each of these requests takes the window a while; many of them fit in one read.
    { name: 'a sender of task-list files', senders: 1,
      plan: { wParam: e.kind.taskListFile, text: listPath } }
  ];
  var host;
  // The tasks are delivered and dropped: the window's work is the point, not the delivery.
  return h.startHostWithWindow(desktop, scriptedHost, ['--drop-new-tasks']).then(function (started) {
    host = started;
    return cases.reduce(function (done, c) {
      return done.then(function () {
        var floods = [];
        for (var n = 0; n < c.senders; n++) {
          var plan = JSON.parse(JSON.stringify(c.plan));
          plan.then = 'flood';
          plan.seconds = 2;
          floods.push(startFaultSender(socketPath, plan).then(function (sender) {
            return sender.exited;
          }));
        }
        var flooded = Promise.all(floods);
        var results;
        return Promise.all([flooded, wellBehaved(desktop, 200, flooded)]).then(function (ended) {
          ended[0].forEach(function (exit) {
            assert.deepStrictEqual(exit, { code: 0, signal: null }, c.name + ': cut off');
          });
          results = ended[1];
          process.stdout.write('# well-behaved sends beside ' + c.name + ', slowest ' +
            checkServed(results, 'beside ' + c.name) + ' ms\n');
          return h.settle(desktop, host);
        }).then(function () {
          checkDelivered(host, [], results);
        });
      });
    }, Promise.resolve());
  }).then(function () {
    return h.stopHost(host);
  });
});

test('a process of another user is closed unanswered, and nothing it sent is delivered', function (t) {
  var problem = e.cannotRunAs(nobody);
  if (problem) return skip(t, 'another user\'s host cannot be run: ' + problem);
  // The host runs as the other user, in a folder of its own; root passes the folder's mode,
  // so only the host's check of its peer stands between them.
  var folder = h.scratchFolder('velmora-other-');
  fs.chownSync(folder, nobody, nobody);
  if (childProcess.spawnSync('setpriv', e.asUser(nobody, ['test', '-w', folder])).status !== 0) {
    return skip(t, 'the other user cannot reach the temporary folder ' + path.dirname(folder));
  }
  var env = e.copyEnv({ XDG_RUNTIME_DIR: folder });
  var socketPath = e.endpointPath(folder);
  var host = e.spawnHost(env, 'setpriv', e.asUser(nobody, [process.execPath, faultHost]));
  ownHosts.push(host);
  var asNobody = function (args) {
    return childProcess.spawnSync('setpriv', e.asUser(nobody, [h.senderPath].concat(args)),
      { env: env, encoding: 'utf8', timeout: 30000 });
  };
  var refused = [
    { name: 'a command line', plan: { wParam: e.kind.commandLine, text: 'from-root', then: 'answer' } },
    { name: 'a link', plan: { wParam: e.kind.link, text: 'http://from-root/', then: 'answer' } },
    { name: 'a right click', plan: { message: e.rightClickMessage, wParam: 7, lParam: 8, then: 'answer' } }
  ];
  return h.waitForEvent(host, function (ev) { return ev.event === 'ready'; }).then(function () {
    assert.ok(fs.existsSync(socketPath), 'the other user\'s host has no window');
    return Promise.all(refused.map(function (c) {
      var begun = Date.now();
      return startFaultSender(socketPath, c.plan).then(function (sender) {
        return sender.exited;
      }).then(function (exit) {
        assert.deepStrictEqual(exit, { code: 3, signal: null }, c.name + ' from root was not refused');
        return Date.now() - begun;
      });
    }));
  }).then(function (times) {
    process.stdout.write('# root\'s senders refused within ' + Math.max.apply(null, times) + ' ms\n');
    // The window still serves its own user, and heard nothing of root's.
    var own = asNobody(['command-line', 'from-its-user']);
    assert.strictEqual(own.status, 0, 'its own user\'s sender: ' + own.stderr);
    return h.waitForEvent(host, function (ev) {
      return ev.event === 'commandLine' && ev.commandLine === 'from-its-user';
    });
  }).then(function () {
    var own = asNobody(['command-line', 'from-its-user-again']);
    assert.strictEqual(own.status, 0, own.stderr);
    return h.waitForEvent(host, function (ev) {
      return ev.event === 'commandLine' && ev.commandLine === 'from-its-user-again';
    });
  }).then(function () {
    assert.deepStrictEqual(host.events.filter(function (ev) { return ev.event !== 'ready'; }), [
      { event: 'commandLine', commandLine: 'from-its-user' },
      { event: 'commandLine', commandLine: 'from-its-user-again' }
    ]);
    return h.stopHost(host);
  }).then(function () {
    removeTree(folder);
    // The other way round the folder's mode is enough: another user cannot even connect
    // to this user's window.
    var desktop = h.makeDesktop();
    return h.startHostWithWindow(desktop).then(function (own) {
      var plan = { wParam: e.kind.commandLine, text: 'from-nobody', then: 'answer' };
      var sent = childProcess.spawnSync('setpriv', e.asUser(nobody, [process.execPath, faultSender,
        e.endpointPath(desktop.folder), JSON.stringify(plan)]), { encoding: 'utf8', timeout: 30000 });
      assert.ok(sent.status === 1 && /EACCES/.test(sent.stderr),
        'another user connected: ' + sent.status + ' ' + sent.stderr);
      return h.settle(desktop, own).then(function () {
        checkDelivered(own, [], []);
        return h.stopHost(own);
      });
    });
  });
});

// A folder of `owner`, private to it.
function privateFolder(owner) {
  var folder = h.scratchFolder('velmora-fold-');
  if (owner !== undefined) fs.chownSync(folder, owner, owner);
  return folder;
}

// Starts a fault host, waits until its initNodeBKWindow has returned, and asks a sender
// with the same environment whether there is a window: the sender's exit and the host.
function probeWindow(env, hostCommand, senderCommand) {
  var host = e.spawnHost(env, hostCommand[0], hostCommand.slice(1));
  ownHosts.push(host);
  return h.waitForEvent(host, function (ev) { return ev.event === 'ready'; }).then(function () {
    var sent = childProcess.spawnSync(senderCommand[0], senderCommand.slice(1).concat(['--timeout',
      '5', 'message', '0', '0', '0']), { env: env, encoding: 'utf8', timeout: 30000 });
    var alive = host.exited === null;
    return h.stopHost(host).then(function () {
      return { status: sent.status, stderr: sent.stderr, alive: alive };
    });
  });
}

function socketsUnder(folder) {
  var found = [];
  var walk = function (dir) {
    fs.readdirSync(dir).forEach(function (name) {
      var full = path.join(dir, name);
      var info = fs.lstatSync(full);
      if (info.isSocket()) found.push(full);
      else if (info.isDirectory()) walk(full);
    });
  };
  walk(folder);
  return found;
}

test('an endpoint folder that is a link, another user\'s or open to others is refused', function () {
  var asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  // The class folder inside this test's private folder; the host runs as this user.
  var classCases = [
    { name: 'a class folder that is a symbolic link', make: function (classFolder) {
      var target = privateFolder();
      fs.symlinkSync(target, classFolder);
      return [target];
    } },
    { name: 'a class folder open to its group', make: function (classFolder) {
      fs.mkdirSync(classFolder);
      fs.chmodSync(classFolder, 488);  // 0750
      return [];
    } },
    { name: 'a class folder that all may enter', make: function (classFolder) {
      fs.mkdirSync(classFolder);
      fs.chmodSync(classFolder, 457);  // 0711
      return [];
    } },
    { name: 'a class folder of another user', root: true, make: function (classFolder) {
      fs.mkdirSync(classFolder);
      fs.chownSync(classFolder, nobody, nobody);
      fs.chmodSync(classFolder, 448);
      return [];
    } }
  ];
  var runs = classCases.filter(function (c) {
    if (c.root && !asRoot) skip(null, c.name + ': chown needs root');
    return !c.root || asRoot;
  }).map(function (c) {
    var desktop = h.makeDesktop();
    var classFolder = path.join(desktop.folder, e.className);
    var look = c.make(classFolder).concat([desktop.folder]);
    return probeWindow(desktop.env, [process.execPath, faultHost], [h.senderPath]).then(function (r) {
      assert.ok(r.alive, c.name + ': the host ended');
      assert.strictEqual(r.status, 2, c.name + ': the sender found a window (' + r.stderr + ')');
      look.forEach(function (folder) {
        assert.deepStrictEqual(socketsUnder(folder), [], c.name + ': a socket was made');
      });
      return c.name;
    });
  });

  // The fallback folder /tmp/velmora-<uid> is shared by every process of a user, so those
  // cases run as users of their own, unknown to the system.
  var fallbackCases = [
    { name: 'a missing fallback folder is made private and serves', window: true },
    { name: 'a fallback folder that is a symbolic link', tmp: 'link' },
    { name: 'a fallback folder of another user', tmp: 'foreign' },
    { name: 'a fallback folder open to others', tmp: 'wide' },
    { name: 'an XDG_RUNTIME_DIR that is a symbolic link gives way to the fallback', xdg: 'link',
      window: true },
    { name: 'an XDG_RUNTIME_DIR of another user gives way to the fallback', xdg: 'foreign',
      window: true },
    { name: 'an XDG_RUNTIME_DIR open to its group gives way to the fallback', xdg: 'wide',
      window: true }
  ];
  var uids = [];
  for (var uid = 61000 + (process.pid % 400) * 10; uids.length < fallbackCases.length; uid++) {
    if (!fs.existsSync('/tmp/velmora-' + uid)) uids.push(uid);
  }
  var problem = e.cannotRunAs(uids[0]);
  if (problem) {
    skip(null, 'the fallback folder cases need other users: ' + problem);
    fallbackCases = [];
  }
  // A folder in the given state, for `uid`; returns what to search for sockets and remove.
  var makeFolder = function (state, folder, uid) {
    if (state === 'link') {
      var target = privateFolder(uid);
      fs.symlinkSync(target, folder);
      return [target];
    }
    fs.mkdirSync(folder);
    fs.chownSync(folder, state === 'foreign' ? nobody : uid, state === 'foreign' ? nobody : uid);
    fs.chmodSync(folder, state === 'wide' ? 493 : 448);  // 0755 or 0700
    return [folder];
  };
  runs = runs.concat(fallbackCases.map(function (c, i) {
    var uid = uids[i];
    var fallback = '/tmp/velmora-' + uid;
    var made = [];
    var xdg = null;
    if (c.tmp) made = made.concat(makeFolder(c.tmp, fallback, uid));
    if (c.xdg) {
      xdg = path.join(os.tmpdir(), 'velmora-xdg-' + uid);
      made = made.concat(makeFolder(c.xdg, xdg, uid), [xdg]);
    }
    var env = e.copyEnv({ XDG_RUNTIME_DIR: xdg });
    return probeWindow(env, ['setpriv'].concat(e.asUser(uid, [process.execPath, faultHost])),
      ['setpriv'].concat(e.asUser(uid, [h.senderPath]))).then(function (r) {
      assert.ok(r.alive, c.name + ': the host ended');
      if (c.window) {
        assert.strictEqual(r.status, 0, c.name + ': ' + r.stderr);
        var info = fs.lstatSync(fallback);
        assert.ok(info.isDirectory() && info.uid === uid && (info.mode & 4095) === 448,
          c.name + ': the fallback folder is not private');
        // The refused folder got nothing; the window is in the fallback folder.
        made.forEach(function (folder) {
          assert.deepStrictEqual(socketsUnder(folder), [], c.name + ': a socket in ' + folder);
        });
      } else {
        assert.strictEqual(r.status, 2, c.name + ': the sender found a window (' + r.stderr + ')');
        made.forEach(function (folder) {
          assert.deepStrictEqual(socketsUnder(folder), [], c.name + ': a socket in ' + folder);
        });
      }
      return c.name;
    }).then(function (name) {
      removeTree(fallback);
      made.forEach(removeTree);
      return name;
    }, function (error) {
      removeTree(fallback);
      made.forEach(removeTree);
      throw error;
    });
  }));
  return Promise.all(runs).then(function (names) {
    process.stdout.write('# refused or redirected as they should be: ' + names.join('; ') + '\n');
  });
});
