'use strict';
// Reading task lists (item 4), from the Google Benchmark program: MB/s of readTaskListW and
// readTaskListA on 10,000 tasks, readTaskListW on one 50 MiB "RECVDATA" entry against a
// bare copy of 50 MiB, and the window's whole read of a shared section of 100,000 tasks
// against a copy of its bytes into fresh memory, all as medians of repeated runs.
var lib = require('./lib');

var repetitions = 5;

function run() {
  var out = lib.runSync(lib.tools.taskLists, [
    '--benchmark_format=json', '--benchmark_repetitions=' + repetitions,
    '--benchmark_report_aggregates_only=true', '--benchmark_min_time=0.2'
  ]);
  var medians = {};
  JSON.parse(out).benchmarks.forEach(function (b) {
    if (b.aggregate_name === 'median') medians[b.run_name.replace(/\/real_time$/, '')] = b;
  });
  var mbps = function (name) {
    var b = medians[name];
    if (!b) throw new Error('no median for ' + name);
    return b.bytes_per_second / 1e6;
  };
  var runs = repetitions + ' repetitions';
  var textW = mbps('BM_ReadTaskListW_10000Tasks');
  var textA = mbps('BM_ReadTaskListA_10000Tasks');
  var received = mbps('BM_ReadTaskListW_RecvData50MiB');
  var copy = mbps('BM_Memcpy50MiB');
  var freshCopy = mbps('BM_Memcpy50MiBFreshBuffer');
  var section = mbps('BM_WindowReadsSection_100000Tasks');
  var sectionCopy = mbps('BM_MemcpyFreshBuffer_100000TaskSection');
  var tasksPerSecond = function (name) {
    return (medians[name].tasks_per_second / 1e6).toFixed(2) + ' M tasks/s';
  };
  return Promise.resolve([
    lib.row({
      item: 4, name: 'readTaskListW, 10,000 tasks', figure: textW, unit: 'MB/s',
      goal: '>= 500 MB/s', met: textW >= 500, runs: runs,
      note: tasksPerSecond('BM_ReadTaskListW_10000Tasks')
    }),
    lib.row({
      item: 4, name: 'readTaskListA, 10,000 tasks', figure: textA, unit: 'MB/s',
      goal: '>= 500 MB/s', met: textA >= 500, runs: runs,
      note: tasksPerSecond('BM_ReadTaskListA_10000Tasks') + ' (the ANSI list is half the bytes)'
    }),
    lib.row({
      item: 4, name: 'readTaskListW, one 50 MiB "RECVDATA"', figure: received, unit: 'MB/s',
      reference: copy, referenceName: 'memcpy of 50 MiB', goal: '>= 0.5',
      met: received / copy >= 0.5, runs: runs
    }),
    lib.row({
      item: 4, name: 'readTaskListW, one 50 MiB "RECVDATA", against a copy into fresh memory',
      figure: received, unit: 'MB/s', reference: freshCopy,
      referenceName: 'new buffer + memcpy of 50 MiB', runs: runs,
      note: 'no goal: shows what the page faults of a new buffer cost'
    }),
    lib.row({
      item: 13, name: 'The window reads a shared section of 100,000 tasks (read and list)',
      figure: section, unit: 'MB/s', reference: sectionCopy,
      referenceName: 'new buffer + memcpy of the same bytes', goal: '>= 1000 MB/s',
      met: section >= 1000, runs: runs, note: (medians.BM_WindowReadsSection_100000Tasks.real_time).toFixed(1) + ' ms a list'
    })
  ]);
}

module.exports = { run: run };
