'use strict';
// Bursts of hand-offs from senders that wait for each answer, as every real sender does:
// each link and each command line reaches the script once, in its sender's order, also
// while the script is busy. Past the bound on what waits for a script that takes nothing,
// the newcomer is refused and its sender told so; nothing that was taken is dropped.
var assert = require('assert');
var fs = require('fs');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');
var e = require('./endpoint_helpers');

var target = h.target;
var scripted = path.join(__dirname, 'fixtures', 'scripted_host.js');

// Messages one sender hands over back to back in one run, each after the answer to the one
// before. A Windows command line holds at most 32,767 characters, so there a sender's
// messages go in runs of a few hundred, one run after another.
var messagesPerRun = target.windowsPath ? 300 : 1000;

// One data block file per message: the UTF-16 text, or null for a message without data.
function blockFiles(desktop, name, texts) {
  var folder = path.join(desktop.folder || h.scratchFolder('velmora-blocks-'), name);
  fs.mkdirSync(folder);
  return texts.map(function (text, i) {
    if (text === null) return null;
    var file = path.join(folder, i + '.b');
    fs.writeFileSync(file, Buffer.from(text, 'utf16le'));
    return h.targetPath(file);
  });
}

// Hands the blocks over as WM_COPYDATA of `kind`, in order.
function sendBlocks(desktop, kind, files) {
  var runs = [];
  for (var at = 0; at < files.length; at += messagesPerRun) {
    runs.push(files.slice(at, at + messagesPerRun));
  }
  return runs.reduce(function (done, run) {
    return done.then(function () {
      var args = ['copydata-file'];
      run.forEach(function (file) { args.push(String(kind), file === null ? '--no-data' : file); });
      return h.sendOk(desktop, args);
    });
  }, Promise.resolve());
}

function links(sender, count) {
  var out = [];
  for (var i = 0; i < count; i++) out.push('http://burst/' + sender + '/' + i);
  return out;
}

// The urls delivered, each delivery holding exactly one.
function deliveredLinks(host) {
  return h.eventsOf(host, 'newTasks').map(function (event) {
    assert.strictEqual(event.tasks.length, 1, 'a delivery of ' + event.tasks.length + ' tasks');
    return event.tasks[0].url;
  });
}

test('1,000 links from one sender back to back: each reaches the script once, in order', function () {
  var desktop = h.makeDesktop();
  var sent = links(0, 1000);
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return sendBlocks(desktop, 1, blockFiles(desktop, 'links', sent));
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    assert.deepStrictEqual(deliveredLinks(host), sent);
    return h.stopHost(host);
  });
});

test('8 senders of 1,000 links each at once: every link once, in each sender\'s order', function () {
  var desktop = h.makeDesktop();
  var senders = [0, 1, 2, 3, 4, 5, 6, 7];
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return Promise.all(senders.map(function (sender) {
      return sendBlocks(desktop, 1, blockFiles(desktop, 'links-' + sender, links(sender, 1000)));
    }));
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    var delivered = deliveredLinks(host);
    assert.strictEqual(delivered.length, 8000);
    senders.forEach(function (sender) {
      var prefix = 'http://burst/' + sender + '/';
      assert.deepStrictEqual(delivered.filter(function (url) { return url.indexOf(prefix) === 0; }),
        links(sender, 1000), 'sender ' + sender);
    });
    return h.stopHost(host);
  });
});

test('1,000 command lines: each is one call, in order, one without data the last again', function () {
  var desktop = h.makeDesktop();
  var texts = [];
  var expected = [];
  for (var i = 0; i < 1000; i++) {
    var text = i % 10 === 9 ? null : 'open ' + i;
    texts.push(text);
    expected.push(text === null ? expected[expected.length - 1] : text);
  }
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return sendBlocks(desktop, 8, blockFiles(desktop, 'command-lines', texts));
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    var delivered = h.eventsOf(host, 'commandLine').map(function (event) {
      return event.commandLine;
    }).filter(function (line) { return !/^settle-/.test(line); });
    assert.deepStrictEqual(delivered, expected);
    return h.stopHost(host);
  });
});

