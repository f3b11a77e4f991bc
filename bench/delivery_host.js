'use strict';
// Delivery of a 10,000-task queue against JSON.parse of the same tasks, in one process.
//
//   node bench/delivery_host.js LISTS_TOOL LIST_FILE RUNS
//
// Each run hands the window the task-list file (kind 4) with a synchronous sender, so that
// when the sender returns the list has been read, the queue published and the new-task
// channel signalled, while this thread has not yet gone back to its event loop. The time
// from there to the callback is the delivery: the objects being made and the call. The
// first delivered array, as one JSON text, is what JSON.parse reads in every run. The
// result is one JSON line on standard output.
var childProcess = require('child_process');
var path = require('path');

var listsTool = process.argv[2];
var listFile = process.argv[3];
var runs = Number(process.argv[4]);
var protocol = require('../test/js/protocol');
var endpoint = path.join(process.env.XDG_RUNTIME_DIR, protocol.className, protocol.title);

var bridge = require(path.join(__dirname, '..', 'index.js'));
var waiting = null;
bridge.setNewTaskCallback(function (tasks) {
  var now = process.hrtime.bigint();
  waiting(now, tasks);
});
bridge.initNodeBKWindow();

function handOver() {
  var result = childProcess.spawnSync(listsTool, ['send-file', endpoint, listFile],
    { encoding: 'utf8' });
  if (result.status !== 0) throw new Error('velmora-bench-lists: ' + result.stderr);
}

function deliverOnce() {
  return new Promise(function (resolve) {
    handOver();
    var start = process.hrtime.bigint();
    waiting = function (end, tasks) { resolve({ ns: Number(end - start), tasks: tasks }); };
  });
}

function parseOnce(text) {
  var start = process.hrtime.bigint();
  var tasks = JSON.parse(text);
  var ns = Number(process.hrtime.bigint() - start);
  if (!Array.isArray(tasks)) throw new Error('JSON.parse gave no array');
  return { ns: ns, tasks: tasks };
}

function main() {
  var delivered = [];
  var parsed = [];
  var text = null;
  var count = 0;
  var chain = Promise.resolve();
  for (var i = 0; i < runs; i++) {
    chain = chain.then(deliverOnce).then(function (delivery) {
      if (text === null) {
        text = JSON.stringify(delivery.tasks);
        count = delivery.tasks.length;
      }
      if (delivery.tasks.length !== count) throw new Error('a delivery lost tasks');
      delivered.push(delivery.ns);
      parsed.push(parseOnce(text).ns);
    });
  }
  return chain.then(function () {
    bridge.uninitNodeBKWindow();
    process.stdout.write(JSON.stringify({
      node: process.versions.node, tasks: count, jsonBytes: Buffer.byteLength(text),
      delivered: delivered, parsed: parsed
    }) + '\n');
  });
}

main().catch(function (error) {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
