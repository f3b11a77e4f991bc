'use strict';
// Starting hosts and senders for the end-to-end tests, on the target that platforms.js
// selects. Where the target allows it every test gets its own endpoint folder, so hosts of
// different tests never meet; where all hosts share one desktop, each test starts on a
// desktop that no earlier test's host is left on.
var childProcess = require('child_process');
var fs = require('fs');
var os = require('os');
var path = require('path');
var platforms = require('./platforms');

var target = platforms.current;
var root = path.join(__dirname, '..', '..');
var buildDir = target.buildDir;
var senderPath = target.senderFile();
var agentPath = path.join(buildDir, target.name === 'win32' ? 'velmora-agent.exe' : 'velmora-agent');
var runtimePath = target.runtimeFile();
var hostScript = path.join(root, 'examples', 'host.js');

// A file's path as the target's programs take it: a Windows one when they run under Wine.
function targetPath(file) {
  return target.windowsPath ? target.windowsPath(file) : file;
}

// Hosts of this process that have not ended yet.
var liveHosts = [];

function delay(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
}

// Folders the tests of this process made; removed when it exits.
var scratchFolders = [];

function removeTree(target) {
  var info;
  try {
    info = fs.lstatSync(target);
  } catch (e) {
    return;
  }
  if (info.isDirectory()) {
    fs.readdirSync(target).forEach(function (name) { removeTree(path.join(target, name)); });
    fs.rmdirSync(target);
  } else {
    fs.unlinkSync(target);
  }
}

// A new private folder under the temporary folder, removed when this process exits.
function scratchFolder(prefix) {
  var folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.chmodSync(folder, 448);
  scratchFolders.push(folder);
  return folder;
}

process.on('exit', function () {
  scratchFolders.forEach(function (folder) {
    try {
      removeTree(folder);
    } catch (e) {
      // A folder another test made unreadable stays behind.
    }
  });
});

// An endpoint folder of our own: private, as the window requires.
function makeDesktop() {
  if (!target.ownDesktops) return sharedDesktop();
  var folder = scratchFolder('velmora-desk-');
  var env = target.baseEnv();
  env.XDG_RUNTIME_DIR = folder;
  return { folder: folder, env: env };
}

