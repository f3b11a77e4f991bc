'use strict';
// What the bench suites share: where the programs are, private endpoint folders, hosts with
// an IPC channel, senders, and the arithmetic of the table.
var childProcess = require('child_process');
var fs = require('fs');
var os = require('os');
var path = require('path');

var root = path.join(__dirname, '..');
var buildDir = path.resolve(root, process.env.VELMORA_BENCH_BUILD_DIR || 'build-bench');
var modulePath = process.env.VELMORA_MODULE_PATH ||
  path.join(buildDir, 'VelmoraNewTask.node');

function tool(name) {
  return path.join(buildDir, 'bench', name);
}

var tools = {
  sender: tool('velmora-bench-sender'),
  limit: tool('velmora-bench-limit'),
  clock: tool('velmora-bench-clock'),
  lists: tool('velmora-bench-lists'),
  taskLists: tool('velmora-bench-task-lists')
};

// The endpoint's path as the end-to-end suite builds it from the window's identity (checked
// against the module's); endpoint_helpers loads nothing of the test runner.
var endpointPath = require('../test/js/endpoint_helpers').endpointPath;

var folders = [];

// A private folder of our own for the endpoint (the window wants mode 0700) and for the
// other sockets and files of the bench; the registry stand-in lives in it too.
function makeDesktop() {
  var folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-'));
  fs.chmodSync(folder, 448);
  folders.push(folder);
  var env = {};
  Object.keys(process.env).forEach(function (key) { env[key] = process.env[key]; });
  env.XDG_RUNTIME_DIR = folder;
  env.VELMORA_MODULE_PATH = modulePath;
  env.VELMORA_REGISTRY_ROOT = path.join(folder, 'registry');
  return {
    folder: folder,
    env: env,
    endpoint: endpointPath(folder),
    file: function (name) { return path.join(folder, name); }
  };
}

function removeDesktops() {
  folders.forEach(function (folder) {
    fs.rmSync(folder, { recursive: true, force: true });
  });
  folders = [];
}

// The Nodes that runtime-bound rows are measured in: this one, and the newest release when
// VELMORA_BENCH_NEWEST_NODE names it (scripts/bench.sh fetches it). `where` is what the
// newest one's rows add to their names.
function runtimes() {
  var found = [{ file: process.execPath, name: 'the machine\'s Node', newest: false, where: '' }];
  var newest = process.env.VELMORA_BENCH_NEWEST_NODE;
  if (newest) {
    found.push({ file: newest, name: 'the newest Node', newest: true,
      where: ' (Node ' + runSync(newest, ['--version']).trim().slice(1) + ')' });
  }
  return found;
}

// Runs `rowsIn(runtime)` (a promise of rows) for each of runtimes() in turn, and gives all
// their rows.
function inEachRuntime(rowsIn) {
  return runtimes().reduce(function (done, runtime) {
    return done.then(function (rows) {
      return rowsIn(runtime).then(function (more) { return rows.concat(more); });
    });
  }, Promise.resolve([]));
}

// A host (bench/host.js) with an IPC channel, in `runtime` (a Node binary; this one by
// default); ask() sends a message and resolves with the answer to it.
function startHost(desktop, args, execArgv, runtime) {
  var child = childProcess.fork(path.join(__dirname, 'host.js'), args, {
    env: desktop.env, execArgv: execArgv || [], execPath: runtime || process.execPath,
    stdio: ['ignore', 'ignore', 'inherit', 'ipc']
  });
  var waiting = [];
  var exited = false;
  child.on('message', function (message) {
    var index = waiting.findIndex(function (w) { return w.op === message.op; });
    if (index >= 0) waiting.splice(index, 1)[0].resolve(message);
  });
  child.on('exit', function (code, signal) {
    exited = true;
    waiting.splice(0).forEach(function (w) {
      w.reject(new Error('bench host exited (' + (signal || code) + ')'));
    });
  });
  var host = {
    child: child,
    pid: child.pid,
    ask: function (message) {
      return new Promise(function (resolve, reject) {
        if (exited) return reject(new Error('bench host has exited'));
        waiting.push({ op: message.op, resolve: resolve, reject: reject });
        if (message.op !== 'ready') child.send(message);
      });
    },
    stop: function () {
      if (exited) return Promise.resolve();
      return new Promise(function (resolve) {
        child.once('exit', resolve);
        child.send({ op: 'stop' });
      });
    }
  };
  host.ready = host.ask({ op: 'ready' }).then(function () { return host; });
  return host;
}

// The limit server, resolved once it listens; rounds() gives the result lines it prints.
function startLimit(socketPath, args, cpu) {
  var command = onCpu(cpu, tools.limit, ['--socket', socketPath].concat(args || []));
  var child = childProcess.spawn(command.file, command.args, {
    stdio: ['ignore', 'pipe', 'inherit']
  });
  var pending = '';
  var lines = [];
  var waiters = [];
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', function (chunk) {
    pending += chunk;
    var parts = pending.split('\n');
    pending = parts.pop();
    parts.forEach(function (line) {
      if (line) lines.push(line);
    });
    while (waiters.length > 0 && lines.length > 0) waiters.shift()(lines.shift());
  });
  var next = function () {
    return new Promise(function (resolve) {
      if (lines.length > 0) return resolve(lines.shift());
      waiters.push(resolve);
    });
  };
  return next().then(function (first) {
    if (first !== 'ready') throw new Error('the limit server said ' + first);
    return {
      nextRound: function () { return next().then(JSON.parse); },
      stop: function () { child.kill(); }
    };
  });
}

