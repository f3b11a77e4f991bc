'use strict';
// What waits for a script that does not take it (item "accepted means delivered"), each case
// in a fresh host:
// - a list of 100,000 tasks and a link sent while the callback is busy for 1.5 s: both
//   arrive;
// - 24 links of 4 MiB (the largest a link may be) with no callback: all taken, and the host
//   grows by what they hold; 24 of 64 MiB: all refused unread, and the host does not grow;
//   the same under `ulimit -v 1500000`, where the host must live;
// - 8 senders at once of the largest request a kind takes (a 4 MiB link): all arrive;
//   8 at once of 60 MiB (command line, link, text task, list file): all refused, the host
//   within its bounds and serving.
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');
var lib = require('./lib');

var mib = 1048576;
var sender = path.join(lib.buildDir, 'velmora-send');
var listsTool = lib.tools.lists;

function startHost(desktop, limitKb) {
  var node = [process.execPath, '--expose-gc', path.join(__dirname, 'waiting_host.js')];
  var file = node[0];
  var args = node.slice(1);
  if (limitKb) {
    file = 'bash';
    args = ['-c', 'ulimit -v ' + limitKb + ' && exec "$@"', 'bash'].concat(node);
  }
  var child = childProcess.spawn(file, args, {
    env: desktop.env, stdio: ['ignore', 'ignore', 'inherit', 'ipc']
  });
  var waiting = [];
  child.exit = null;
  child.on('message', function (m) {
    var i = waiting.findIndex(function (w) { return w.op === m.op; });
    if (i >= 0) waiting.splice(i, 1)[0].resolve(m);
  });
  child.on('exit', function (code, signal) {
    child.exit = signal || code;
    waiting.splice(0).forEach(function (w) { w.reject(new Error('host exited ' + child.exit)); });
  });
  var ask = function (message) {
    return new Promise(function (resolve, reject) {
      if (child.exit !== null) return reject(new Error('host exited ' + child.exit));
      waiting.push({ op: message.op, resolve: resolve, reject: reject });
      if (message.op !== 'ready') child.send(message);
    });
  };
  return ask({ op: 'ready' }).then(function () {
    return { child: child, ask: ask, stop: function () {
      if (child.exit !== null) return Promise.resolve();
      return new Promise(function (resolve) { child.once('exit', resolve); child.send({ op: 'stop' }); });
    } };
  });
}

// velmora-send, resolving with its exit status.
function send(desktop, args) {
  return new Promise(function (resolve) {
    var child = childProcess.spawn(sender, args, { env: desktop.env, stdio: 'ignore' });
    child.on('exit', function (code) { resolve(code); });
  });
}

// A data block file of `bytes` bytes: the UTF-16 text, then "a" to the end (a text that
// fills its block), or zeros where `fill` is false.
function blockFile(desktop, name, text, bytes, fill) {
  var block = fill === false ? Buffer.alloc(bytes) : Buffer.alloc(bytes, 'a\u0000', 'latin1');
  Buffer.from(text, 'utf16le').copy(block);
  var file = desktop.file(name);
  fs.writeFileSync(file, block);
  return file;
}

function settle(host) {
  return lib.delay(300).then(function () { return host.ask({ op: 'summary' }); });
}

function busyScript() {
  var desktop = lib.makeDesktop();
  var list = desktop.file('long.lst');
  lib.runSync(listsTool, ['file', list, '--tasks', '100000'], desktop.env);
  var host;
  return startHost(desktop).then(function (h) {
    host = h;
    return host.ask({ op: 'callback', busyMs: 1500 });
  }).then(function () {
    // One link makes the callback busy; the list and a link come while it is.
    return send(desktop, ['link', 'http://first/']);
  }).then(function () {
    return lib.delay(100);
  }).then(function () {
    return send(desktop, ['list-file', list]);
  }).then(function (listExit) {
    return send(desktop, ['link', 'http://after/']).then(function (linkExit) {
      return lib.delay(2000).then(function () { return settle(host); }).then(function (summary) {
        var counts = summary.deliveries.map(function (d) { return d.count; });
        var delivered = counts.reduce(function (a, b) { return a + b; }, 0);
        return host.stop().then(function () {
          return [lib.row({
            item: 'W1', name: 'callback busy 1.5 s: 100,000-task list and a link sent meanwhile',
            figure: delivered - 1, unit: 'tasks delivered', reference: 100001,
            referenceName: 'sent', goal: 'all arrive', met: delivered - 1 === 100001 &&
              listExit === 0 && linkExit === 0,
            runs: 1, note: 'deliveries ' + counts.join(', ')
          })];
        });
      });
    });
  });
}

