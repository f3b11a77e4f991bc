'use strict';
// One costly task list handed to a host of its own (items 1 and 2 of the cost bounds).
//
//   node --expose-gc bench/bounds_host.js LISTS_TOOL LIST_FILE SMALL_LIST_FILE
//
// The host first takes the small list once (idle is a host that has delivered), then the
// costly one with a synchronous sender: when the sender returns, the window has read the
// list and answered, so the sender's time is the time the hand-off held the window thread
// (with the sender's own start, which the small list's time shows). Once the tasks have
// arrived it reads its heap and resident memory with the tasks still held, lets them go,
// hands over the small list again and reads its resident memory after. One JSON line.
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');

var listsTool = process.argv[2];
var listFile = process.argv[3];
var smallFile = process.argv[4];

var bridge = require(path.join(__dirname, '..', 'index.js'));
var waiting = null;
var held = null;
bridge.setNewTaskCallback(function (tasks) {
  held = tasks;
  if (waiting) waiting(tasks);
});
bridge.initNodeBKWindow();

function resident() {
  var status = fs.readFileSync('/proc/self/status', 'utf8');
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]) * 1024;
}

function measure() {
  global.gc();
  global.gc();
  var usage = process.memoryUsage();
  return { heap: usage.heapUsed, heapTotal: usage.heapTotal, rss: resident() };
}

// Hands the file over and resolves with the sender's time and the number of tasks
// delivered: none when the list is cut, since a cut file list is not announced.
function handOver(file) {
  return new Promise(function (resolve) {
    var start = process.hrtime.bigint();
    var result = childProcess.spawnSync(listsTool, ['send-file', file],
      { encoding: 'utf8' });
    var ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (result.status !== 0) throw new Error('velmora-bench-lists: ' + result.stderr);
    var timer = setTimeout(function () {
      waiting = null;
      resolve({ ms: ms, tasks: 0 });
    }, 3000);
    waiting = function (tasks) {
      clearTimeout(timer);
      waiting = null;
      resolve({ ms: ms, tasks: tasks.length });
    };
  });
}

function main() {
  var out = {};
  var idle;
  return handOver(smallFile).then(function (small) {
    out.smallMs = small.ms;
    held = null;
    idle = measure();
    out.idleRss = idle.rss;
    out.idleHeapTotal = idle.heapTotal;
    return handOver(listFile);
  }).then(function (big) {
    out.ms = big.ms;
    out.tasks = big.tasks;
    var loaded = measure();
    out.heapOver = loaded.heap - idle.heap;
    out.rssHeld = loaded.rss;
    held = null;
    return handOver(smallFile);
  }).then(function () {
    held = null;
    var after = measure();
    out.rssAfter = after.rss;
    // What the engine keeps of the heap it grew for the delivered objects.
    out.heapTotalAfter = after.heapTotal;
    bridge.uninitNodeBKWindow();
    process.stdout.write(JSON.stringify(out) + '\n');
  });
}

main().catch(function (error) {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
