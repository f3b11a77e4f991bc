'use strict';
// Hand-offs on Windows, under Wine (item 6): one sender program hands over links with
// SendMessageW back to back, each waiting for SendMessageW to return, to the module in the
// Windows node.exe, whose callback counts tasks as bench/host.js does; the reference is the
// same sender against a bare receiver whose hidden window does nothing but return (the
// limit on that platform). The two take turns run by run. Then the delivery of a
// 10,000-task list in node.exe against JSON.parse there (bench/win32_delivery_host.js).
//
// Needs the Windows bench build (VELMORA_BENCH_WIN32_BUILD_DIR, which scripts/bench.sh
// makes with --windows) and the environment of scripts/win32/env.sh for that folder;
// without them the suite has no rows.
//
//   node bench/windows.js      runs the suite alone and prints its rows as JSON
var childProcess = require('child_process');
var fs = require('fs');
var net = require('net');
var os = require('os');
var path = require('path');
var lib = require('./lib');
var delivery = require('./delivery');
var listEndToEnd = require('./list_end_to_end');

var count = Number(process.env.VELMORA_BENCH_WIN32_COUNT || 5000);
var runs = Number(process.env.VELMORA_BENCH_WIN32_RUNS || 7);
var limitClass = 'VelmoraBenchLimitWindow';
var limitTitle = 'velmora-bench-limit';
var startTimeoutMs = 60000;

function settings() {
  var buildDir = process.env.VELMORA_BENCH_WIN32_BUILD_DIR;
  if (!buildDir || !process.env.WINEPREFIX || !process.env.VELMORA_WIN32_NODE ||
      !process.env.DISPLAY) {
    return null;
  }
  buildDir = path.resolve(lib.root, buildDir);
  return {
    buildDir: buildDir,
    node: process.env.VELMORA_WIN32_NODE,
    module: path.join(buildDir, 'VelmoraNewTask.node'),
    sender: path.join(buildDir, 'bench', 'velmora-bench-win32-sender.exe'),
    send: path.join(buildDir, 'velmora-send.exe'),
    lists: path.join(buildDir, 'bench', 'velmora-bench-lists.exe'),
    limit: path.join(buildDir, 'bench', 'velmora-bench-win32-limit.exe')
  };
}

// Windows paths of this machine's files, through Wine's drive Z:.
function windowsPath(file) {
  return childProcess.execFileSync('winepath', ['-w', path.resolve(file)], {
    encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']
  }).trim();
}

function wineEnv(extra) {
  var env = {};
  Object.keys(process.env).forEach(function (key) { env[key] = process.env[key]; });
  // Wine reads the Unix arguments and environment in the locale's encoding.
  env.LANG = 'C.UTF-8';
  Object.keys(extra || {}).forEach(function (key) { env[key] = extra[key]; });
  return env;
}

function withTimeout(promise, what) {
  var timer;
  return Promise.race([promise, new Promise(function (resolve, reject) {
    timer = setTimeout(function () { reject(new Error(what + ' took too long')); },
      startTimeoutMs);
  })]).then(function (value) {
    clearTimeout(timer);
    return value;
  }, function (error) {
    clearTimeout(timer);
    throw error;
  });
}

