'use strict';
// Runs one of the package's programs for npx and package scripts: the build of this platform
// (a source build in build/ when there is one, as for the module, else the prebuild) with the
// arguments given, and ends with its exit code.
var childProcess = require('child_process');
var fs = require('fs');
var os = require('os');
var path = require('path');

// Where the package in folder root keeps the program of this platform: a source build first,
// as for the module, then the prebuild. file is the first of candidates that exists, if any.
function findProgram(root, program) {
  var name = os.platform() === 'win32' ? program + '.exe' : program;
  var candidates = [
    path.join(root, 'build', name),
    path.join(root, 'prebuilds', os.platform() + '-' + os.arch(), name)
  ];
  var file = candidates.filter(function (candidate) { return fs.existsSync(candidate); })[0];
  return { file: file, candidates: candidates };
}

function runProgram(program) {
  var root = path.join(__dirname, '..');
  var found = findProgram(root, program);
  var file = found.file;
  if (!file) {
    process.stderr.write(program + ': no build for ' + os.platform() + '-' + os.arch() +
      '; looked for ' + found.candidates.join(' and ') + '. Run "npm run build" in ' + root + '.\n');
    process.exit(1);
  }
  var result = childProcess.spawnSync(file, process.argv.slice(2), { stdio: 'inherit' });
  if (result.error) {
    process.stderr.write(program + ': cannot run ' + file + ': ' + result.error.message + '\n');
    process.exit(1);
  }
  if (result.signal) process.kill(process.pid, result.signal);
  process.exit(result.status);
}

module.exports = { findProgram: findProgram, runProgram: runProgram };
