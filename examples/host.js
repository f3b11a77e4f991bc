'use strict';
// A host for the bridge: prints every delivery as one JSON line on standard output, and
// once, on standard error, that it listens and how to stop it.
var fs = require('fs');
var path = require('path');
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
// The sender to suggest: this checkout's own build when there is one, else the package's.
var built = path.join(__dirname, '..', 'build', 'velmora-send');
var sender = process.platform !== 'win32' && fs.existsSync(built)
  ? path.relative(process.cwd(), built) : 'npx velmora-send';
process.stderr.write('host.js: listening for hand-offs; send one from another terminal: ' +
  sender + ' command-line hello (' + sender + ' --help lists every kind); stop with Ctrl+C\n');

function stop() {
  bridge.uninitNodeBKWindow();
  process.exit(0);
}
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
