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
//
// Neither side keeps what it made past its own run, and with --expose-gc each run starts
// from an empty young generation: both make about the same objects, and a scavenge that the
// rhythm of the runs puts into one of them would charge it for the other's objects as well
// as its own.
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

// A minor collection, where the runtime offers one.
function emptyYoungGeneration() {
  if (typeof global.gc === 'function') global.gc({ type: 'minor' });
}

// Resolves with the time and the number of tasks, and with the tasks as a JSON text when
// `keepText` is set; the array itself is not kept.
function deliverOnce(keepText) {
  return new Promise(function (resolve) {
    emptyYoungGeneration();
    handOver();
    var start = process.hrtime.bigint();
    waiting = function (end, tasks) {
      waiting = null;
      resolve({ ns: Number(end - start), count: tasks.length,
        text: keepText ? JSON.stringify(tasks) : null });
    };
  });
}

function parseOnce(text) {
  emptyYoungGeneration();
  var start = process.hrtime.bigint();
  var tasks = JSON.parse(text);
  var ns = Number(process.hrtime.bigint() - start);
  if (!Array.isArray(tasks)) throw new Error('JSON.parse gave no array');
  return ns;
}

function main() {
  var delivered = [];
  var parsed = [];
  var text = null;
  var count = 0;
  var chain = Promise.resolve();
  for (var i = 0; i < runs; i++) {
    chain = chain.then(function () {
      return deliverOnce(text === null);
    }).then(function (delivery) {
      if (text === null) {
        text = delivery.text;
        count = delivery.count;
      }
      if (delivery.count !== count) throw new Error('a delivery lost tasks');
      delivered.push(delivery.ns);
      parsed.push(parseOnce(text));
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
