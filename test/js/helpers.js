'use strict';
// Starting hosts and senders for the end-to-end tests. Every test gets its own endpoint
// folder, so hosts of different tests never meet.
var childProcess = require('child_process');
var fs = require('fs');
var os = require('os');
var path = require('path');

var root = path.join(__dirname, '..', '..');
var buildDir = process.env.VELMORA_BUILD_DIR
  ? path.resolve(root, process.env.VELMORA_BUILD_DIR) : path.join(root, 'build');
var senderPath = process.env.VELMORA_SEND || path.join(buildDir, 'velmora-send');
var hostScript = path.join(root, 'examples', 'host.js');

function delay(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
}

// An endpoint folder of our own: private, as the window requires.
function makeDesktop() {
  var folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-desk-'));
  fs.chmodSync(folder, 448);
  var env = {};
  Object.keys(process.env).forEach(function (key) { env[key] = process.env[key]; });
  env.XDG_RUNTIME_DIR = folder;
  return { folder: folder, env: env };
}

function sendSync(desktop, args, options) {
  var result = childProcess.spawnSync(senderPath, args, {
    env: desktop.env, encoding: 'utf8', timeout: 60000, input: options && options.input
  });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

function send(desktop, args) {
  return new Promise(function (resolve) {
    var child = childProcess.spawn(senderPath, args, { env: desktop.env });
    var stderr = '';
    child.stderr.on('data', function (chunk) { stderr += chunk; });
    child.on('close', function (status) { resolve({ status: status, stderr: stderr }); });
  });
}

// Sends and insists that the window handled it.
function sendOk(desktop, args) {
  return send(desktop, args).then(function (result) {
    if (result.status !== 0) {
      throw new Error('velmora-send ' + args.join(' ') + ' exited ' + result.status + ': ' +
        result.stderr);
    }
    return result;
  });
}

// Starts a host script (examples/host.js unless given) in its own runtime process; its
// stdout is read as JSON lines.
function startHost(desktop, script, args) {
  var child = childProcess.spawn(process.execPath, [script || hostScript].concat(args || []), {
    env: desktop.env, stdio: ['ignore', 'pipe', 'pipe']
  });
  var host = {
    child: child, events: [], stderr: '', waiters: [], exited: null
  };
  var pending = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', function (chunk) {
    pending += chunk;
    var lines = pending.split('\n');
    pending = lines.pop();
    lines.forEach(function (line) {
      if (!line) return;
      host.events.push(JSON.parse(line));
      wake(host);
    });
  });
  child.stderr.on('data', function (chunk) { host.stderr += chunk; });
  host.exitPromise = new Promise(function (resolve) {
    child.on('exit', function (code, signal) {
      host.exited = { code: code, signal: signal };
      wake(host);
      resolve(host.exited);
    });
  });
  return host;
}

function wake(host) {
  var waiters = host.waiters;
  host.waiters = [];
  waiters.forEach(function (waiter) { waiter(); });
}

// Resolves with the first event at or after `from` that matches, or fails after a while.
function waitForEvent(host, predicate, from, timeoutMs) {
  var start = from || 0;
  var limit = Date.now() + (timeoutMs || 15000);
  return new Promise(function (resolve, reject) {
    var look = function () {
      for (var i = start; i < host.events.length; i++) {
        if (predicate(host.events[i])) return resolve({ event: host.events[i], index: i });
      }
      if (host.exited) {
        return reject(new Error('host exited ' + JSON.stringify(host.exited) + ': ' + host.stderr));
      }
      if (Date.now() > limit) {
        return reject(new Error('no such event; saw ' + JSON.stringify(host.events)));
      }
      host.waiters.push(look);
      setTimeout(function () { wake(host); }, 100);
    };
    look();
  });
}

// Waits until the desktop's window answers (a null message changes nothing).
function waitForWindow(desktop, timeoutMs) {
  var limit = Date.now() + (timeoutMs || 15000);
  var attempt = function () {
    return send(desktop, ['--timeout', '5', 'message', '0', '0', '0']).then(function (result) {
      if (result.status === 0) return;
      if (Date.now() > limit) throw new Error('no window: ' + result.stderr);
      return delay(50).then(attempt);
    });
  };
  return attempt();
}

function startHostWithWindow(desktop, script, args) {
  var host = startHost(desktop, script, args);
  return waitForWindow(desktop).then(function () { return host; });
}

// Waits until everything sent before has been delivered or merged. One marker command line
// is not enough: the runtime may run the deliveries that were pending together with it in
// any order. Every delivery pending with the first marker has run before a second one does.
var markerCount = 0;
function settle(desktop, host) {
  var roundTrip = function () {
    var marker = 'settle-' + (++markerCount);
    var from = host.events.length;
    return sendOk(desktop, ['command-line', marker]).then(function () {
      return waitForEvent(host, function (e) {
        return e.event === 'commandLine' && e.commandLine === marker;
      }, from);
    });
  };
  return roundTrip().then(roundTrip);
}

function stopHost(host) {
  if (!host.exited) host.child.kill('SIGTERM');
  return host.exitPromise;
}

function eventsOf(host, kind, from) {
  return host.events.slice(from || 0).filter(function (e) { return e.event === kind; });
}

module.exports = {
  root: root,
  buildDir: buildDir,
  senderPath: senderPath,
  hostScript: hostScript,
  delay: delay,
  makeDesktop: makeDesktop,
  send: send,
  sendOk: sendOk,
  sendSync: sendSync,
  startHost: startHost,
  startHostWithWindow: startHostWithWindow,
  waitForEvent: waitForEvent,
  waitForWindow: waitForWindow,
  settle: settle,
  stopHost: stopHost,
  eventsOf: eventsOf
};
