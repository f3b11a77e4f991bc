'use strict';
// A host for the waiting bench (bench/waiting.js), steered over its IPC channel:
//   {op: 'callback', busyMs}  sets a new-task callback; its first call stays busy for busyMs
//   {op: 'summary'}           answers the deliveries so far: [{count, first, last}]
//   {op: 'memory'}            answers the resident memory in bytes, after a collection
// It prints nothing; a host that dies shows in its exit.
var fs = require('fs');
var path = require('path');
var bridge = require(path.join(__dirname, '..', 'index.js'));

var deliveries = [];
var busyFor = 0;

function onTasks(tasks) {
  if (busyFor > 0) {
    var until = Date.now() + busyFor;
    busyFor = 0;
    while (Date.now() < until) { /* the script is busy */ }
  }
  deliveries.push({ count: tasks.length, first: tasks[0].url.slice(0, 40),
    last: tasks[tasks.length - 1].url.slice(0, 40) });
}

function resident() {
  if (global.gc) global.gc();
  var match = /^VmRSS:\s+(\d+) kB/m.exec(fs.readFileSync('/proc/self/status', 'utf8'));
  return match ? Number(match[1]) * 1024 : null;
}

process.on('message', function (message) {
  switch (message.op) {
    case 'callback':
      busyFor = message.busyMs || 0;
      bridge.setNewTaskCallback(onTasks);
      process.send({ op: 'callback' });
      break;
    case 'summary':
      process.send({ op: 'summary', deliveries: deliveries });
      break;
    case 'memory':
      process.send({ op: 'memory', resident: resident() });
      break;
    case 'stop':
      bridge.uninitNodeBKWindow();
      process.exit(0);
  }
});
bridge.initNodeBKWindow();
process.send({ op: 'ready' });