// A list file of `count` tasks whose urls carry the list's number and the task's index.
function listFile(folder, n, count) {
  var tasks = [];
  for (var i = 0; i < count; i++) tasks.push({ URL: 'http://bound/' + n + '/' + i });
  var file = path.join(folder, n + '.lst');
  fs.writeFileSync(file, e.taskListA(tasks));
  return h.targetPath(file);
}

function listsFolder(desktop) {
  var folder = path.join(desktop.folder || h.scratchFolder('velmora-lists-'), 'lists');
  fs.mkdirSync(folder);
  return folder;
}

// The callback is set but its script is busy: a list of 100,000 tasks and a link sent
// meanwhile both arrive, whole and in order.
test('a busy script loses nothing: a long list and a link sent meanwhile both arrive', function () {
  var desktop = h.makeDesktop();
  var list = listFile(listsFolder(desktop), 0, 100000);
  var host;
  return h.startHostWithWindow(desktop, scripted, ['--no-new-task-callback']).then(function (started) {
    host = started;
    return h.sendOk(desktop, ['command-line', 'ctl:summary-callback']);
  }).then(function () {
    return h.sendWhileBusy(desktop, host, [['list-file', list], ['link', 'http://after-the-list/']]);
  }).then(function () {
    assert.deepStrictEqual(h.eventsOf(host, 'newTaskSummary').map(function (event) {
      return [event.count, event.first, event.last];
    }), [[100000, 'http://bound/0/0', 'http://bound/0/99999'],
      [1, 'http://after-the-list/', 'http://after-the-list/']]);
    return h.stopHost(host);
  });
});

// Lists of 100,000 tasks wait for a callback until the bound on waiting tasks: the next is
// refused (exit 4, after its short wait for room), and every list that was taken arrives
// whole once the callback is set. Nothing that was taken is dropped.
test('past the bound on what waits the newcomer is refused; everything taken arrives', function () {
  var desktop = h.makeDesktop();
  var folder = listsFolder(desktop);
  var bound = target.waitingTaskBound;
  var taken = bound / 100000;
  var lists = [];
  for (var n = 0; n <= taken; n++) lists.push(listFile(folder, n, 100000));
  var host;
  return h.startHostWithWindow(desktop, scripted, ['--no-new-task-callback']).then(function (started) {
    host = started;
    return lists.reduce(function (done, file, n) {
      return done.then(function () {
        return h.send(desktop, ['list-file', file]).then(function (result) {
          assert.strictEqual(result.status, n < taken ? 0 : 4, 'list ' + n + ': ' + result.stderr);
          if (n === taken) assert.ok(/refused the hand-off/.test(result.stderr), result.stderr);
        });
      });
    }, Promise.resolve());
  }).then(function () {
    return h.sendOk(desktop, ['command-line', 'ctl:summary-callback']);
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    var expected = [];
    for (var n = 0; n < taken; n++) {
      expected.push([100000, 'http://bound/' + n + '/0', 'http://bound/' + n + '/99999']);
    }
    assert.deepStrictEqual(h.eventsOf(host, 'newTaskSummary').map(function (event) {
      return [event.count, event.first, event.last];
    }), expected);
    return h.stopHost(host);
  });
});

