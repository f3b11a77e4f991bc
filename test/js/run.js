'use strict';
// Runs every *.test.js file of this folder, each in its own process, one at a time, and
// fails when any of them fails. Files run with the runtime that runs this script, except
// where platforms.js says that the target runs them in its own, or skips them.
var fs = require('fs');
var path = require('path');
var platforms = require('./platforms');

var only = process.argv.slice(2);
var files = fs.readdirSync(__dirname).filter(function (name) {
  return /\.test\.js$/.test(name) && (only.length === 0 || only.indexOf(name) >= 0);
}).sort();

var failed = [];
var skipped = 0;
files.forEach(function (name) {
  var skip = platforms.skipReason(name);
  if (skip) {
    skipped++;
    process.stdout.write('skip ' + name + ' (' + skip + ')\n');
    return;
  }
  var result = platforms.runTestFile(path.join(__dirname, name));
  var output = (result.stdout || '') + (result.stderr || '');
  var ok = result.status === 0;
  process.stdout.write((ok ? 'pass ' : 'FAIL ') + name + '\n');
  if (!ok) {
    failed.push(name);
    process.stdout.write(output.replace(/^/gm, '    ') + '\n');
  }
});
var ran = files.length - skipped;
process.stdout.write(ran - failed.length + ' of ' + ran + ' files passed' +
  (skipped ? ', ' + skipped + ' skipped on ' + platforms.current.name : '') + '\n');
process.exitCode = failed.length ? 1 : 0;
