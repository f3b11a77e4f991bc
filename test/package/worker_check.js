'use strict';
// The package check's second environment: the main thread loads the installed package, then
// a worker loads it too and must get the Error that says the package is in use. Prints that
// Error's first line. Runs on Node, Bun and Deno (as a .cjs copy).
var threads = require('worker_threads');

if (threads.isMainThread) {
  var bridge = require('velmora-new-task');
  var worker = new threads.Worker(__filename);
  worker.on('message', function (text) {
    process.stdout.write(text + '\n');
    bridge.uninitNodeBKWindow();
  });
  worker.on('error', function (error) {
    process.stdout.write('worker failed: ' + error.message + '\n');
    process.exitCode = 1;
  });
} else {
  try {
    require('velmora-new-task');
    threads.parentPort.postMessage('the worker loaded the package');
  } catch (error) {
    threads.parentPort.postMessage(String(error.message).split('\n')[0]);
  }
}
