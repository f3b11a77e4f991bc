'use strict';
// Task lists end to end: from the send of a shared section of 100,000 tasks (a url, a
// cookie, a referrer, a file name, a browser and a label, each its own) to the
// callback that receives the last of them, for one list and for ten back to back, against
// Node reading and parsing the same tasks as JSON (the objects the script receives). The
// sections are made before the first send, as the JSON file is written before it is read;
// the time from making them is in the note. And
// the peak resident memory over idle of both. Every round starts a fresh host (with
// --expose-gc, so that each reading follows a full collection) and a fresh JSON process,
// and the two take turns; in each of lib.runtimes(), host and JSON alike.
var childProcess = require('child_process');
var lib = require('./lib');

var taskCount = 100000;
var rounds = 5;
var mib = 1048576;

// A fresh Node that reads and parses the JSON `times` times, keeping nothing, and prints
// the time it took and its peak over idle.
var jsonScript = [
  'var fs = require("fs");',
  'function field(n) { var m = new RegExp("^" + n + ":\\\\s+(\\\\d+) kB", "m")',
  '  .exec(fs.readFileSync("/proc/self/status", "utf8")); return Number(m[1]) * 1024; }',
  'global.gc(); global.gc();',
  'var idle = field("VmRSS");',
  'try { fs.writeFileSync("/proc/self/clear_refs", "5"); } catch (e) {}',
  'var times = Number(process.argv[2]); var start = process.hrtime.bigint(); var tasks = 0;',
  'for (var i = 0; i < times; i++) tasks += JSON.parse(fs.readFileSync(process.argv[1], "utf8")).length;',
  'var took = Number(process.hrtime.bigint() - start) / 1e6;',
  'console.log(JSON.stringify({ ms: took, tasks: tasks, idle: idle, peak: field("VmHWM") }));'
].join('\n');

function parseJson(runtime, file, times) {
  var out = lib.runSync(runtime, ['--expose-gc', '-e', jsonScript, file, String(times)]);
  return JSON.parse(out);
}

var nextSection = (process.pid * 7919) % 0xFFFFF00;

// One round of the module: `times` lists sent one after another by one sender.
function moduleRound(desktop, runtime, times) {
  var host = lib.startHost(desktop, ['module'], ['--expose-gc'], runtime);
  var result = {};
  return host.ready.then(function () {
    // Warmed by a small list, so that idle is a host that has delivered.
    lib.runSync(lib.tools.lists, ['section', String(nextSection++), '--tasks', '10'],
      desktop.env);
    return lib.delivered(host, 10);
  }).then(function () {
    return host.ask({ op: 'memory' });
  }).then(function (answer) {
    result.idle = answer.memory.rss;
    return host.ask({ op: 'reset' });
  }).then(function () {
    var number = nextSection;
    nextSection += times;
    var out = lib.runSync(lib.tools.lists, ['section', String(number), '--compact',
      String(taskCount), '--times', String(times)], desktop.env).trim().split('\n');
    result.made = BigInt(out[0]);
    result.sent = BigInt(out[1]);
    result.bytes = Number(out[2]);
    return lib.delivered(host, taskCount * times);
  }).then(function (report) {
    result.ms = Number(BigInt(report.last) - result.sent) / 1e6;
    result.fromMaking = Number(BigInt(report.last) - result.made) / 1e6;
    return host.ask({ op: 'memory' });
  }).then(function (answer) {
    result.peak = answer.memory.peak;
    return host.stop().then(function () { return result; });
  });
}

function run() {
  var desktop = lib.makeDesktop();
  var json = desktop.file('tasks.json');
  lib.runSync(lib.tools.lists, ['json', json, String(taskCount)], desktop.env);
  var rows = [];
  var chain = Promise.resolve();
  lib.runtimes().forEach(function (runtime) {
    [1, 10].forEach(function (times) {
      var module = [];
      var parsed = [];
      for (var r = 0; r < rounds; r++) {
        chain = chain.then(function () {
          return moduleRound(desktop, runtime.file, times);
        }).then(function (result) {
          module.push(result);
          parsed.push(parseJson(runtime.file, json, times));
        });
      }
      chain = chain.then(function () {
        rows.push.apply(rows, roundRows(times, module, parsed, runtime.where));
      });
    });
  });
  return chain.then(function () { return rows; });
}

// The time and peak rows of one runtime's rounds of `times` lists.
function roundRows(times, module, parsed, where) {
  var bytes = module[0].bytes;
  return [
    sendRow(times, module.map(function (m) { return m.ms; }),
      parsed.map(function (p) { return p.ms; }), bytes, {
        referenceName: 'Node reads and parses the JSON', where: where,
        note: '; from making the sections, module ' +
          lib.spread(module.map(function (m) { return m.fromMaking; }))
      }),
    peakRow(times, module, parsed, bytes, where)
  ];
}

// The peak row of `times` lists of `bytes` each: the module's rounds against the JSON's,
// each round's {idle, peak} in bytes, as peaks over idle in MiB, with its goal. The Windows
// suite makes its row with it too.
function peakRow(times, module, parsed, bytes, where) {
  var overIdle = function (round) { return (round.peak - round.idle) / mib; };
  var over = module.map(overIdle);
  var jsonOver = parsed.map(overIdle);
  var goal = times === 1 ? 1.2 : 1.3;
  return lib.row({
    item: 13, name: 'Peak memory over idle, ' + label(times) + where, figure: lib.median(over),
    unit: 'MiB', reference: lib.median(jsonOver), referenceName: 'the same JSON read and parsed',
    goal: '<= ' + goal, met: lib.median(over) / lib.median(jsonOver) <= goal,
    runs: runsOf(times, bytes), note: 'module ' + lib.spread(over) + '; JSON ' + lib.spread(jsonOver)
  });
}

function label(times) {
  return times === 1 ? 'one list' : 'ten lists back to back';
}

function runsOf(times, bytes) {
  return rounds + ' rounds, ' + label(times) + ' of ' + taskCount.toLocaleString('en-US') +
    ' tasks (' + (bytes / mib).toFixed(1) + ' MiB each)';
}

// The send-to-callback row of `times` lists of `bytes` each: the module's times against the
// JSON's, in ms, with its goal; `fields` name the reference and the platform, and add to the
// note. The Windows suite makes its row with it too.
function sendRow(times, took, jsonTook, bytes, fields) {
  var figure = lib.median(took);
  var reference = lib.median(jsonTook);
  return lib.row({
    item: 13, name: 'Send to callback, ' + label(times) + ', shared section' + (fields.where || ''),
    figure: figure, unit: 'ms', reference: reference, referenceName: fields.referenceName,
    goal: '<= 0.8', met: figure / reference <= 0.8, runs: runsOf(times, bytes),
    note: 'module ' + lib.spread(took) + '; JSON ' + lib.spread(jsonTook) + (fields.note || '')
  });
}

module.exports = { run: run, sendRow: sendRow, peakRow: peakRow, taskCount: taskCount, rounds: rounds };
