'use strict';
// The package check's host for one delivery of each kind: loads the installed package by
// its name, prints each delivery as a JSON line and, once it has one of each (five hand-offs
// of tasks, a command line, a right click), removes its window and lets the runtime end by
// itself. With --exit it ends through process.exit(0) after its first delivery instead.
// Written for every runtime of the check: Node 8.17 on, Bun, Deno (as a .cjs copy) and the
// Windows Node.
var bridge = require('velmora-new-task');

var exitAtOnce = process.argv.indexOf('--exit') >= 0;
var waiting = { newTasks: 5, commandLine: 1, rightClick: 1 };

function report(event) {
  process.stdout.write(JSON.stringify(event) + '\n');
  if (exitAtOnce) process.exit(0);
  waiting[event.event]--;
  var done = Object.keys(waiting).every(function (kind) { return waiting[kind] <= 0; });
  if (done) {
    bridge.uninitNodeBKWindow();
    clearTimeout(limit);
  }
}

process.on('warning', function (warning) {
  process.stderr.write('kinds_host: warning ' + warning.code + ': ' + warning.message + '\n');
});
bridge.setNewTaskCallback(function (tasks) {
  report({ event: 'newTasks', urls: tasks.map(function (task) { return task.url; }) });
});
bridge.setCommandLineCallback(function (commandLine) {
  report({ event: 'commandLine', commandLine: commandLine });
});
bridge.setRightClickCallback(function (wParam, lParam) {
  report({ event: 'rightClick', wParam: wParam, lParam: lParam });
});
bridge.initNodeBKWindow();
var limit = setTimeout(function () {
  process.stderr.write('kinds_host: not every kind came within 60 seconds\n');
  process.exit(1);
}, 60000);