// A host short of descriptors cannot read a list in the registry, a shared section or a
// file, or cannot even take the connection: the sender is told that nothing was taken
// (exit 4), never that it was, and the same hand-off is taken and delivered once the host
// has descriptors again.
test('a host out of descriptors refuses what it cannot read or take, and takes it once it can', function (t) {
  if (target.name !== 'native') return t.skip('the host\'s descriptors are limited with ulimit');
  var desktop = h.makeDesktop();
  desktop.env.VELMORA_REGISTRY_ROOT = path.join(desktop.folder, 'registry');
  var list = path.join(desktop.folder, 'list.json');
  fs.writeFileSync(list, JSON.stringify({ tasks: [[['URL', 'http://short/1']], [['URL', 'http://short/2']]] }));
  var sends = [['tasks', '--via', 'registry', list], ['tasks', '--via', 'shared', list],
    ['tasks', '--via', 'file', list], ['command-line', 'short']];
  var freeFile = path.join(desktop.folder, 'free');
  desktop.env.VELMORA_TEST_FREE_FILE = freeFile;
  var limit = 64;
  var host = e.spawnHost(desktop.env, 'sh', ['-c', 'ulimit -n ' + limit + ' && exec "$0" "$@"',
    process.execPath, scripted]);
  var each = function (run, which) {
    var results = [];
    return (which || sends).reduce(function (done, args) {
      return done.then(function () { return run(args); }).then(function (r) { results.push(r); });
    }, Promise.resolve()).then(function () { return results; });
  };
  var freed = function () {
    var from = host.events.length;
    host.child.kill('SIGUSR2');
    return h.waitForEvent(host, function (ev) { return ev.action === 'free-descriptors'; }, from);
  };
  // Taken once the host holds no connection of a sender (one of an earlier send, still
  // open, would be counted as taken and freed later), and then exactly `free` left.
  var connections = function () {
    var folder = '/proc/' + host.child.pid + '/fd';
    var inodes = {};
    fs.readdirSync(folder).forEach(function (fd) {
      try {
        var match = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(path.join(folder, fd)));
        if (match) inodes[match[1]] = true;
      } catch (error) {
        // Closed meanwhile.
      }
    });
    // /proc/net/unix: Num RefCount Protocol Flags Type St Inode Path. A connection the
    // window took has the endpoint's path and is no listener (flag __SO_ACCEPTCON).
    return fs.readFileSync('/proc/net/unix', 'utf8').split('\n').slice(1).filter(function (line) {
      var field = line.trim().split(/\s+/);
      return field.length >= 8 && inodes[field[6]] && field[3] !== '00010000';
    }).length;
  };
  var leaveFree = function (free) {
    var idle = e.waitUntil(function () { return connections() === 0; }, 'the host to hold no connection');
    return idle.then(function () {
      fs.writeFileSync(freeFile, free);
      var from = host.events.length;
      host.child.kill('SIGUSR1');
      return h.waitForEvent(host, function (ev) { return ev.action === 'use-descriptors'; }, from);
    }).then(function () {
      // Numbers past the limit are descriptors the host was started with, which take no room.
      var below = fs.readdirSync('/proc/' + host.child.pid + '/fd').filter(function (fd) {
        return Number(fd) < limit;
      });
      assert.strictEqual(below.length, limit - Number(free), 'descriptors left');
    });
  };
  // With none left the window cannot take a connection; with one it takes the connection
  // (and a command line) but can open no container; with two it can open a file or a
  // section, but of the registry only the key's folder. Each time nothing is taken.
  var rounds = [{ free: '0', refused: sends }, { free: '1', refused: sends.slice(0, 3) },
    { free: '2', refused: sends.slice(0, 1) }];
  return h.waitForWindow(desktop).then(function () {
    return rounds.reduce(function (done, round) {
      var free = round.free;
      var results;
      return done.then(function () {
        return leaveFree(free);
      }).then(function () {
        return each(function (args) { return h.send(desktop, args); }, round.refused);
      }).then(function (got) {
        results = got;
        return freed();
      }).then(function () {
        results.forEach(function (result, i) {
          assert.strictEqual(result.status, 4, round.refused[i].join(' ') + ' with ' + free + ' free: exit ' +
            result.status + ' ' + result.stderr);
          assert.ok(/nothing was (taken|handed over)/.test(result.stderr), result.stderr);
        });
        assert.deepStrictEqual(h.eventsOf(host, 'newTasks').concat(h.eventsOf(host, 'commandLine')), [],
          'a refused hand-off was delivered');
      });
    }, Promise.resolve());
  }).then(function () {
    return each(function (args) { return h.sendOk(desktop, args); });
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    assert.deepStrictEqual(h.eventsOf(host, 'newTasks').map(function (ev) {
      return ev.tasks.map(function (task) { return task.url; }).join(' ');
    }), ['http://short/1 http://short/2', 'http://short/1 http://short/2', 'http://short/1 http://short/2']);
    assert.deepStrictEqual(h.eventsOf(host, 'commandLine').map(function (ev) { return ev.commandLine; })
      .filter(function (line) { return !/^settle-/.test(line); }), ['short']);
    return h.stopHost(host);
  });
});

