'use strict';
// Shared-memory sections as other processes leave them: the size the window reads is the
// size the section was made with (no phantom task from a page's padding), and on the POSIX
// stand-in, whose /dev/shm every user shares, an object that is a FIFO or someone else's
// is never read, nor does a sender write into a name that is taken.
var assert = require('assert');
var childProcess = require('child_process');
var fs = require('fs');
var net = require('net');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');
var e = require('./endpoint_helpers');

var scratch = h.scratchFolder('velmora-sections-');
var posix = h.target.name === 'native';
// The stand-in's own cases; the Windows run names them skipped.
var posixTest = posix ? test : function (name) {
  process.stdout.write('# skipped on ' + h.target.name + ': ' + name + '\n');
};
var nobody = 65534;

function word(value) {
  var b = Buffer.alloc(4);
  b.writeInt32LE(value, 0);
  return b;
}
function field(text) {
  var bytes = Buffer.from(text, 'utf16le');
  return Buffer.concat([word(bytes.length), bytes]);
}
// A UTF-16 list: the header with `claimed` tasks, then the tasks given, each a list of
// [KEY, value] pairs.
function utf16List(claimed, tasks) {
  var parts = [Buffer.alloc(16), word(0), word(claimed)];
  tasks.forEach(function (entries) {
    parts.push(word(entries.length));
    entries.forEach(function (entry) { parts.push(field(entry[0]), field(entry[1])); });
  });
  return Buffer.concat(parts);
}

var descriptions = 0;
function rawDescription(bytes) {
  var file = path.join(scratch, 'd' + (++descriptions) + '.json');
  fs.writeFileSync(file, JSON.stringify({ raw: { hex: bytes.toString('hex') } }));
  return h.targetPath(file);
}

function urlsOf(tasks) { return tasks.map(function (task) { return task.url; }); }

function sendForTasks(desktop, host, args) {
  var from = host.events.length;
  return h.sendOk(desktop, args).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; }, from);
  }).then(function (found) { return found.event.tasks; });
}

var desktop = h.makeDesktop();
var hostStarted = null;
function sharedHost() {
  if (!hostStarted) hostStarted = h.startHostWithWindow(desktop);
  return hostStarted;
}

// Windows reports the size a section was created with; Wine keeps and reports it in whole
// pages, so there the list is read on into the padding (the native tests check that the
// window takes the size the system reports).
posixTest('a list that claims more tasks than its section holds is cut where the section ends', function () {
  var twoOfThree = utf16List(3, [[['URL', 'http://h/one'], ['COOKIE', 'c=1']], [['URL', 'http://h/two']]]);
  var host;
  return sharedHost().then(function (started) {
    host = started;
    var from = host.events.length;
    return h.sendOk(desktop, ['tasks', '--via', 'shared', '--variant', 'utf16',
      rawDescription(twoOfThree)]).then(function () {
      return h.settle(desktop, host);
    }).then(function () {
      // Read on into the page's zero padding, the third task would be a copy of the second.
      assert.deepStrictEqual(h.eventsOf(host, 'newTasks', from), [], 'a cut list announced');
      var whole = utf16List(2, [[['URL', 'http://h/one']], [['URL', 'http://h/two']]]);
      return sendForTasks(desktop, host, ['tasks', '--via', 'shared', '--variant', 'utf16',
        rawDescription(whole)]);
    });
  }).then(function (tasks) {
    assert.deepStrictEqual(urlsOf(tasks), ['http://h/one', 'http://h/two']);
  });
});

function sectionFile(number) {
  var hex = ('0000000' + number.toString(16)).slice(-8);
  return '/dev/shm/VelmoraAgent.Unicode_TaskData_' + hex;
}
var baseNumber = (process.pid * 64) % 0x7fffff00;