// The module's host in node.exe, on a control connection of its own. node.exe under Wine
// stops at start-up when one of its standard streams is a pipe: its output goes to a file.
function startBridge(config) {
  var server = net.createServer();
  var log = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-win32-')), 'host.log');
  var child = null;
  var waiting = [];
  var exited = null;
  var connected = new Promise(function (resolve, reject) {
    server.on('connection', function (socket) {
      server.close();
      var pending = '';
      socket.setEncoding('utf8');
      socket.setNoDelay(true);
      socket.on('data', function (chunk) {
        pending += chunk;
        var end;
        while ((end = pending.indexOf('\n')) >= 0) {
          var message = JSON.parse(pending.slice(0, end));
          pending = pending.slice(end + 1);
          if (message.op === 'ready') resolve(socket);
          var index = waiting.findIndex(function (w) { return w.op === message.op; });
          if (index >= 0) waiting.splice(index, 1)[0].resolve(message);
        }
      });
      socket.on('error', function () {});
    });
    server.listen(0, '127.0.0.1', function () {
      var out = fs.openSync(log, 'w');
      try {
        child = childProcess.spawn('wine', [config.node,
          windowsPath(path.join(__dirname, 'win32_host.js')), String(server.address().port)], {
          env: wineEnv({ VELMORA_MODULE_PATH: windowsPath(config.module) }),
          stdio: ['ignore', out, out]
        });
      } finally {
        fs.closeSync(out);
      }
      child.on('exit', function (code, signal) {
        exited = signal || code;
        var why = new Error('the Windows bench host exited (' + exited + '): ' +
          fs.readFileSync(log, 'utf8').slice(-2000));
        server.close();
        reject(why);
        waiting.splice(0).forEach(function (w) { w.reject(why); });
      });
    });
  });
  return withTimeout(connected, 'starting the Windows bench host').then(function (socket) {
    return {
      pid: child.pid,
      ask: function (message) {
        return new Promise(function (resolve, reject) {
          if (exited !== null) return reject(new Error('the Windows bench host has exited'));
          waiting.push({ op: message.op, resolve: resolve, reject: reject });
          socket.write(JSON.stringify(message) + '\n');
        });
      },
      stop: function () {
        if (exited !== null) return Promise.resolve();
        return new Promise(function (resolve) {
          child.once('exit', resolve);
          socket.write(JSON.stringify({ op: 'stop' }) + '\n');
        }).then(function () { fs.rmSync(path.dirname(log), { recursive: true, force: true }); });
      }
    };
  }, function (error) {
    if (child && exited === null) child.kill('SIGKILL');
    throw error;
  });
}

// The limit receiver; it ends when its standard input does, and says how many came.
// `wake` (before, after) gives the receiver the module's wake-up of a second thread, for
// finding where the time goes; it then takes a window class of its own.
function startLimit(config, wake) {
  var args = ['--class', limitClass + (wake || ''), '--title', limitTitle];
  if (wake) args.push('--wake', wake);
  var child = childProcess.spawn('wine', [config.limit].concat(args), {
    env: wineEnv(), stdio: ['pipe', 'pipe', 'inherit']
  });
  var out = '';
  child.stdout.setEncoding('utf8');
  var ready = new Promise(function (resolve, reject) {
    child.stdout.on('data', function (chunk) {
      // Its C runtime writes text with CR LF.
      out += chunk.replace(/\r/g, '');
      if (out.indexOf('ready\n') === 0) resolve();
    });
    child.on('exit', function (code) {
      reject(new Error('the limit receiver exited ' + code + ' at start'));
    });
  });
  return withTimeout(ready, 'starting the limit receiver').then(function () {
    return {
      pid: child.pid,
      args: ['--class', args[1], '--title', args[3]],
      stop: function () {
        return new Promise(function (resolve) {
          child.once('exit', function () {
            var lines = out.split('\n').filter(Boolean);
            resolve(JSON.parse(lines[lines.length - 1]).messages);
          });
          child.stdin.end();
        });
      }
    };
  });
}

function runSender(config, args) {
  return new Promise(function (resolve, reject) {
    childProcess.execFile('wine', [config.sender].concat(args), { env: wineEnv() },
      function (error, stdout, stderr) {
        if (error) {
          return reject(new Error('the Windows sender ' + args.join(' ') + ': ' +
            error.message + stderr));
        }
        var result = JSON.parse(stdout.trim().split('\n').pop());
        result.start = BigInt(result.start);
        result.end = BigInt(result.end);
        resolve(result);
      });
  });
}

// The rate of one run, from the first send to the later of the last return and, for the
// module, the last callback (both on the performance counter).
function rate(sent, start, end) {
  return sent / (Number(end - start) / 1e9);
}

function bridgeRound(config, bridge, n) {
  return bridge.ask({ op: 'reset', verify: true }).then(function () {
    return runSender(config, ['--count', String(n), '--sender', '1']);
  }).then(function (result) {
    return bridge.ask({ op: 'report' }).then(function (answer) {
      var seen = answer.report;
      var last = BigInt(seen.last);
      var end = last > result.end ? last : result.end;
      return {
        rate: rate(n, result.start, end),
        seen: seen.tasks / n,
        calls: seen.calls,
        torn: seen.torn
      };
    });
  });
}

function limitRound(config, limit, n) {
  return runSender(config, ['--count', String(n)].concat(limit.args))
    .then(function (result) { return { rate: rate(n, result.start, result.end) }; });
}