// A host whose address space is limited (ulimit -v) refuses what would not fit beside what
// waits, instead of running out of memory: of four lists of 100,000 tasks sent at once to a
// host whose script is busy, each is either taken and then delivered once, or refused (exit
// 4) and never delivered, and the host lives on. The limit leaves the host 600 MB beyond
// what it maps when idle (which differs between runtimes and versions); its threads' heaps
// reserve up to 64 MB each of that as they grow, and the bounds, a quarter of it, take some
// of the lists and refuse the rest.
test('a host of limited address space takes what fits and refuses the rest, and lives', function (t) {
  if (target.name !== 'native') return t.skip('the host\'s address space is limited with ulimit');
  if (/san/.test(process.env.LD_PRELOAD || '')) {
    return t.skip('a sanitizer\'s runtime reserves more address space than the limit leaves');
  }
  var desktop = h.makeDesktop();
  var tasks = [];
  for (var i = 0; i < 100000; i++) {
    tasks.push([['URL', 'http://limited.test/' + i + '/' + 'x'.repeat(60)], ['COOKIE', 'session=abc'],
      ['REFERER', 'http://limited.test/page']]);
  }
  var list = path.join(desktop.folder, 'limited.json');
  fs.writeFileSync(list, JSON.stringify({ tasks: tasks }));
  var idle = e.spawnHost(desktop.env, process.execPath, [scripted]);
  var limit;
  var host;
  var exits;
  return h.waitForWindow(desktop).then(function () {
    limit = e.procStatus(idle.child.pid, 'VmSize') + 600 * 1024;
    return h.stopHost(idle);
  }).then(function () {
    host = e.spawnHost(desktop.env, 'sh', ['-c', 'ulimit -v ' + limit + ' && exec "$0" "$@"',
      process.execPath, scripted]);
    return h.waitForWindow(desktop);
  }).then(function () {
    return h.sendOk(desktop, ['command-line', 'ctl:summary-callback']);
  }).then(function () {
    return h.waitForEvent(host, function (ev) { return ev.action === 'summary-callback'; });
  }).then(function () {
    // The script is busy while the lists arrive, so they wait for it.
    return h.whileHeld(desktop, function () {
      var senders = [];
      for (var n = 0; n < 4; n++) senders.push(h.send(desktop, ['--timeout', '60', 'tasks', '--via', 'shared', list]));
      return Promise.all(senders);
    });
  }).then(function (results) {
    exits = results.map(function (r) { return r.status; });
    exits.forEach(function (status, n) {
      assert.ok(status === 0 || status === 4, 'sender ' + n + ': exit ' + status + ' ' + results[n].stderr +
        (host.exited === null ? '' : '; the host ended (' + JSON.stringify(host.exited) + '): ' + host.stderr));
    });
    return h.settle(desktop, host);
  }).then(function () {
    var taken = exits.filter(function (status) { return status === 0; }).length;
    process.stdout.write('# under ulimit -v ' + limit + ': ' + taken + ' of 4 lists taken, the rest refused\n');
    assert.ok(taken >= 1, 'a list sent while nothing waits was refused');
    assert.ok(taken < 4, 'all four lists were taken: the bounds did not keep to the limit');
    var delivered = h.eventsOf(host, 'newTaskSummary');
    assert.strictEqual(delivered.length, taken, 'delivered ' + delivered.length + ' of ' + taken + ' taken');
    delivered.forEach(function (d) { assert.strictEqual(d.count, 100000); });
    assert.strictEqual(host.exited, null, 'the host ended: ' + host.stderr);
    return h.stopHost(host);
  });
});
