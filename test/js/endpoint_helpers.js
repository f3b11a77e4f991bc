'use strict';
// Speaking the endpoint's wire format straight from a test, watching what the window does
// with a connection, and running hosts under another user.
var childProcess = require('child_process');
var fs = require('fs');
var net = require('net');
var path = require('path');

// ./helpers sets up the test runner when it loads, so the senders that use the wire format
// load it only when they need it, which they never do.
function helpers() {
  return require('./helpers');
}

var protocol = require('./protocol');
var wmCopyData = protocol.wmCopyData;
var rightClickMessage = protocol.rightClickMessage;
var kind = protocol.kind;

function endpointPath(folder) {
  return path.join(folder, protocol.className, protocol.title);
}

// A request: the six header words, then the data. `options` may set the header's flags
// and cbData to anything, to make malformed ones.
function request(message, wParam, lParam, data, options) {
  var o = options || {};
  var head = Buffer.alloc(24);
  var flags = o.flags !== undefined ? o.flags : (data ? 1 : 0);
  var size = o.cbData !== undefined ? o.cbData : (data ? data.length : 0);
  [message, wParam, lParam, o.dwData || 0, flags, size].forEach(function (word, i) {
    head.writeUInt32LE(word >>> 0, 4 * i);
  });
  return data ? Buffer.concat([head, data]) : head;
}

function utf16(text) {
  return Buffer.from(text + '\u0000', 'utf16le');
}

function copyData(copyKind, data, options) {
  return request(wmCopyData, copyKind, 0, data, options);
}

// An ANSI task list: the header (four opaque words, skipOriginTest, taskCount), then per
// task its entry count and KEY/value text fields, each a length word and the bytes.
function taskListA(tasks) {
  var parts = [];
  var word = function (value) {
    var b = Buffer.alloc(4);
    b.writeUInt32LE(value >>> 0, 0);
    parts.push(b);
  };
  var text = function (value) {
    var b = Buffer.from(value, 'latin1');
    word(b.length);
    parts.push(b);
  };
  [0, 0, 0, 0, 0, tasks.length].forEach(word);
  tasks.forEach(function (task) {
    var keys = Object.keys(task);
    word(keys.length);
    keys.forEach(function (key) { text(key); text(task[key]); });
  });
  return Buffer.concat(parts);
}

// A delivered task object: every key the window delivers, empty or 0 unless given.
function taskObject(fields) {
  var base = { url: '', cookie: '', referer: '', fileName: '', browser: '', statClick: '',
    specialType: 0 };
  Object.keys(fields || {}).forEach(function (key) { base[key] = fields[key]; });
  return base;
}

// The load's hand-off number `index` of sender `sender`: the request, and what a delivery of
// it must look like. Every delivery names its hand-off in the url (and the cookie), so a
// delivered array can be traced to exactly one hand-off. Task lists are written to
// `listFile` just before they are sent; the window has read it when the reply comes.
var loadKinds = ['link', 'textTask', 'taskList', 'commandLine', 'rightClick'];
var listTasks = 3;

function loadHandOff(sender, index, listFile) {
  var id = 's' + sender + '-' + index;
  var url = 'http://load.test/' + id;
  var which = loadKinds[(sender + index) % loadKinds.length];
  var pair = sender * 100000 + index;
  switch (which) {
    case 'link':
      return { kind: which, id: id, request: copyData(kind.link, utf16(url)),
        tasks: [taskObject({ url: url, browser: 'ShellOpen', statClick: 'otherup' })] };
    case 'textTask': {
      var lines = 'url: load.test/' + id + '\r\ncookie: id=' + id + '\r\n';
      var carrier = Buffer.from(lines, 'latin1').toString('base64');
      return { kind: which, id: id, request: copyData(kind.textTask, utf16(carrier)),
        tasks: [taskObject({ url: url, cookie: 'id=' + id, statClick: 'wfp' })] };
    }
    case 'taskList': {
      var list = [];
      var expected = [];
      for (var k = 0; k < listTasks; k++) {
        list.push({ URL: url + '#' + k, COOKIE: 'id=' + id, FILENAME: 'part-' + k,
          STATCLICK: 'load' });
        expected.push(taskObject({ url: url + '#' + k, cookie: 'id=' + id,
          fileName: 'part-' + k, statClick: 'load', specialType: 5 }));
      }
      return { kind: which, id: id, list: taskListA(list),
        request: copyData(kind.taskListFile, utf16(listFile)), tasks: expected };
    }
    case 'commandLine':
      return { kind: which, id: id, request: copyData(kind.commandLine, utf16('load ' + id)),
        commandLine: 'load ' + id };
    default:
      // The pair's two halves tell whether they came from one message.
      return { kind: which, id: id, request: request(rightClickMessage, pair, pair + 1000000000, null),
        wParam: pair, lParam: pair + 1000000000 };
  }
}

