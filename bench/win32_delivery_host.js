'use strict';
// Delivery in the Windows node.exe under Wine, started by bench/windows.js: as
// bench/delivery_host.js does on Linux, each run hands the window a task-list file with the
// sender (velmora-send.exe list-file, synchronously), and times from its return to the
// callback; then JSON.parse of the first delivered array as one JSON text.
//
//   node.exe win32_delivery_host.js SENDER LIST_FILE RUNS OUT_FILE
//
// node.exe under Wine has no usable standard streams here: the result, one JSON text, goes
// to OUT_FILE.
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');

var sender = process.argv[2];
var listFile = process.argv[3];
var runs = Number(process.argv[4]);
var outFile = process.argv[5];

// process.hrtime.bigint is newer than some of the Windows runtimes this runs in.
function nowNs() {
  var t = process.hrtime();
  return t[0] * 1e9 + t[1];
}

var bridge = require(path.join(__dirname, '..', 'index.js'));
var waiting = null;
bridge.setNewTaskCallback(function (tasks) {
  var now = nowNs();
  waiting(now, tasks);
});
bridge.initNodeBKWindow();

function send(args) {
  return childProcess.spawnSync(sender, args, { stdio: 'ignore' }).status;
}

// The window is up once a null message is answered.
function windowUp(triesLeft) {
  if (send(['message', '0', '0', '0']) === 0) return Promise.resolve();
  if (triesLeft === 0) return Promise.reject(new Error('the window did not come up'));
  return new Promise(function (resolve) { setTimeout(resolve, 100); }).then(function () {
    return windowUp(triesLeft - 1);
  });
}

// As on Linux, neither side keeps what it made past its own run, and with --expose-gc each
// run starts from an empty young generation.
function emptyYoungGeneration() {
  if (typeof global.gc === 'function') global.gc({ type: 'minor' });
}

function deliverOnce(keepText) {
  return new Promise(function (resolve) {
    emptyYoungGeneration();
    if (send(['list-file', listFile]) !== 0) throw new Error('velmora-send list-file failed');
    var start = nowNs();
    waiting = function (end, tasks) {
      waiting = null;
      resolve({ ns: end - start, text: keepText ? JSON.stringify(tasks) : null });
    };
  });
}

function main() {
  var delivered = [];
  var parsed = [];
  var text = null;
  var chain = windowUp(300);
  for (var i = 0; i < runs; i++) {
    chain = chain.then(function () {
      return deliverOnce(text === null);
    }).then(function (delivery) {
      if (text === null) text = delivery.text;
      delivered.push(delivery.ns);
      emptyYoungGeneration();
      var start = nowNs();
      JSON.parse(text);
      parsed.push(nowNs() - start);
    });
  }
  return chain.then(function () {
    bridge.uninitNodeBKWindow();
    fs.writeFileSync(outFile, JSON.stringify({
      node: process.versions.node, arch: process.arch, tasks: JSON.parse(text).length,
      delivered: delivered, parsed: parsed
    }));
  });
}

main().then(function () { process.exit(0); }, function (error) {
  fs.writeFileSync(outFile, JSON.stringify({ error: String(error && error.stack || error) }));
  process.exit(1);
});
