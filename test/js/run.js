'use strict';
// Runs every *.test.js file of this folder, each in its own process, and fails when any of
// them fails. Where every test gets an endpoint folder of its own, VELMORA_JOBS files (the
// job count of scripts/common.sh, 2 when unset) run at once; where all hosts share one
// desktop, one at a time. Files run with the runtime that runs this script, except where
// platforms.js says that the target runs them in its own, or skips them.
//
// Every 60 s it names the files still running.
//
//   node test/js/run.js [FILE ...]     FILE: a test file of this folder, by name or path
var fs = require('fs');
var path = require('path');
var platforms = require('./platforms');

var all = fs.readdirSync(__dirname).filter(function (name) { return /\.test\.js$/.test(name); }).sort();
var only = process.argv.slice(2).map(function (arg) {
  var name = path.basename(arg);
  var named = all.indexOf(name) >= 0 &&
    (arg === name || path.resolve(arg) === path.join(__dirname, name));
  if (!named) {
    process.stderr.write('run.js: ' + arg + ' is no test file of ' + __dirname + '\n');
    process.exit(2);
  }
  return name;
});
var files = all.filter(function (name) { return only.length === 0 || only.indexOf(name) >= 0; });
var jobs = platforms.current.ownDesktops ? Math.max(1, Number(process.env.VELMORA_JOBS) || 2) : 1;

var failed = [];
var skipped = 0;
var started = Date.now();
var waiting = files.filter(function (name) {
  var skip = platforms.skipReason(name);
  if (skip) {
    skipped++;
    process.stdout.write('skip ' + name + ' (' + skip + ')\n');
  }
  return !skip;
});
var ran = waiting.length;
var running = 0;
var runningSince = {};

function seconds(ms) {
  return (ms / 1000).toFixed(1) + ' s';
}

// Each file's result is printed whole when it ends, so the output of files that ran at the
// same time never interleaves.
function startNext() {
  if (waiting.length === 0) {
    if (running === 0) finish();
    return;
  }
  var name = waiting.shift();
  var fileStarted = Date.now();
  running++;
  runningSince[name] = fileStarted;
  platforms.runTestFile(path.join(__dirname, name), function (result) {
    running--;
    delete runningSince[name];
    var ok = result.status === 0;
    process.stdout.write((ok ? 'pass ' : 'FAIL ') + name + ' (' +
      seconds(Date.now() - fileStarted) + ')\n');
    if (!ok) {
      failed.push(name);
      var how = result.signal ? 'ended by ' + result.signal : 'exit status ' + result.status;
      process.stdout.write(result.output.replace(/^/gm, '    ') + '\n    (' + how + ')\n');
    }
    startNext();
  });
}

var progress = setInterval(function () {
  var names = Object.keys(runningSince);
  if (names.length === 0) return;
  process.stdout.write('still running: ' + names.map(function (name) {
    return name + ' (' + seconds(Date.now() - runningSince[name]) + ')';
  }).join(', ') + '\n');
}, 60000);

function finish() {
  clearInterval(progress);
  process.stdout.write(ran - failed.length + ' of ' + ran + ' files passed' +
    (skipped ? ', ' + skipped + ' skipped on ' + platforms.current.name : '') + ' in ' +
    seconds(Date.now() - started) + (jobs > 1 ? ', ' + jobs + ' at a time' : '') + '\n');
  process.exitCode = failed.length ? 1 : 0;
}

if (ran === 0) finish();
for (var i = 0; i < jobs && i < ran; i++) startNext();
