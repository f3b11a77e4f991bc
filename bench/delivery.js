'use strict';
// Delivery (item 3): a queue of 10,000 realistic tasks delivered to a callback, against
// JSON.parse of the same 10,000 tasks as one JSON text in the same process, on the Node
// that runs the bench and, when VELMORA_BENCH_NEWEST_NODE names one (scripts/bench.sh
// fetches the newest release), on that Node too.
var childProcess = require('child_process');
var path = require('path');
var lib = require('./lib');

var taskCount = 10000;
var warmUps = 2;
var runs = 12;

// The lists measured: the lists tool's option that makes each and its row's name, with the
// goals as ratios to JSON.parse: texts of their own cost more than texts carried over, and
// the newest engines' JSON.parse is the harder reference.
var lists = [
  { option: '--tasks', name: 'Delivery of a 10,000-task queue, per task, every text its own',
    goals: { machine: 0.6, newest: 0.8 } },
  { option: '--carried',
    name: 'Delivery of a 10,000-task queue, per task, cookie, referrer and browser carried over',
    goals: { machine: 0.35, newest: 0.35 } }
];

// Makes the list of `option` (taskCount tasks) in the desktop's folder; gives its path.
function makeList(desktop, option) {
  var file = desktop.file('tasks' + option + '.lst');
  lib.runSync(lib.tools.lists, ['file', file, option, String(taskCount)], desktop.env);
  return file;
}

// Microseconds per task: the median of a delivery host's runs (in ns) after its warm-ups.
function perTask(times, warmUps, tasks) {
  return lib.median(times.slice(warmUps)) / 1000 / tasks;
}

// One delivery row for the list in listFile, in `runtime`.
function measure(desktop, list, listFile, goal, runtime, runtimeName) {
  var result = childProcess.spawnSync(runtime, ['--expose-gc',
    path.join(__dirname, 'delivery_host.js'), lib.tools.lists, listFile, String(warmUps + runs)
  ], { env: desktop.env, encoding: 'utf8' });
  if (result.status !== 0) throw new Error('delivery host (' + runtimeName + '): ' + result.stderr);
  var measured = JSON.parse(result.stdout);
  var delivery = perTask(measured.delivered, warmUps, measured.tasks);
  var parse = perTask(measured.parsed, warmUps, measured.tasks);
  return lib.row({
    item: 3, name: list.name + ', Node ' + measured.node, figure: delivery, unit: 'us',
    reference: parse, referenceName: 'JSON.parse of the same tasks',
    goal: '<= ' + goal, met: delivery / parse <= goal, runs: runs + ' runs after ' + warmUps,
    note: (1 / delivery).toFixed(2) + ' M tasks/s; JSON text ' +
      (measured.jsonBytes / 1048576).toFixed(1) + ' MiB (' + runtimeName + ')'
  });
}

function run() {
  var desktop = lib.makeDesktop();
  // Every runtime reads the same list files.
  var listFiles = lists.map(function (list) { return makeList(desktop, list.option); });
  var rows = [];
  lib.runtimes().forEach(function (runtime) {
    lists.forEach(function (list, i) {
      rows.push(measure(desktop, list, listFiles[i],
        list.goals[runtime.newest ? 'newest' : 'machine'], runtime.file, runtime.name));
    });
  });
  return Promise.resolve(rows);
}

module.exports = { run: run, lists: lists, makeList: makeList, perTask: perTask };