// The address of a socket at `socketPath`, as the window and its senders make it: a socket
// address holds 107 bytes of path, so a longer one is reached through its folder, opened
// here, as /proc/self/fd/N/NAME. release() closes the folder once the bind or connect is
// done. Throws when the folder cannot be opened.
var longestSocketPath = 107;
function socketAddress(socketPath) {
  if (Buffer.byteLength(socketPath) <= longestSocketPath) {
    return { path: socketPath, release: function () {} };
  }
  var folder = fs.openSync(path.dirname(socketPath), fs.constants.O_RDONLY |
    fs.constants.O_DIRECTORY | fs.constants.O_NOFOLLOW);
  return {
    path: '/proc/self/fd/' + folder + '/' + path.basename(socketPath),
    release: function () {
      if (folder === undefined) return;
      fs.closeSync(folder);
      folder = undefined;
    }
  };
}

// A connection to the endpoint at `socketPath`, made as the window's senders make it.
function connect(socketPath, onConnect) {
  var address;
  try {
    address = socketAddress(socketPath);
  } catch (error) {
    // As a connect that fails: the socket reports it, once its caller listens.
    var socket = new net.Socket();
    process.nextTick(function () { socket.destroy(error); });
    return socket;
  }
  var connection = net.connect({ path: address.path }, onConnect);
  connection.once('connect', address.release);
  connection.once('close', address.release);
  return connection;
}

// Whether a connect failed because no window is there: no socket, or a stale one. Any
// other failure is the test's own, and ends it with the path that could not be reached.
function noEndpoint(error) {
  return error.code === 'ENOENT' || error.code === 'ECONNREFUSED';
}

function connectFailure(socketPath, error) {
  var failure = new Error('cannot connect to ' + socketPath + ' (' + Buffer.byteLength(socketPath) +
    ' bytes): ' + error.message);
  failure.code = error.code;
  return failure;
}

// Opens a connection and records what the window does with it: the bytes it answers and
// when it closes the connection.
function openWatched(socketPath) {
  return new Promise(function (resolve, reject) {
    var watch = { socket: null, received: Buffer.alloc(0), connectedAt: 0, closedAt: 0,
      error: null };
    var socket = connect(socketPath);
    watch.socket = socket;
    watch.closed = new Promise(function (closed) {
      socket.on('close', function () {
        watch.closedAt = Date.now();
        closed(watch);
      });
    });
    socket.on('data', function (chunk) { watch.received = Buffer.concat([watch.received, chunk]); });
    socket.on('error', function (error) {
      watch.error = error;
      if (!watch.connectedAt) reject(connectFailure(socketPath, error));
    });
    socket.on('connect', function () {
      watch.connectedAt = Date.now();
      resolve(watch);
    });
  });
}

// One request on a connection of its own, as velmora-send makes it: status 0 when answered,
// 2 when there is no window to connect to, 3 when the connection was closed unanswered or
// no answer came in time. A connect that fails for another reason fails the request.
function sendRequest(socketPath, bytes, timeoutMs) {
  var started = Date.now();
  return new Promise(function (resolve, reject) {
    var received = Buffer.alloc(0);
    var connected = false;
    var done = false;
    var finish = function (status) {
      if (done) return;
      done = true;
      clearTimeout(timer);
      socket.destroy();
      resolve({ status: status, reply: received, ms: Date.now() - started });
    };
    var socket = connect(socketPath, function () {
      connected = true;
      socket.write(bytes);
    });
    var timer = setTimeout(function () { finish(3); }, timeoutMs || 20000);
    socket.on('data', function (chunk) {
      received = Buffer.concat([received, chunk]);
      if (received.length >= 4) finish(0);
    });
    socket.on('error', function (error) {
      if (connected || noEndpoint(error)) return finish(connected ? 3 : 2);
      done = true;
      clearTimeout(timer);
      reject(connectFailure(socketPath, error));
    });
    socket.on('close', function () { finish(connected ? 3 : 2); });
  });
}

