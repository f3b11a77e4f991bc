'use strict';
// Memory (item 5): the host's peak resident memory while it takes a list with one 50 MiB
// "RECVDATA" entry through each of the three sources, over the idle host and in sizes of
// the list, and its resident memory after 1,000 further link hand-offs against idle.
//
// Every run starts a fresh host (with --expose-gc, so that each reading follows a full
// collection and the script's garbage does not count) and warms it with 1,000 hand-offs
// first: idle is the host that has already delivered, so what remains afterwards is what
// the list left behind. The peak is VmHWM, restarted at the idle reading.
var lib = require('./lib');

var receivedBytes = 52428800;
var warmUpHandOffs = 1000;
var laterHandOffs = 1000;
var runs = 3;
var mib = 1048576;

var sources = [
  {
    name: 'file (kind 4, ANSI)',
    prepare: function (desktop) {
      var file = desktop.file('received.lst');
      var size = Number(lib.runSync(lib.tools.lists,
        ['file', file, '--recvdata', String(receivedBytes)], desktop.env));
      return {
        size: size,
        send: function () {
          lib.runSync(lib.tools.lists, ['send-file', file], desktop.env);
        }
      };
    }
  },
  {
    name: 'registry (kind 5, UTF-16)',
    prepare: function (desktop) {
      return {
        send: function () {
          return Number(lib.runSync(lib.tools.lists,
            ['registry', '--recvdata', String(receivedBytes)], desktop.env));
        }
      };
    }
  },
  {
    name: 'shared memory (UTF-16)',
    prepare: function (desktop) {
      // A number of this run's own, so that no other section of that name is in the way.
      var number = String((process.pid * 7919 + Date.now()) % 0xFFFFFFF);
      return {
        send: function () {
          // The list's size is the last line (the time of the send comes before it).
          return Number(lib.runSync(lib.tools.lists,
            ['section', number, '--recvdata', String(receivedBytes)],
            desktop.env).trim().split('\n').pop());
        }
      };
    }
  }
];

function handOffs(desktop, count) {
  return lib.runSender(['--window', '--count', String(count)], desktop.env);
}

function measure(desktop, source) {
  var prepared = source.prepare(desktop);
  var host = lib.startHost(desktop, ['module'], ['--expose-gc']);
  var result = {};
  return host.ready.then(function () {
    return handOffs(desktop, warmUpHandOffs);
  }).then(function () {
    return host.ask({ op: 'memory' });
  }).then(function (answer) {
    result.idle = answer.memory.rss;
    result.peakRestarted = answer.memory.peakRestarted;
    return host.ask({ op: 'reset' });
  }).then(function () {
    var size = prepared.send();
    result.size = prepared.size || size;
    return lib.delivered(host, 1);
  }).then(function () {
    return host.ask({ op: 'memory' });
  }).then(function (answer) {
    result.peak = answer.memory.peak;
    return handOffs(desktop, laterHandOffs);
  }).then(function () {
    return host.ask({ op: 'memory' });
  }).then(function (answer) {
    result.after = answer.memory.rss;
    return host.stop();
  }).then(function () { return result; });
}

function run() {
  var desktop = lib.makeDesktop();
  var rows = [];
  var chain = Promise.resolve();
  sources.forEach(function (source) {
    var results = [];
    for (var i = 0; i < runs; i++) {
      chain = chain.then(function () { return measure(desktop, source); })
        .then(function (r) { results.push(r); });
    }
    chain = chain.then(function () {
      var over = lib.median(results.map(function (r) { return (r.peak - r.idle) / mib; }));
      var size = results[0].size / mib;
      var idle = lib.median(results.map(function (r) { return r.idle / mib; }));
      var after = lib.median(results.map(function (r) { return r.after / mib; }));
      var restarted = results.every(function (r) { return r.peakRestarted; });
      var runsText = runs + ' fresh hosts';
      rows.push(lib.row({
        item: 5, name: 'Peak memory over idle, 50 MiB list via ' + source.name,
        figure: over, unit: 'MiB', reference: size, referenceName: 'the list',
        goal: '< 2.2', met: over / size < 2.2, runs: runsText,
        note: 'idle ' + idle.toFixed(1) + ' MiB' +
          (restarted ? '' : '; peak counted from the host\'s start')
      }));
      rows.push(lib.row({
        item: 5, name: 'Resident after ' + laterHandOffs + ' further hand-offs, via ' +
          source.name,
        figure: after, unit: 'MiB', reference: idle, referenceName: 'idle',
        goal: '<= 1.05', met: after / idle <= 1.05, runs: runsText
      }));
    });
  });
  return chain.then(function () { return rows; });
}

module.exports = { run: run };
