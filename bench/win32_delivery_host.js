'use strict';
// Delivery in the Windows node.exe under Wine, started by bench/windows.js: the runs of
// bench/delivery_host.js on Linux (delivery_runs.js), with the sender velmora-send.exe
// list-file.
//
//   node.exe win32_delivery_host.js SENDER LIST_FILE RUNS OUT_FILE
//
// node.exe under Wine has no usable standard streams here: the result, one JSON text, goes
// to OUT_FILE.
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');
var measureDeliveries = require('./delivery_runs').measureDeliveries;

var sender = process.argv[2];
var listFile = process.argv[3];
var runs = Number(process.argv[4]);
var outFile = process.argv[5];

function send(args) {
  return childProcess.spawnSync(sender, args, { stdio: 'ignore' }).status;
}

function handOver() {
  if (send(['list-file', listFile]) !== 0) throw new Error('velmora-send list-file failed');
}

// The window is up once a null message is answered.
function windowUp(triesLeft) {
  if (send(['message', '0', '0', '0']) === 0) return Promise.resolve();
  if (triesLeft === 0) return Promise.reject(new Error('the window did not come up'));
  return new Promise(function (resolve) { setTimeout(resolve, 100); }).then(function () {
    return windowUp(triesLeft - 1);
  });
}

var bridge = require(path.join(__dirname, '..', 'index.js'));
bridge.initNodeBKWindow();
windowUp(300).then(function () {
  return measureDeliveries(bridge, handOver, runs);
}).then(function (result) {
  bridge.uninitNodeBKWindow();
  fs.writeFileSync(outFile, JSON.stringify({
    node: process.versions.node, arch: process.arch, tasks: result.tasks,
    delivered: result.delivered, parsed: result.parsed
  }));
  process.exit(0);
}, function (error) {
  fs.writeFileSync(outFile, JSON.stringify({ error: String(error && error.stack || error) }));
  process.exit(1);
});
