'use strict';
// A host for the bridge: prints every delivery as one JSON line on standard output, and
// once, on standard error, that it listens and how to stop it.
var bridge = require('..');

function print(event) {
  process.stdout.write(JSON.stringify(event) + '\n');
}

bridge.setNewTaskCallback(function (tasks) {
  print({ event: 'newTasks', tasks: tasks });
});
bridge.setCommandLineCallback(function (commandLine) {
  print({ event: 'commandLine', commandLine: commandLine });
});
bridge.setRightClickCallback(function (wParam, lParam) {
  print({ event: 'rightClick', wParam: wParam, lParam: lParam });
});
bridge.initNodeBKWindow();
process.stderr.write('host.js: listening for hand-offs to the background window ' +
  '(velmora-send --help lists them); stop with Ctrl+C\n');

function stop() {
  bridge.uninitNodeBKWindow();
  process.exit(0);
}
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
