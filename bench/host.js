'use strict';
// A bench host, started by run.js with an IPC channel.
//
//   node bench/host.js module        the bridge, loaded through the repository's index.js
//                                    (so VELMORA_MODULE_PATH picks the build)
//   node bench/host.js peer PATH     the JSON peer: a net server on a Unix-domain socket that
//                                    reads one JSON task per line, answers 4 bytes and calls
//                                    the same counting callback with [task]
//
// Messages from run.js: {op: 'reset', latency, verify}, {op: 'report'}, {op: 'memory'}
// (resident and peak memory in bytes, after a full collection when --expose-gc is given;
// the peak is then restarted from the current size where the kernel allows it), and
// {op: 'stop'}. Every answer carries the op it answers.
var fs = require('fs');
var net = require('net');
var path = require('path');
var Counter = require('./counter').Counter;

var counter = new Counter();
var onTasks = function (tasks) { counter.onTasks(tasks); };
var stopHost = function () { process.exit(0); };

function startModule() {
  var bridge = require(path.join(__dirname, '..', 'index.js'));
  bridge.setNewTaskCallback(onTasks);
  bridge.initNodeBKWindow();
  stopHost = function () {
    bridge.uninitNodeBKWindow();
    process.exit(0);
  };
  process.send({ op: 'ready' });
}

function startPeer(socketPath) {
  var reply = Buffer.alloc(4);
  var server = net.createServer(function (socket) {
    var pending = '';
    socket.setEncoding('utf8');
    socket.on('data', function (chunk) {
      pending += chunk;
      var end;
      while ((end = pending.indexOf('\n')) >= 0) {
        var task = JSON.parse(pending.slice(0, end));
        pending = pending.slice(end + 1);
        socket.write(reply);
        onTasks([task]);
      }
    });
    socket.on('error', function () {});
  });
  try { fs.unlinkSync(socketPath); } catch (e) { /* not there */ }
  var address = require('../test/js/endpoint_helpers').socketAddress(socketPath);
  server.listen(address.path, function () {
    address.release();
    process.send({ op: 'ready' });
  });
}

function statusField(status, name) {
  var match = new RegExp('^' + name + ':\\s+(\\d+) kB', 'm').exec(status);
  return match ? Number(match[1]) * 1024 : null;
}

function memory() {
  if (global.gc) {
    global.gc();
    global.gc();
  }
  var status = fs.readFileSync('/proc/self/status', 'utf8');
  var answer = { rss: statusField(status, 'VmRSS'), peak: statusField(status, 'VmHWM') };
  try {
    // 5 restarts the peak (VmHWM) from the current resident size.
    fs.writeFileSync('/proc/self/clear_refs', '5');
    answer.peakRestarted = true;
  } catch (e) {
    answer.peakRestarted = false;
  }
  return answer;
}

process.on('message', function (message) {
  var answer = { op: message.op };
  switch (message.op) {
    case 'reset':
      counter.reset(message);
      break;
    case 'report':
      answer.report = counter.report();
      break;
    case 'memory':
      answer.memory = memory();
      break;
    case 'stop':
      stopHost();
      return;
  }
  process.send(answer);
});
process.on('disconnect', function () { stopHost(); });

if (process.argv[2] === 'module') {
  startModule();
} else if (process.argv[2] === 'peer' && process.argv[3]) {
  startPeer(process.argv[3]);
} else {
  process.stderr.write('usage: node bench/host.js module | peer SOCKET\n');
  process.exit(64);
}