function waitingLinks(limitKb) {
  var desktop = lib.makeDesktop();
  var large = blockFile(desktop, 'large.bin', 'http://large/', 4 * mib);
  var huge = blockFile(desktop, 'huge.bin', 'http://huge/', 64 * mib);
  var host;
  var idle;
  var rows = [];
  return startHost(desktop, limitKb).then(function (h) {
    host = h;
    return host.ask({ op: 'memory' });
  }).then(function (m) {
    idle = m.resident;
    var sends = [];
    for (var i = 0; i < 24; i++) sends.push(send(desktop, ['copydata-file', '1', huge]));
    return Promise.all(sends);
  }).then(function (exits) {
    return host.ask({ op: 'memory' }).then(function (m) {
      var grown = (m.resident - idle) / mib;
      rows.push(lib.row({
        item: 'W2', name: '24 links of 64 MiB, no callback' + (limitKb ? ', ulimit -v ' + limitKb : ''),
        figure: grown, unit: 'MiB grown', goal: 'all refused, host lives, < 16 MiB',
        met: exits.every(function (x) { return x === 4; }) && grown < 16 && host.child.exit === null,
        runs: 1, note: 'exits ' + exits.filter(function (x) { return x === 4; }).length + '/24 refused'
      }));
      var sends = [];
      for (var i = 0; i < 24; i++) sends.push(send(desktop, ['copydata-file', '1', large]));
      return Promise.all(sends);
    });
  }).then(function (exits) {
    return host.ask({ op: 'memory' }).then(function (m) {
      var grown = (m.resident - idle) / mib;
      // What they hold: 24 links of 2,097,152 units, as stored texts.
      var held = 24 * 4;
      rows.push(lib.row({
        item: 'W2', name: '24 links of 4 MiB waiting, no callback' + (limitKb ? ', ulimit -v ' + limitKb : ''),
        figure: grown, unit: 'MiB grown', reference: held, referenceName: 'held', goal:
          'all taken, within the bound (512 MiB) + 32 MiB',
        met: exits.every(function (x) { return x === 0; }) && grown < 512 + 32 && host.child.exit === null,
        runs: 1
      }));
      return host.stop();
    });
  }).then(function () { return rows; });
}

function concurrentSenders() {
  var desktop = lib.makeDesktop();
  var largest = blockFile(desktop, 'largest.bin', 'http://largest/', 4 * mib);
  var sixty = blockFile(desktop, 'sixty.bin', 'sixty', 60 * mib, false);
  var host;
  var idle;
  var rows = [];
  return startHost(desktop).then(function (h) {
    host = h;
    return host.ask({ op: 'callback', busyMs: 0 });
  }).then(function () {
    return host.ask({ op: 'memory' });
  }).then(function (m) {
    idle = m.resident;
    var started = Date.now();
    var sends = [];
    for (var i = 0; i < 8; i++) sends.push(send(desktop, ['copydata-file', '1', largest]));
    return Promise.all(sends).then(function (exits) {
      var ms = Date.now() - started;
      return settle(host).then(function (summary) {
        rows.push(lib.row({
          item: 'W3', name: '8 senders at once of a 4 MiB link (the largest request taken)',
          figure: ms, unit: 'ms', goal: 'all arrive', met: exits.every(function (x) { return x === 0; }) &&
            summary.deliveries.length === 8, runs: 1,
          note: summary.deliveries.length + '/8 delivered'
        }));
      });
    });
  }).then(function () {
    var started = Date.now();
    var sends = [];
    for (var i = 0; i < 8; i++) {
      sends.push(send(desktop, ['copydata-file', String([8, 1, 2, 4][i % 4]), sixty]));
    }
    return Promise.all(sends).then(function (exits) {
      var ms = Date.now() - started;
      return host.ask({ op: 'memory' }).then(function (m) {
        return send(desktop, ['command-line', 'after']).then(function (after) {
          var grown = (m.resident - idle) / mib;
          rows.push(lib.row({
            item: 'W3', name: '8 senders at once of 60 MiB requests (4 kinds)',
            figure: grown, unit: 'MiB grown', goal: 'all refused, host serving, < 64 MiB',
            met: exits.every(function (x) { return x === 4; }) && after === 0 && grown < 64,
            runs: 1, note: 'answered in ' + ms + ' ms'
          }));
          return host.stop();
        });
      });
    });
  }).then(function () { return rows; });
}

function run() {
  var rows = [];
  var add = function (more) { rows = rows.concat(more); };
  return busyScript().then(add)
    .then(function () { return waitingLinks(0); }).then(add)
    .then(function () { return waitingLinks(1500000); }).then(add)
    .then(function () { return concurrentSenders(); }).then(add)
    .then(function () { lib.removeDesktops(); return rows; });
}

module.exports = { run: run };

if (require.main === module) {
  run().then(function (rows) { console.log(JSON.stringify(rows, null, 1)); });
}