function sleepSync(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

// The one desktop, once no host of an earlier test is on it. A window that some other
// process owns would answer in place of this test's host, so it stops the test.
function sharedDesktop() {
  var desktop = { folder: null, env: target.baseEnv() };
  liveHosts.forEach(function (host) { host.child.kill('SIGKILL'); });
  var limit = Date.now() + 15000;
  for (;;) {
    var probe = sendSync(desktop, ['--timeout', '5', 'message', '0', '0', '0']);
    if (probe.status === 2) return desktop;
    if (Date.now() > limit) {
      throw new Error('a background window of another process is on the desktop (' +
        (liveHosts.length ? 'a host of an earlier test' : 'not started by these tests') + ')');
    }
    sleepSync(50);
  }
}

function sendSync(desktop, args, options) {
  var command = target.senderCommand(args, desktop.env);
  var result = childProcess.spawnSync(command.file, command.args, {
    env: command.env, encoding: 'utf8', timeout: 60000, input: options && options.input
  });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

function send(desktop, args) {
  return new Promise(function (resolve) {
    var command = target.senderCommand(args, desktop.env);
    var child = childProcess.spawn(command.file, command.args, { env: command.env });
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
function startHost(desktop, script, args, runtime) {
  var host = {
    child: null, events: [], stderr: '', waiters: [], exited: null
  };
  var pending = '';
  var rawStderr = '';
  var onOutput = function (stream, text) {
    if (stream === 'stderr') {
      // All but examples/host.js's notice that it listens: anything else is a fault.
      rawStderr += text;
      host.stderr = rawStderr.replace(/^host\.js: listening [^\n]*\n/m, '');
      return;
    }
    pending += text;
    var lines = pending.split('\n');
    pending = lines.pop();
    lines.forEach(function (line) {
      if (!line) return;
      host.events.push(JSON.parse(line));
      wake(host);
    });
  };
  var resolveExit = null;
  host.exitPromise = new Promise(function (resolve) { resolveExit = resolve; });
  var onExit = function (code, signal) {
    host.exited = { code: code, signal: signal };
    liveHosts.splice(liveHosts.indexOf(host), 1);
    wake(host);
    resolveExit(host.exited);
  };
  host.child = target.startScript(runtime || runtimePath, script || hostScript, args || [],
    desktop.env, onOutput, onExit);
  liveHosts.push(host);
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

// Waits until `check` holds, polling. The limit (60 s unless given) is a bound on a hang.
function waitUntil(check, what, timeoutMs) {
  var limit = Date.now() + (timeoutMs || 60000);
  var attempt = function () {
    if (check()) return Promise.resolve();
    if (Date.now() > limit) return Promise.reject(new Error('timed out waiting for ' + what));
    return delay(20).then(attempt);
  };
  return attempt();
}

// Runs `run` while the host's runtime thread is held busy (the scripted host's `hold`), so
// that everything it sends waits for one delivery; the hold ends when `run` has ended.
var holdCount = 0;
function whileHeld(desktop, run) {
  var mark = path.join(scratchFolder('velmora-hold-'), 'hold-' + (++holdCount));
  var release = function () { fs.writeFileSync(mark + '.release', ''); };
  return sendOk(desktop, ['command-line', 'ctl:hold:' + targetPath(mark)]).then(function () {
    return waitUntil(function () { return fs.existsSync(mark + '.held'); }, 'the host to begin its hold');
  }).then(run).then(function (result) {
    release();
    return result;
  }, function (error) {
    release();
    throw error;
  });
}

// Sends each hand-off in turn while the host's runtime thread is held busy, so that they
// are all handled before one delivery runs; then waits until all are delivered.
function sendWhileBusy(desktop, host, sends) {
  return whileHeld(desktop, function () {
    return sends.reduce(function (done, args) {
      return done.then(function () { return sendOk(desktop, args); });
    }, Promise.resolve());
  }).then(function () {
    return settle(desktop, host);
  });
}

// Stops a host the way its user would, so that it runs its own shutdown and exits 0.
function stopHost(host) {
  if (!host.exited) host.child.kill(target.stopSignal);
  return host.exitPromise;
}

function eventsOf(host, kind, from) {
  return host.events.slice(from || 0).filter(function (e) { return e.event === kind; });
}

// A host started some other way (through sh or setpriv) is ended with the others.
function trackHost(host) {
  liveHosts.push(host);
  host.exitPromise.then(function () {
    if (liveHosts.indexOf(host) >= 0) liveHosts.splice(liveHosts.indexOf(host), 1);
  });
}

// A test that fails half-way leaves its hosts running, and they would keep this process
// alive: they are ended once the file's tests are done, and at the latest when it exits.
function killLiveHosts() {
  liveHosts.forEach(function (host) { host.child.kill('SIGKILL'); });
}
require('./harness').after(killLiveHosts);
process.on('exit', killLiveHosts);

module.exports = {
  target: target,
  root: root,
  buildDir: buildDir,
  senderPath: senderPath,
  agentPath: agentPath,
  targetPath: targetPath,
  runtimePath: runtimePath,
  hostScript: hostScript,
  delay: delay,
  makeDesktop: makeDesktop,
  scratchFolder: scratchFolder,
  send: send,
  sendOk: sendOk,
  sendSync: sendSync,
  startHost: startHost,
  startHostWithWindow: startHostWithWindow,
  waitForEvent: waitForEvent,
  waitForWindow: waitForWindow,
  settle: settle,
  waitUntil: waitUntil,
  whileHeld: whileHeld,
  sendWhileBusy: sendWhileBusy,
  stopHost: stopHost,
  trackHost: trackHost,
  eventsOf: eventsOf
};
