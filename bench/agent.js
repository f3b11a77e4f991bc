'use strict';
// What the native-messaging agent adds to a hand-off (item 12). One agent process fed over
// a pipe, as a browser's connectNative port feeds it: a download request, then its answer
// (which comes once the window has taken the task), COUNT times in a row. The reference is
// the same hand-off, planned once and handed to the window directly by
// velmora-bench-agent-direct, the agent's own delivery without the process, the pipe,
// the framing, the parse and the plan; and the least a hand-off can be, the request's url
// alone handed over as a link on a fresh connection.
var childProcess = require('child_process');
var path = require('path');
var lib = require('./lib');

var count = 3000;
var warmUp = 100;
var request = {
  type: 'download', url: 'https://example.com/files/archive%202024.zip',
  referrer: 'https://example.com/downloads', cookie: 'session=0123456789abcdef; theme=dark',
  fileName: 'archive 2024.zip'
};

function percentile(values, fraction) {
  var sorted = values.slice().sort(function (a, b) { return a - b; });
  return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))];
}

function frame(message) {
  var body = Buffer.from(JSON.stringify(message), 'utf8');
  var length = Buffer.alloc(4);
  length.writeUInt32LE(body.length, 0);
  return Buffer.concat([length, body]);
}

// Resolves with the microseconds from each request's write to its answer.
function agentStream(desktop) {
  return new Promise(function (resolve, reject) {
    var agent = childProcess.spawn(path.join(lib.buildDir, 'velmora-agent'), ['chrome-extension://bench/'], {
      env: desktop.env, stdio: ['pipe', 'pipe', 'inherit']
    });
    var times = [];
    var received = Buffer.alloc(0);
    var sentAt = 0n;
    var sent = 0;
    var next = function () {
      if (sent === count) return agent.stdin.end();
      sent++;
      sentAt = process.hrtime.bigint();
      agent.stdin.write(frame(Object.assign({ id: sent }, request)));
    };
    agent.stdout.on('data', function (chunk) {
      received = Buffer.concat([received, chunk]);
      while (received.length >= 4 && received.length >= 4 + received.readUInt32LE(0)) {
        var size = received.readUInt32LE(0);
        var answer = JSON.parse(received.slice(4, 4 + size).toString('utf8'));
        received = received.slice(4 + size);
        if (!answer.ok) return reject(new Error('agent: ' + JSON.stringify(answer)));
        times.push(Number(process.hrtime.bigint() - sentAt) / 1000);
        next();
      }
    });
    agent.on('close', function (code) {
      if (code !== 0) return reject(new Error('agent exited ' + code));
      resolve(times.slice(warmUp));
    });
    next();
  });
}

// The floor of any answer over one stream: the same frames echoed by cat, which does
// nothing else; resolves with the microseconds from each write to its echo.
function echoStream() {
  return new Promise(function (resolve) {
    var echo = childProcess.spawn('cat', [], { stdio: ['pipe', 'pipe', 'inherit'] });
    var message = frame(Object.assign({ id: 1 }, request));
    var times = [];
    var sentAt = 0n;
    var received = 0;
    var next = function () {
      if (times.length === count) return echo.stdin.end();
      sentAt = process.hrtime.bigint();
      echo.stdin.write(message);
    };
    echo.stdout.on('data', function (chunk) {
      received += chunk.length;
      if (received < message.length) return;
      received -= message.length;
      times.push(Number(process.hrtime.bigint() - sentAt) / 1000);
      next();
    });
    echo.on('close', function () { resolve(times.slice(warmUp)); });
    next();
  });
}

function direct(desktop, extra) {
  var out = lib.runSync(path.join(lib.buildDir, 'bench', 'velmora-bench-agent-direct'),
    [String(count), JSON.stringify(request)].concat(extra || []), desktop.env);
  return out.trim().split(' ').map(Number).slice(warmUp);
}

// The agent against the least a hand-off can be, with what of the difference the stream
// itself takes; its goal is what the agent may add.
function bareLinkRow(statistic, agent, bare, echo, mostAddedUs, where) {
  return lib.row({
    item: 12, name: 'Agent: download request to answer, ' + statistic + ', against a bare link hand-off' + where,
    figure: agent, unit: 'us', reference: bare, referenceName: 'the url alone as a link',
    goal: 'adds <= ' + mostAddedUs + ' us', met: agent - bare <= mostAddedUs,
    runs: (count - warmUp) + ' requests on one stream',
    note: 'adds ' + (agent - bare).toFixed(0) + ' us, of which the stream itself ' + echo.toFixed(0) +
      ' us (the frame echoed by cat)'
  });
}

// The rows of one host in `runtime` (lib.runtimes()).
function runIn(runtime) {
  var desktop = lib.makeDesktop();
  var host = lib.startHost(desktop, ['module'], [], runtime.file);
  return host.ready.then(function () {
    return agentStream(desktop);
  }).then(function (viaAgent) {
    return echoStream().then(function (echoed) { return { viaAgent: viaAgent, echoed: echoed }; });
  }).then(function (streams) {
    var viaAgent = streams.viaAgent;
    var echo50 = percentile(streams.echoed, 0.5);
    var echo99 = percentile(streams.echoed, 0.99);
    var straight = direct(desktop);
    var bare = direct(desktop, ['--bare-link']);
    var bare50 = percentile(bare, 0.5);
    var bare99 = percentile(bare, 0.99);
    var agent50 = percentile(viaAgent, 0.5);
    var agent99 = percentile(viaAgent, 0.99);
    var direct50 = percentile(straight, 0.5);
    var direct99 = percentile(straight, 0.99);
    var runs = (count - warmUp) + ' requests on one stream';
    return host.stop().then(function () {
      return [
        lib.row({
          item: 12, name: 'Agent: download request to answer over one stream, median' + runtime.where,
          figure: agent50, unit: 'us', reference: direct50, referenceName: 'the hand-off alone',
          runs: runs, note: 'adds ' + (agent50 - direct50).toFixed(0) + ' us'
        }),
        lib.row({
          item: 12, name: 'Agent: download request to answer over one stream, 99th percentile' + runtime.where,
          figure: agent99, unit: 'us', reference: direct99, referenceName: 'the hand-off alone',
          goal: 'adds < 1 ms', met: agent99 - direct99 < 1000,
          runs: runs, note: 'adds ' + (agent99 - direct99).toFixed(0) + ' us'
        }),
        bareLinkRow('median', agent50, bare50, echo50, 100, runtime.where),
        bareLinkRow('99th percentile', agent99, bare99, echo99, 300, runtime.where)
      ];
    });
  });
}

function run() {
  return lib.inEachRuntime(runIn);
}

module.exports = { run: run };