function wineVersion() {
  try {
    return childProcess.execFileSync('wine', ['--version'], { encoding: 'utf8' }).trim();
  } catch (e) {
    return 'Wine';
  }
}

function run() {
  var config = settings();
  if (config === null) {
    process.stderr.write(' (no Windows build: npm run bench -- --windows)');
    return Promise.resolve([]);
  }
  var bridge = null;
  var limit = null;
  // VELMORA_BENCH_WIN32_WAKE=1: two more rows, the limit pair with the module's wake-up of
  // a second thread before the return and after ReplyMessage, to show what that costs.
  var wakes = process.env.VELMORA_BENCH_WIN32_WAKE === '1' ? ['before', 'after'] : [];
  var waking = {};
  var results = { limit: [], bridge: [], before: [], after: [] };
  return Promise.all([startBridge(config), startLimit(config)].concat(wakes.map(function (w) {
    return startLimit(config, w);
  }))).then(function (started) {
    bridge = started[0];
    limit = started[1];
    wakes.forEach(function (w, i) { waking[w] = started[2 + i]; });
    // One short round each first: the first messages of a Wine process are slow.
    return limitRound(config, limit, 500).then(function () {
      return bridgeRound(config, bridge, 500);
    });
  }).then(function () {
    var chain = Promise.resolve();
    for (var t = 0; t < runs; t++) {
      chain = chain.then(function () { return limitRound(config, limit, count); })
        .then(function (r) { results.limit.push(r); })
        .then(function () { return bridgeRound(config, bridge, count); })
        .then(function (r) { results.bridge.push(r); });
      wakes.forEach(function (w) {
        chain = chain.then(function () { return limitRound(config, waking[w], count); })
          .then(function (r) { results[w].push(r); });
      });
    }
    return chain;
  }).then(function () {
    return Promise.all([bridge.stop(), limit.stop()].concat(wakes.map(function (w) {
      return waking[w].stop();
    })));
  }).then(function (stopped) {
    var pick = function (list, key) { return list.map(function (r) { return r[key]; }); };
    var figure = lib.median(pick(results.bridge, 'rate'));
    var reference = lib.median(pick(results.limit, 'rate'));
    var torn = pick(results.bridge, 'torn').reduce(function (a, b) { return a + b; }, 0);
    var received = stopped[1];
    var expected = 500 + runs * count;
    var rows = [lib.row({
      item: 6,
      name: 'Hand-offs per second, one SendMessageW sender (Windows node.exe under Wine)',
      figure: figure,
      unit: '/s',
      reference: reference,
      referenceName: 'bare SendMessageW pair',
      runs: runs + ' runs of ' + count,
      note: 'no goal; ' + wineVersion() + '; the script saw ' +
        (100 * lib.median(pick(results.bridge, 'seen'))).toFixed(1) + '% in ' +
        Math.round(lib.median(pick(results.bridge, 'calls'))) + ' calls, torn ' + torn +
        (received === expected ? '' : '; the limit receiver got ' + received + ' of ' +
        expected)
    })];
    var wakeNames = {
      before: 'The limit pair, waking a second thread before returning',
      after: 'The limit pair, waking a second thread after ReplyMessage'
    };
    wakes.forEach(function (w) {
      rows.push(lib.row({
        item: 6, name: wakeNames[w], figure: lib.median(pick(results[w], 'rate')), unit: '/s',
        reference: reference, referenceName: 'bare SendMessageW pair',
        runs: runs + ' runs of ' + count,
        note: 'no goal: what the wake-up of the runtime\'s loop costs the sender'
      }));
    });
    return rows.concat(deliveryRows(config), listRows(config));
  }, function (error) {
    var stops = [];
    if (bridge) stops.push(bridge.stop().catch(function () {}));
    if (limit) stops.push(limit.stop().catch(function () {}));
    Object.keys(waking).forEach(function (w) {
      stops.push(waking[w].stop().catch(function () {}));
    });
    return Promise.all(stops).then(function () { throw error; });
  });
}

// Delivery of a 10,000-task list in node.exe against JSON.parse of the same tasks there,
// for the lists of bench/delivery.js (made by the Linux lists tool; the window reads them
// through drive Z:).
var deliveryWarmUps = 2;
var deliveryRuns = 10;

