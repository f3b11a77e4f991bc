'use strict';
// The bench host for the Windows Node under Wine, started by bench/windows.js:
//
//   node.exe win32_host.js PORT
//
// It loads the module through the repository's index.js (VELMORA_MODULE_PATH names the
// Windows build), gives it the counting callback of bench/counter.js, as bench/host.js
// does, and takes its orders over TCP from 127.0.0.1:PORT: that Node refuses pipes for its
// standard streams and so has no IPC channel. One JSON message a line each way:
// {op: 'reset', latency, verify}, {op: 'report'} and {op: 'stop'}, as for bench/host.js;
// every answer carries the op it answers, and 'ready' comes once the window is up.
var net = require('net');
var path = require('path');
var Counter = require('./counter').Counter;

var counter = new Counter();
var bridge = require(path.join(__dirname, '..', 'index.js'));
bridge.setNewTaskCallback(function (tasks) { counter.onTasks(tasks); });
bridge.initNodeBKWindow();

var control = net.connect(Number(process.argv[2]), '127.0.0.1');
function stop() {
  bridge.uninitNodeBKWindow();
  process.exit(0);
}

function answer(message) {
  control.write(JSON.stringify(message) + '\n');
}

control.setEncoding('utf8');
control.setNoDelay(true);
control.on('connect', function () { answer({ op: 'ready' }); });
var pending = '';
control.on('data', function (chunk) {
  pending += chunk;
  var end;
  while ((end = pending.indexOf('\n')) >= 0) {
    var message = JSON.parse(pending.slice(0, end));
    pending = pending.slice(end + 1);
    if (message.op === 'stop') return stop();
    var reply = { op: message.op };
    if (message.op === 'reset') counter.reset(message);
    if (message.op === 'report') reply.report = counter.report();
    answer(reply);
  }
});
control.on('error', function () { stop(); });
control.on('close', function () { stop(); });
