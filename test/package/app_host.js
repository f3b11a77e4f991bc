'use strict';
// The package check's app: loads the installed package by its name, as an app does, and
// prints the first hand-off it gets as one JSON line, then ends. Node 8 and the Windows
// Node run it as well as the machine's.
var bridge = require('velmora-new-task');

function report(event) {
  process.stdout.write(JSON.stringify(event) + '\n');
  bridge.uninitNodeBKWindow();
}

bridge.setCommandLineCallback(function (commandLine) {
  report({ event: 'commandLine', commandLine: commandLine });
});
bridge.setNewTaskCallback(function (tasks) {
  report({ event: 'newTasks', urls: tasks.map(function (task) { return task.url; }) });
});
bridge.initNodeBKWindow();
// Ends the check if no hand-off comes.
setTimeout(function () {
  process.stderr.write('app_host: no hand-off within 60 seconds\n');
  process.exit(1);
}, 60000).unref();