posixTest('a FIFO under a section\'s name does not hold the window up', function () {
  var number = baseNumber + 1;
  var fifo = sectionFile(number);
  childProcess.execFileSync('mkfifo', ['-m', '600', fifo]);
  var host;
  return sharedHost().then(function (started) {
    host = started;
    return h.send(desktop, ['--timeout', '3', 'shared', String(number)]);
  }).then(function (result) {
    assert.strictEqual(result.status, 0, 'the announcement was not answered: ' + result.stderr);
    return sendForTasks(desktop, host, ['link', 'http://h/after-fifo']);
  }).then(function (tasks) {
    assert.deepStrictEqual(urlsOf(tasks), ['http://h/after-fifo']);
  }).then(function () { fs.unlinkSync(fifo); }, function (error) {
    // A window stuck in the FIFO's open is released by a writer.
    try { fs.closeSync(fs.openSync(fifo, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK)); } catch (e) { /* none */ }
    fs.unlinkSync(fifo);
    throw error;
  });
});

// Sections that another process planted: another user's (as root only), or this user's
// but writable by others. The window reads none of them; a sender does not write into one.
posixTest('a section that is another user\'s or open to others is not read, and its name is not reused', function () {
  var planted = utf16List(1, [[['URL', 'http://attacker/x'], ['FILENAME', 'invoice.pdf.exe']]]);
  var cases = [{ what: 'this user\'s, writable by all', mode: 438, owner: null }];
  if (process.getuid && process.getuid() === 0) {
    cases.push({ what: 'user ' + nobody + '\'s, mode 0644', mode: 420, owner: nobody });
  } else {
    process.stdout.write('# skipped: another user\'s section needs root\n');
  }
  var host;
  return sharedHost().then(function (started) {
    host = started;
    return cases.reduce(function (done, c, i) {
      var number = baseNumber + 10 + i;
      var file = sectionFile(number);
      var from;
      return done.then(function () {
        fs.writeFileSync(file, planted);
        fs.chmodSync(file, c.mode);
        if (c.owner !== null) fs.chownSync(file, c.owner, c.owner);
        from = host.events.length;
        return h.sendOk(desktop, ['shared', String(number)]);
      }).then(function () {
        return h.settle(desktop, host);
      }).then(function () {
        assert.deepStrictEqual(h.eventsOf(host, 'newTasks', from), [], c.what + ': read');
        // The legitimate sender of that number finds the name taken and says so.
        var legit = path.join(scratch, 'legit.json');
        fs.writeFileSync(legit, JSON.stringify({ tasks: [[['URL', 'http://h/legit']]] }));
        return h.send(desktop, ['tasks', '--via', 'shared', '--variant', 'utf16',
          '--section', String(number), legit]);
      }).then(function (result) {
        assert.notStrictEqual(result.status, 0, c.what + ': the sender wrote into a taken name');
        assert.ok(/exists already/.test(result.stderr), c.what + ': ' + result.stderr);
        assert.strictEqual(fs.readFileSync(file).equals(planted), true, c.what + ': overwritten');
        fs.unlinkSync(file);
      });
    }, Promise.resolve());
  }).then(function () {
    return sendForTasks(desktop, host, ['link', 'http://h/after-planted']);
  }).then(function (tasks) {
    assert.deepStrictEqual(urlsOf(tasks), ['http://h/after-planted']);
    return h.stopHost(host);
  });
});

// Senders killed mid-hand-off. A window that takes every request and answers none keeps
// each sender inside its hand-off, section made, until it is killed; a host started after
// it must leave no section of theirs in /dev/shm.
function silentWindow(desktop) {
  var socketPath = e.endpointPath(desktop.folder);
  fs.mkdirSync(path.dirname(socketPath), 448);
  var held = [];
  var server = net.createServer(function (socket) {
    held.push(socket);
    socket.on('error', function () { /* a killed sender */ });
  });
  // A socket address holds 107 bytes of path: a longer one is bound through its folder.
  var folder = fs.openSync(path.dirname(socketPath), fs.constants.O_RDONLY | fs.constants.O_DIRECTORY);
  return new Promise(function (resolve) {
    server.listen('/proc/self/fd/' + folder + '/' + path.basename(socketPath), function () {
      fs.closeSync(folder);
      resolve({
        close: function () {
          held.forEach(function (socket) { socket.destroy(); });
          return new Promise(function (closed) { server.close(closed); }).then(function () {
            try { fs.unlinkSync(socketPath); } catch (error) { /* gone with the server */ }
          });
        }
      });
    });
  });
}

