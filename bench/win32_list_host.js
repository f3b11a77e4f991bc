'use strict';
// Task lists end to end in the Windows node.exe under Wine, started by bench/windows.js: the
// rows of bench/list_end_to_end.js, timed the same way. From the send of a shared section of
// TASKS tasks (velmora-bench-lists.exe, whose clock is the performance counter that
// process.hrtime reads here too) to the callback that receives the last of them, for one
// list and for ten back to back (the sections made before the first send, as the JSON file
// is written before it is read); against this node.exe reading and parsing the same tasks
// as JSON. The two take turns, each after a full collection.
//
//   node.exe --expose-gc win32_list_host.js LISTS_TOOL JSON_FILE TASKS ROUNDS OUT_FILE
//
// With "peak module TIMES" or "peak json TIMES" after those, the process runs one round of
// one side only and gives its peak resident memory over idle, as the Linux suite does with a
// fresh process for each round: Wine gives a process's peak from the system's own count
// (process.resourceUsage().maxRSS), which cannot be restarted from within, so each round's
// peak needs a process of its own.
//
// node.exe under Wine has no usable standard streams here: the result, one JSON text, goes
// to OUT_FILE, and the tool's output to a file beside it.
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');

var tool = process.argv[2];
var jsonFile = process.argv[3];
var taskCount = Number(process.argv[4]);
var rounds = Number(process.argv[5]);
var outFile = process.argv[6];
var sentFile = outFile + '.sent';

var seen = 0;
var last = BigInt(0);
var waiter = null;

function onTasks(tasks) {
  seen += tasks.length;
  last = process.hrtime.bigint();
  if (waiter !== null && seen >= waiter.count) {
    var done = waiter.resolve;
    waiter = null;
    done();
  }
}

function delivered(count) {
  if (seen >= count) return Promise.resolve();
  return new Promise(function (resolve) { waiter = { count: count, resolve: resolve }; });
}

// Runs the list tool, its output to sentFile; resolves with its exit status.
function runTool(args) {
  var out = fs.openSync(sentFile, 'w');
  var child;
  try {
    child = childProcess.spawn(tool, args, { stdio: ['ignore', out, 'ignore'] });
  } finally {
    fs.closeSync(out);
  }
  return new Promise(function (resolve) {
    child.on('exit', function (code) { resolve(code); });
  });
}

var nextSection = (process.pid * 7919) % 0xFFFFF00;

// The window is up once a small list is taken; that also warms the path.
function windowUp(triesLeft) {
  seen = 0;
  return runTool(['section', String(nextSection++), '--tasks', '10']).then(function (status) {
    if (status === 0) return delivered(10);
    if (triesLeft === 0) throw new Error('the window did not come up');
    return new Promise(function (resolve) { setTimeout(resolve, 100); }).then(function () {
      return windowUp(triesLeft - 1);
    });
  });
}

function moduleRound(times) {
  global.gc();
  seen = 0;
  var number = nextSection;
  nextSection += times;
  var sending = runTool(['section', String(number), '--compact', String(taskCount), '--times',
    String(times)]);
  return Promise.all([sending, delivered(taskCount * times)]).then(function (results) {
    if (results[0] !== 0) throw new Error('the list tool exited ' + results[0]);
    var lines = fs.readFileSync(sentFile, 'utf8').trim().split(/\r?\n/);
    return { ms: Number(last - BigInt(lines[1])) / 1e6, bytes: Number(lines[2]) };
  });
}

function jsonRound(times) {
  global.gc();
  var start = process.hrtime.bigint();
  var tasks = 0;
  for (var i = 0; i < times; i++) tasks += JSON.parse(fs.readFileSync(jsonFile, 'utf8')).length;
  if (tasks !== taskCount * times) throw new Error('the JSON holds ' + tasks + ' tasks');
  return Number(process.hrtime.bigint() - start) / 1e6;
}

function finish(chain, bridge) {
  chain.then(function (result) {
    if (bridge) bridge.uninitNodeBKWindow();
    fs.writeFileSync(outFile, JSON.stringify(result));
    process.exit(0);
  }, function (error) {
    fs.writeFileSync(outFile, JSON.stringify({ error: String(error && error.stack || error) }));
    process.exit(1);
  });
}

// The module with its callback and its window.
function startBridge() {
  var bridge = require(path.join(__dirname, '..', 'index.js'));
  bridge.setNewTaskCallback(onTasks);
  bridge.initNodeBKWindow();
  return bridge;
}

// The process's resident memory now, after a full collection; and its peak so far.
function residentAfterCollection() {
  global.gc();
  global.gc();
  return process.memoryUsage().rss;
}
function peakSoFar() {
  return process.resourceUsage().maxRSS * 1024;
}

function peakRound(side, times) {
  var bridge = null;
  var ready = Promise.resolve();
  if (side === 'module') {
    bridge = startBridge();
    ready = windowUp(300);
  }
  var idle = 0;
  finish(ready.then(function () {
    idle = residentAfterCollection();
    return side === 'module' ? moduleRound(times) : jsonRound(times);
  }).then(function (round) {
    return { idle: idle, peak: peakSoFar(), bytes: side === 'module' ? round.bytes : 0 };
  }), bridge);
}

// The time rounds: the module's and the JSON's in turn, in this one process.
function timeRounds() {
  var bridge = startBridge();
  var result = { node: process.versions.node, arch: process.arch, lists: {} };
  var chain = windowUp(300);
  [1, 10].forEach(function (times) {
    var measured = result.lists[times] = { module: [], json: [], bytes: 0 };
    for (var r = 0; r < rounds; r++) {
      chain = chain.then(function () { return moduleRound(times); }).then(function (round) {
        measured.module.push(round.ms);
        measured.bytes = round.bytes;
        measured.json.push(jsonRound(times));
      });
    }
  });
  finish(chain.then(function () { return result; }), bridge);
}

if (process.argv[7] === 'peak') {
  peakRound(process.argv[8], Number(process.argv[9]));
} else {
  timeRounds();
}
