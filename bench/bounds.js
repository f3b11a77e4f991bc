'use strict';
// Cost bounds (items 1 and 2 of the costly lists), each list in a fresh host:
// - the 249 KB ANSI list of 50,000 tasks that carry six 8,192-byte texts over: the native
//   memory of the reader's records (velmora-bench-costs, in-process) and the host's heap
//   over idle while it holds the 50,000 delivered objects;
// - lists that fill a 64 MiB container in the shapes that cost the reader most: how long
//   the hand-off holds the window thread, and the host's resident memory afterwards (after
//   one more small hand-off has replaced the queue) against idle.
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');
var lib = require('./lib');

var mib = 1048576;
var shapes = [
  { shape: 'tasks', name: '0x7fffffff tasks claimed' },
  { shape: 'entries', name: 'one task of 0x7fffffff empty entries' },
  { shape: 'carried', name: 'eleven 8 KiB texts carried over 100,000 tasks' },
  { shape: 'texts', name: 'tasks of eleven non-ASCII 8 KiB texts' },
  { shape: 'keys', name: 'entries with 8 KiB non-ASCII keys' }
];

var costs = path.join(lib.buildDir, 'bench', 'velmora-bench-costs');

function costsOf(args) {
  return JSON.parse(lib.runSync(costs, args));
}

// Runs one list through a host of its own; a host that dies gives its error instead.
function hostRun(desktop, listFile, smallFile) {
  var result = childProcess.spawnSync(process.execPath, [
    // A heap of 1 GiB at most, so that a host that cannot bear a list fails fast.
    '--expose-gc', '--max-old-space-size=1024', path.join(__dirname, 'bounds_host.js'),
    lib.tools.lists, listFile, smallFile
  ], { env: desktop.env, encoding: 'utf8', maxBuffer: 1 << 20 });
  if (result.status === 0) return JSON.parse(result.stdout);
  var lines = (result.stderr || '').trim().split('\n');
  return { died: (result.signal || 'exit ' + result.status) + ': ' +
    lines.filter(function (l) { return /error|memory/i.test(l); }).slice(0, 1).join('') };
}

function run() {
  var desktop = lib.makeDesktop();
  var rows = [];
  var smallFile = desktop.file('small.lst');
  lib.runSync(lib.tools.lists, ['file', smallFile, '--tasks', '1'], desktop.env);

  var carriedFile = desktop.file('carried.lst');
  var native = costsOf(['carried', carriedFile]);
  rows.push(lib.row({
    item: 1, name: 'Native memory of the records, 249 KB list carrying six 8 KiB texts',
    figure: native.nativeBytes / mib, unit: 'MiB', goal: '< 2', met: native.nativeBytes < 2 * mib,
    runs: '1 read',
    note: native.tasks + ' tasks in ' + native.records + ' record(s) of ' + native.recordBytes +
      ' bytes, texts ' +
      ((native.nativeBytes - native.records * native.recordBytes) / 1024).toFixed(0) + ' KiB'
  }));
  var hosted = hostRun(desktop, carriedFile, smallFile);
  rows.push(lib.row({
    item: 1, name: 'Host heap over idle holding the same list\'s objects',
    figure: hosted.died ? null : hosted.heapOver / mib, unit: 'MiB', goal: '< 20',
    met: !hosted.died && hosted.heapOver < 20 * mib && hosted.tasks === native.tasks,
    runs: '1 fresh host',
    note: hosted.died ? 'host died (' + hosted.died + ')' : hosted.tasks + ' objects arrived'
  }));

  shapes.forEach(function (s) {
    var file = desktop.file('worst-' + s.shape + '.lst');
    var read = costsOf(['worst', s.shape, file]);
    var r = hostRun(desktop, file, smallFile);
    fs.unlinkSync(file);
    var note = 'reader alone ' + read.milliseconds.toFixed(0) + ' ms, ' + read.tasks + ' tasks';
    rows.push(lib.row({
      item: 2, name: 'Hand-off time, 64 MiB list: ' + s.name,
      figure: r.died ? null : r.ms, unit: 'ms',
      reference: r.died ? null : r.smallMs, referenceName: 'a one-task list',
      goal: '< 1000', met: !r.died && r.ms < 1000, runs: '1 fresh host',
      note: r.died ? note + '; host died (' + r.died + ')' : note
    }));
    if (r.died) return;
    rows.push(lib.row({
      item: 2, name: 'Resident after it (and one more hand-off): ' + s.name,
      figure: r.rssAfter / mib, unit: 'MiB', reference: r.idleRss / mib, referenceName: 'idle',
      goal: '<= 1.10', met: r.rssAfter / r.idleRss <= 1.10, runs: '1 fresh host',
      note: 'while its tasks were held ' + (r.rssHeld / mib).toFixed(0) + ' MiB; engine heap ' +
        (r.heapTotalAfter / mib).toFixed(0) + ' MiB after, ' + (r.idleHeapTotal / mib).toFixed(0) +
        ' MiB idle'
    }));
  });
  return Promise.resolve(rows);
}

module.exports = { run: run };
