'use strict';
// Delivery of a 10,000-task queue against JSON.parse of the same tasks, in one process
// (the runs are delivery_runs.js's).
//
//   node bench/delivery_host.js LISTS_TOOL LIST_FILE RUNS
//
// The result is one JSON line on standard output.
var childProcess = require('child_process');
var path = require('path');
var measureDeliveries = require('./delivery_runs').measureDeliveries;

var listsTool = process.argv[2];
var listFile = process.argv[3];
var runs = Number(process.argv[4]);

function handOver() {
  var result = childProcess.spawnSync(listsTool, ['send-file', listFile],
    { encoding: 'utf8' });
  if (result.status !== 0) throw new Error('velmora-bench-lists: ' + result.stderr);
}

var bridge = require(path.join(__dirname, '..', 'index.js'));
bridge.initNodeBKWindow();
measureDeliveries(bridge, handOver, runs).then(function (result) {
  bridge.uninitNodeBKWindow();
  process.stdout.write(JSON.stringify({
    node: process.versions.node, tasks: result.tasks, jsonBytes: Buffer.byteLength(result.text),
    delivered: result.delivered, parsed: result.parsed
  }) + '\n');
}).catch(function (error) {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