// velmora-send with when it began and was answered, for the well-behaved sender beside a
// fault.
function timedSend(desktop, args) {
  var started = Date.now();
  return helpers().send(desktop, args).then(function (result) {
    result.startedAt = started;
    result.answeredAt = Date.now();
    result.ms = result.answeredAt - started;
    return result;
  });
}

function procStatus(pid, field) {
  var text = fs.readFileSync('/proc/' + pid + '/status', 'utf8');
  var match = new RegExp('^' + field + ':\\s+(\\d+) kB', 'm').exec(text);
  return match ? Number(match[1]) : 0;
}

function openDescriptors(pid) {
  return fs.readdirSync('/proc/' + pid + '/fd').length;
}

// Starts a host through a command that ends by running the runtime (setpriv, sh), with the
// same events, waiters and exit record as the hosts of ./helpers, so its waitForEvent and
// stopHost work on it. setpriv and `exec` keep the runtime's process id the child's.
function spawnHost(env, command, args) {
  var child = childProcess.spawn(command, args, { env: env, stdio: ['ignore', 'pipe', 'pipe'] });
  var host = { child: child, events: [], stderr: '', waiters: [], exited: null };
  var wake = function () {
    var waiters = host.waiters;
    host.waiters = [];
    waiters.forEach(function (waiter) { waiter(); });
  };
  var pending = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', function (chunk) {
    pending += chunk;
    var lines = pending.split('\n');
    pending = lines.pop();
    lines.forEach(function (line) {
      if (line) host.events.push(JSON.parse(line));
    });
    wake();
  });
  child.stderr.on('data', function (chunk) { host.stderr += chunk; });
  // 'close' comes after the last of the output, which 'exit' may overtake.
  host.exitPromise = new Promise(function (resolve) {
    child.on('close', function (code, signal) {
      host.exited = { code: code, signal: signal };
      wake();
      resolve(host.exited);
    });
  });
  helpers().trackHost(host);
  return host;
}

// The arguments that run a command as `uid` (and the same group id) without other groups.
function asUser(uid, command) {
  return ['--reuid=' + uid, '--regid=' + uid, '--clear-groups'].concat(command);
}

// Why the tests cannot run processes as `uid`, or null when they can: they must run as
// root, setpriv must exist, and the runtime and the repository must be usable by that user.
var asUserProblems = {};
function cannotRunAs(uid) {
  if (asUserProblems[uid] !== undefined) return asUserProblems[uid];
  var problem = null;
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) {
    problem = 'the tests do not run as root';
  } else {
    var probe = childProcess.spawnSync('setpriv', asUser(uid, [process.execPath, '-e',
      'require(process.argv[1])', helpers().root]), { encoding: 'utf8', timeout: 30000 });
    if (probe.error) {
      problem = 'setpriv cannot be run (' + probe.error.code + ')';
    } else if (probe.status !== 0) {
      problem = 'user ' + uid + ' cannot run ' + process.execPath + ' on ' + helpers().root + ': ' +
        String(probe.stderr).split('\n')[0];
    }
  }
  asUserProblems[uid] = problem;
  return problem;
}

module.exports = {
  className: protocol.className,
  wmCopyData: wmCopyData,
  rightClickMessage: rightClickMessage,
  maxRequestData: protocol.maxRequestData,
  maxLinkUnits: protocol.maxLinkUnits,
  maxCommandLineUnits: protocol.maxCommandLineUnits,
  kind: kind,
  endpointPath: endpointPath,
  socketAddress: socketAddress,
  connect: connect,
  noEndpoint: noEndpoint,
  connectFailure: connectFailure,
  request: request,
  copyData: copyData,
  utf16: utf16,
  taskListA: taskListA,
  taskObject: taskObject,
  loadHandOff: loadHandOff,
  openWatched: openWatched,
  sendRequest: sendRequest,
  timedSend: timedSend,
  procStatus: procStatus,
  openDescriptors: openDescriptors,
  waitUntil: function (check, what, timeoutMs) { return helpers().waitUntil(check, what, timeoutMs); },
  spawnHost: spawnHost,
  asUser: asUser,
  cannotRunAs: cannotRunAs,
  // Loaded when used: the fixtures that speak the wire format need no target.
  copyEnv: function (changes) { return require('./platforms').copyEnv(changes); }
};
