'use strict';
// Runs every *.test.js file of this folder with the runtime that runs this script, each in
// its own process, and fails when any of them fails.
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');

var only = process.argv.slice(2);
var files = fs.readdirSync(__dirname).filter(function (name) {
  return /\.test\.js$/.test(name) && (only.length === 0 || only.indexOf(name) >= 0);
}).sort();

var failed = [];
files.forEach(function (name) {
  var result = childProcess.spawnSync(process.execPath, [path.join(__dirname, name)], {
    stdio: ['ignore', 'pipe', 'pipe'], encoding: 'utf8', timeout: 10 * 60 * 1000
  });
  var output = (result.stdout || '') + (result.stderr || '');
  var ok = result.status === 0;
  process.stdout.write((ok ? 'pass ' : 'FAIL ') + name + '\n');
  if (!ok) {
    failed.push(name);
    process.stdout.write(output.replace(/^/gm, '    ') + '\n');
  }
});
process.stdout.write(files.length - failed.length + ' of ' + files.length + ' files passed\n');
process.exitCode = failed.length ? 1 : 0;