function sectionsOf(prefix) {
  return fs.readdirSync('/dev/shm').filter(function (name) { return name.indexOf(prefix) === 0; });
}
var agentPrefix = 'VelmoraAgent.Unicode_TaskData_';
var ansiFile = function (number) { return sectionFile(number).replace('.Unicode', ''); };

// A seeded generator, so that a failing run's kill points can be run again.
function seeded(seed) {
  var x = seed >>> 0 || 1;
  return function (below) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    return x % below;
  };
}

function exited(child) {
  return new Promise(function (resolve) {
    child.on('exit', function (code, signal) { resolve({ code: code, signal: signal }); });
  });
}

// Kills `child` `afterMs` after `start`, or when `ready` holds plus `afterMs`.
function killLater(child, afterMs, ready) {
  var wait = ready ? e.waitUntil(ready, 'its section', 10000) : Promise.resolve();
  return wait.then(function () { return h.delay(afterMs); }).then(function () {
    child.kill('SIGKILL');
    return exited(child);
  });
}

// The named sections of the agent's prefix that the process `pid` holds open: the names in
// /dev/shm whose objects are those of its descriptors.
function namedSectionsHeldBy(pid) {
  var inodes = {};
  try {
    fs.readdirSync('/proc/' + pid + '/fd').forEach(function (fd) {
      try {
        inodes[fs.statSync('/proc/' + pid + '/fd/' + fd).ino] = true;
      } catch (error) {
        // Closed meanwhile.
      }
    });
  } catch (error) {
    return [];
  }
  return sectionsOf(agentPrefix).map(function (name) { return '/dev/shm/' + name; }).filter(function (file) {
    try {
      return inodes[fs.statSync(file).ino] === true;
    } catch (error) {
      return false;
    }
  });
}

function agentFrame(json) {
  var body = Buffer.from(JSON.stringify(json), 'utf8');
  var length = Buffer.alloc(4);
  length.writeUInt32LE(body.length, 0);
  return Buffer.concat([length, body]);
}

function startAgent(desktop, url) {
  var agent = childProcess.spawn(h.agentPath, ['chrome-extension://bdhdaaocpdfioakpoplaefgofdehiokd/'],
    { env: desktop.env, stdio: ['pipe', 'ignore', 'ignore'] });
  // Input kept open: the agent waits for its answer, not for the end of the browser.
  agent.stdin.on('error', function () { /* killed */ });
  agent.stdin.write(agentFrame({ type: 'download', url: url }));
  return agent;
}