function deliveryRow(config, desktop, list) {
  var listFile = delivery.makeList(desktop, list.option);
  var outFile = desktop.file('win32-delivery' + list.option + '.json');
  var result = childProcess.spawnSync('wine', [config.node, '--expose-gc',
    windowsPath(path.join(__dirname, 'win32_delivery_host.js')), windowsPath(config.send),
    windowsPath(listFile), String(deliveryWarmUps + deliveryRuns), windowsPath(outFile)], {
    env: wineEnv({ VELMORA_MODULE_PATH: windowsPath(config.module) }), stdio: 'ignore',
    timeout: 10 * 60 * 1000
  });
  var measured = fs.existsSync(outFile) ? JSON.parse(fs.readFileSync(outFile, 'utf8')) : {};
  if (result.status !== 0 || measured.error) {
    throw new Error('the Windows delivery host failed: ' + (measured.error || result.status));
  }
  return lib.row({
    item: 6, name: list.name + ' (Windows node.exe ' + measured.node + ' ' + measured.arch +
      ' under Wine)', figure: delivery.perTask(measured.delivered, deliveryWarmUps, measured.tasks),
    unit: 'us', reference: delivery.perTask(measured.parsed, deliveryWarmUps, measured.tasks),
    referenceName: 'JSON.parse of the same tasks',
    runs: deliveryRuns + ' runs after ' + deliveryWarmUps,
    note: 'no goal: the Windows build is to be no slower than before'
  });
}

function deliveryRows(config) {
  var desktop = lib.makeDesktop();
  return delivery.lists.map(function (list) { return deliveryRow(config, desktop, list); });
}

// Runs win32_list_host.js in the Windows node.exe with `extra` after its arguments, and
// gives what it wrote.
function runListHost(config, desktop, json, extra) {
  var outFile = desktop.file('win32-lists.json');
  try { fs.unlinkSync(outFile); } catch (e) { /* not there yet */ }
  var result = childProcess.spawnSync('wine', [config.node, '--expose-gc',
    windowsPath(path.join(__dirname, 'win32_list_host.js')), windowsPath(config.lists),
    windowsPath(json), String(listEndToEnd.taskCount), String(listEndToEnd.rounds),
    windowsPath(outFile)].concat(extra), {
    env: wineEnv({ VELMORA_MODULE_PATH: windowsPath(config.module) }), stdio: 'ignore',
    timeout: 10 * 60 * 1000
  });
  var measured = fs.existsSync(outFile) ? JSON.parse(fs.readFileSync(outFile, 'utf8')) : {};
  if (result.status !== 0 || measured.error) {
    throw new Error('the Windows list host failed: ' + (measured.error || result.status));
  }
  return measured;
}

// Task lists end to end in node.exe (bench/win32_list_host.js), one and ten of 100,000
// tasks against node.exe reading and parsing the same JSON, and their peaks, in the rows of
// the Linux suite.
function listRows(config) {
  var desktop = lib.makeDesktop();
  var json = desktop.file('win32-tasks.json');
  lib.runSync(lib.tools.lists, ['json', json, String(listEndToEnd.taskCount)], desktop.env);
  var measured = runListHost(config, desktop, json, []);
  var where = ' (Windows node.exe ' + measured.node + ' ' + measured.arch + ' under Wine)';
  var rows = [];
  [1, 10].forEach(function (times) {
    var lists = measured.lists[times];
    rows.push(listEndToEnd.sendRow(times, lists.module, lists.json, lists.bytes, {
      where: where, referenceName: 'node.exe reads and parses the JSON'
    }));
    // Each round's peak from processes of its own, the two sides in turn.
    var peaks = { module: [], json: [] };
    for (var r = 0; r < listEndToEnd.rounds; r++) {
      ['module', 'json'].forEach(function (side) {
        peaks[side].push(runListHost(config, desktop, json, ['peak', side, String(times)]));
      });
    }
    rows.push(listEndToEnd.peakRow(times, peaks.module, peaks.json, lists.bytes, where));
  });
  return rows;
}

module.exports = {
  run: run,
  // For looking into a result by hand.
  settings: settings,
  startBridge: startBridge,
  startLimit: startLimit,
  bridgeRound: bridgeRound,
  limitRound: limitRound,
  listRows: listRows
};

if (require.main === module) {
  run().then(function (rows) {
    console.log(JSON.stringify(rows, null, 2));
  }, function (error) {
    console.error('bench windows: ' + (error && error.stack || error));
    process.exit(1);
  });
}
