'use strict';
// Delivery (item 3): a queue of 10,000 realistic tasks delivered to a callback, against
// JSON.parse of the same 10,000 tasks as one JSON text in the same process.
var childProcess = require('child_process');
var path = require('path');
var lib = require('./lib');

var taskCount = 10000;
var warmUps = 2;
var runs = 12;

// One delivery row for a list the lists tool makes with `option`.
function measure(desktop, option, name) {
  var listFile = desktop.file('tasks' + option + '.lst');
  lib.runSync(lib.tools.lists, ['file', listFile, option, String(taskCount)], desktop.env);
  var result = childProcess.spawnSync(process.execPath, [
    path.join(__dirname, 'delivery_host.js'), lib.tools.lists, listFile, String(warmUps + runs)
  ], { env: desktop.env, encoding: 'utf8' });
  if (result.status !== 0) throw new Error('delivery host: ' + result.stderr);
  var measured = JSON.parse(result.stdout);
  var perTask = function (list) {
    return lib.median(list.slice(warmUps)) / 1000 / measured.tasks;
  };
  var delivery = perTask(measured.delivered);
  var parse = perTask(measured.parsed);
  return lib.row({
    item: 3, name: name, figure: delivery, unit: 'us',
    reference: parse, referenceName: 'JSON.parse of the same tasks',
    goal: '<= 1 (no slower)', met: delivery <= parse, runs: runs + ' runs after ' + warmUps,
    note: (1e6 / delivery / 1e6).toFixed(2) + ' M tasks/s; JSON text ' +
      (measured.jsonBytes / 1048576).toFixed(1) + ' MiB'
  });
}

function run() {
  var desktop = lib.makeDesktop();
  return Promise.resolve([
    measure(desktop, '--tasks', 'Delivery of a 10,000-task queue, per task, every text its own'),
    measure(desktop, '--carried',
      'Delivery of a 10,000-task queue, per task, cookie, referrer and browser carried over')
  ]);
}

module.exports = { run: run };