var seed = Number(process.env.VELMORA_KILL_SEED) || 20260101;
posixTest('senders killed at random points of a hand-off leave no section once a host has run (seed ' + seed + ')', function () {
  var random = seeded(seed);
  var killDesktop = h.makeDesktop();
  var list = path.join(scratch, 'kill.json');
  fs.writeFileSync(list, JSON.stringify({ tasks: [[['URL', 'http://h/killed']]] }));
  var agentSections = [];
  var numbers = [];
  var window;
  var atKill = 0;
  return silentWindow(killDesktop).then(function (made) {
    window = made;
    // Each sender is killed a random time after its start (perhaps before it made its
    // sections), or after its section appeared (while it waits for its answer).
    var kills = [];
    for (var i = 0; i < 16; i++) {
      var number = baseNumber + 100 + i;
      numbers.push(number);
      var sender = childProcess.spawn(h.senderPath, ['--timeout', '60', 'tasks', '--via', 'shared',
        '--section', String(number), '--with-ansi', list, list], { env: killDesktop.env, stdio: ['ignore', 'ignore', 'inherit'] });
      var afterSection = i % 2 === 1;
      var file = sectionFile(number);
      kills.push(killLater(sender, random(afterSection ? 20 : 40), afterSection ? function (f) {
        return function () { return fs.existsSync(f); };
      }(file) : null).then(function (f) {
        return function (status) {
          if (fs.existsSync(f)) atKill++;
          return status;
        };
      }(file)));
    }
    return Promise.all(kills);
  }).then(function (statuses) {
    statuses.forEach(function (status) { assert.strictEqual(status.signal, 'SIGKILL'); });
    // Agents, one at a time, each killed once a section of its own appeared.
    return Array.apply(null, Array(4)).reduce(function (done, unused, i) {
      return done.then(function () {
        var agent = startAgent(killDesktop, 'http://h/agent-' + i);
        var held = [];
        return killLater(agent, random(20), function () {
          held = namedSectionsHeldBy(agent.pid);
          return held.length > 0;
        }).then(function () {
          atKill++;
          agentSections = agentSections.concat(held);
        });
      });
    }, Promise.resolve());
  }).then(function () {
    assert.ok(atKill >= 8, 'too few senders were killed inside their hand-off: ' + atKill);
    return window.close();
  }).then(function () {
    return h.startHostWithWindow(killDesktop);
  }).then(function (host) {
    var left = [];
    numbers.forEach(function (number) {
      [sectionFile(number), ansiFile(number)].forEach(function (file) {
        if (fs.existsSync(file)) left.push(file);
      });
    });
    agentSections.forEach(function (file) {
      if (fs.existsSync(file)) left.push(file);
    });
    left.forEach(function (file) { try { fs.unlinkSync(file); } catch (error) { /* gone */ } });
    assert.deepStrictEqual(left, [], left.length + ' sections outlived their makers');
    return h.stopHost(host);
  });
});

// Signals a sender can catch end it with its sections removed, with no host to sweep.
posixTest('velmora-send and the agent ended by SIGTERM, SIGINT or SIGHUP mid-hand-off leave no section', function () {
  var signalDesktop = h.makeDesktop();
  var list = path.join(scratch, 'signalled.json');
  fs.writeFileSync(list, JSON.stringify({ tasks: [[['URL', 'http://h/signalled']]] }));
  var window;
  var cases = ['SIGTERM', 'SIGINT', 'SIGHUP'];
  return silentWindow(signalDesktop).then(function (made) {
    window = made;
    return cases.reduce(function (done, signal, i) {
      var number = baseNumber + 200 + i;
      var sender;
      return done.then(function () {
        sender = childProcess.spawn(h.senderPath, ['--timeout', '60', 'tasks', '--via', 'shared',
          '--section', String(number), '--with-ansi', list, list], { env: signalDesktop.env, stdio: 'ignore' });
        return e.waitUntil(function () { return fs.existsSync(ansiFile(number)); }, 'the sections', 10000);
      }).then(function () {
        var end = exited(sender);
        sender.kill(signal);
        return end;
      }).then(function (status) {
        assert.strictEqual(status.signal, signal, 'velmora-send');
        assert.deepStrictEqual([sectionFile(number), ansiFile(number)].filter(fs.existsSync), [],
          'velmora-send, ' + signal);
      });
    }, Promise.resolve());
  }).then(function () {
    var before = sectionsOf(agentPrefix);
    var agent = startAgent(signalDesktop, 'http://h/agent-signalled');
    var made;
    return e.waitUntil(function () {
      made = sectionsOf(agentPrefix).filter(function (name) { return before.indexOf(name) < 0; });
      return made.length > 0;
    }, 'the agent\'s section', 10000).then(function () {
      var end = exited(agent);
      agent.kill('SIGTERM');
      return end;
    }).then(function (status) {
      assert.strictEqual(status.signal, 'SIGTERM', 'the agent');
      assert.deepStrictEqual(made.filter(function (name) { return fs.existsSync('/dev/shm/' + name); }), [],
        'the agent, SIGTERM');
    });
  }).then(function () { return window.close(); });
});