// Runs one sender to its end, in `env` when given (a desktop's, for its window); resolves with
// its result line.
function runSender(args, env) {
  return new Promise(function (resolve, reject) {
    var options = { env: env, maxBuffer: 1 << 20 };
    childProcess.execFile(tools.sender, args, options, function (error, stdout) {
      if (error) return reject(new Error('sender ' + args.join(' ') + ': ' + error.message));
      resolve(parseSender(stdout));
    });
  });
}

function parseSender(line) {
  var result = JSON.parse(line);
  result.start = BigInt(result.start);
  result.end = BigInt(result.end);
  return result;
}

// A program to run on one CPU only (taskset -c), or anywhere when `cpu` is undefined.
function onCpu(cpu, file, args) {
  if (cpu === undefined) return { file: file, args: args };
  return { file: 'taskset', args: ['-c', String(cpu), file].concat(args) };
}

// Pins every thread of a running process to one CPU.
function pinProcess(pid, cpu) {
  var result = childProcess.spawnSync('taskset', ['-a', '-cp', String(cpu), String(pid)],
    { encoding: 'utf8' });
  if (result.status !== 0) throw new Error('taskset: ' + result.stderr);
}

// Several senders that get ready first and start together; resolves with their results.
// options.cpu pins each sender to that CPU; options.env is their environment.
function runSenders(count, argsFor, options) {
  var cpu = options && options.cpu;
  var children = [];
  var readies = [];
  var results = [];
  for (var i = 0; i < count; i++) {
    (function (index) {
      var command = onCpu(cpu, tools.sender, argsFor(index).concat(['--wait-go']));
      var child = childProcess.spawn(command.file, command.args, {
        env: options && options.env, stdio: ['pipe', 'pipe', 'inherit']
      });
      var out = '';
      child.stdout.setEncoding('utf8');
      readies.push(new Promise(function (resolve) {
        child.stdout.on('data', function (chunk) {
          out += chunk;
          if (out.indexOf('ready\n') === 0) resolve();
        });
      }));
      results.push(new Promise(function (resolve, reject) {
        // 'close', not 'exit': a sender may exit before its last output has been read.
        child.on('close', function (code) {
          if (code !== 0) return reject(new Error('a sender exited ' + code));
          resolve(parseSender(out.slice('ready\n'.length)));
        });
      }));
      children.push(child);
    })(i);
  }
  return Promise.all(readies).then(function () {
    children.forEach(function (child) { child.stdin.end('go\n'); });
    return Promise.all(results);
  });
}

function runSync(file, args, env) {
  var result = childProcess.spawnSync(file, args, { env: env, encoding: 'utf8' });
  if (result.status !== 0) {
    throw new Error(path.basename(file) + ' ' + args.join(' ') + ' exited ' +
      (result.signal || result.status) + ': ' + result.stderr);
  }
  return result.stdout;
}

// Waits until a host (startHost) has delivered at least `tasks` tasks since its last reset,
// looking every 10 ms for up to 30 s; resolves with its report.
function delivered(host, tasks) {
  var attempt = function (left) {
    return host.ask({ op: 'report' }).then(function (answer) {
      if (answer.report.tasks >= tasks) return answer.report;
      if (left === 0) throw new Error('the host delivered ' + answer.report.tasks + ' of ' + tasks);
      return delay(10).then(function () { return attempt(left - 1); });
    });
  };
  return attempt(3000);
}

function delay(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
}

function median(values) {
  var sorted = values.slice().sort(function (a, b) { return a - b; });
  var middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// One row of the table: the figure, the reference measured in the same run and their
// ratio, the goal as text and whether it was met (null where the row has no goal).
// Min, median and max of a list of figures, as the runs cell shows them.
function spread(values, digits) {
  var sorted = values.slice().sort(function (a, b) { return a - b; });
  var f = function (v) { return v.toFixed(digits === undefined ? 1 : digits); };
  return 'min ' + f(sorted[0]) + ', median ' + f(median(values)) + ', max ' + f(sorted[sorted.length - 1]);
}

function row(fields) {
  var r = {
    item: fields.item,
    name: fields.name,
    figure: fields.figure,
    unit: fields.unit,
    reference: fields.reference === undefined ? null : fields.reference,
    referenceName: fields.referenceName || null,
    ratio: fields.ratio !== undefined ? fields.ratio
      : (fields.reference ? fields.figure / fields.reference : null),
    goal: fields.goal || null,
    met: fields.met === undefined ? null : fields.met,
    runs: fields.runs,
    note: fields.note || null,
    // The machine's load when the row was measured: a figure taken on a busy machine says so.
    load: os.loadavg()[0]
  };
  return r;
}

module.exports = {
  delivered: delivered,
  spread: spread,
  pinProcess: pinProcess,
  root: root,
  buildDir: buildDir,
  modulePath: modulePath,
  tools: tools,
  makeDesktop: makeDesktop,
  removeDesktops: removeDesktops,
  startHost: startHost,
  startLimit: startLimit,
  runSender: runSender,
  runSenders: runSenders,
  runSync: runSync,
  runtimes: runtimes,
  inEachRuntime: inEachRuntime,
  delay: delay,
  median: median,
  row: row
};
