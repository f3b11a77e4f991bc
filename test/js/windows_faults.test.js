'use strict';
// Hostile hand-offs to the Windows window: garbage WM_COPYDATA of every kind, sections
// smaller than their lists claim, and task-list files cut short. After each, the host must
// still be running, quiet on its error output, and deliver the next hand-off whole.
var assert = require('assert');
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');

var target = h.target;

// The garbage comes from a seeded generator: a failing run names its seed, and
// VELMORA_FAULT_SEED=N runs it again.
var seed = process.env.VELMORA_FAULT_SEED ? Number(process.env.VELMORA_FAULT_SEED)
  : Date.now() % 4294967296;
process.stdout.write('# seed ' + seed + '\n');
var state = seed >>> 0;
function random() {
  state = (state + 0x6D2B79F5) >>> 0;
  var t = Math.imul(state ^ (state >>> 15), 1 | state);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
function randomInt(limit) { return Math.floor(random() * limit); }
function randomBytes(size) {
  var bytes = Buffer.alloc(size);
  for (var i = 0; i < size; i++) bytes[i] = randomInt(256);
  return bytes;
}
function shuffle(items) {
  for (var i = items.length - 1; i > 0; i--) {
    var j = randomInt(i + 1);
    var kept = items[i];
    items[i] = items[j];
    items[j] = kept;
  }
  return items;
}

var scratch = h.scratchFolder('velmora-faults-');
var fileCount = 0;
// Writes bytes into the scratch folder and gives the path the sender takes.
function scratchFile(bytes, extension) {
  var file = path.join(scratch, 'f' + (++fileCount) + (extension || '.bin'));
  fs.writeFileSync(file, bytes);
  return target.windowsPath(file);
}

function utf16(text) { return Buffer.from(text, 'utf16le'); }

// One host for the whole file: what it has been through adds up.
var desktop = h.makeDesktop();
var hostStarted = null;
function sharedHost() {
  if (!hostStarted) hostStarted = h.startHostWithWindow(desktop);
  return hostStarted;
}

function urlsOf(tasks) {
  return tasks.map(function (t) { return t.url; });
}

// Sends and resolves with the tasks of the next delivery.
function sendForTasks(host, args) {
  var from = host.events.length;
  return h.sendOk(desktop, args).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; }, from);
  }).then(function (found) {
    return found.event.tasks;
  });
}

// The host is running, has written nothing to its error output, and delivers a link as
// a hand-off of its own, with nothing of the earlier ones mixed in.
var linkCount = 0;
function assertStillServing(host, after) {
  assert.strictEqual(host.exited, null, 'the host exited after ' + after + ': ' + host.stderr);
  assert.doesNotThrow(function () { process.kill(host.child.pid, 0); },
    'no host process after ' + after);
  var link = 'http://h/after-' + (++linkCount);
  return sendForTasks(host, ['link', link]).then(function (tasks) {
    assert.deepStrictEqual(urlsOf(tasks), [link], 'the link after ' + after);
    assert.strictEqual(host.stderr, '', 'error output after ' + after);
  });
}

test('garbage WM_COPYDATA of every kind and size leaves the window serving', function () {
  var payloads = [0, 1, 2, 3, 7, 4095, 4097, 65535, 65536].concat(
    [0, 1, 2, 3].map(function () { return randomInt(65537); })
  ).map(function (size) { return randomBytes(size); });
  // Garbage that gets past the first checks: carrier text that decodes, a text task
  // message with a garbage value, a path to a garbage list, texts without their NUL or
  // with lone surrogates.
  // Without "%", whose malformed escapes would empty the url.
  var printable = randomBytes(3000).map(function (b) { return 32 + (b % 95); }).toString('latin1')
    .replace(/%/g, '+');
  var textTask = 'url: http://h/' + printable + '\r\ncookie: ' + randomBytes(200).toString('latin1') +
    '\r\n';
  payloads.push(
    utf16(randomBytes(3000).toString('base64')),
    utf16(Buffer.from(textTask, 'latin1').toString('base64') + '\u0000'),
    utf16(scratchFile(randomBytes(2000), '.lst') + '\u0000'),
    utf16('http://h/no-terminator'),
    Buffer.concat([utf16('\ud800x\udfff'), Buffer.from([0x00, 0xd8])]));
  var files = payloads.map(function (bytes) { return scratchFile(bytes); });
  // Each kind's messages, in random order, with one message without data among them.
  var messagesOf = function (kind) {
    return shuffle(files.concat(['--no-data'])).reduce(function (args, file) {
      return args.concat([String(kind), file]);
    }, []);
  };
  var unknownKinds = [0, 3, 6, 7, 9, 0x2418, 0x80000000, 0xffffffff];
  var runs = [1, 2, 4, 5, 8].map(function (kind) {
    return { name: 'kind ' + kind, args: messagesOf(kind) };
  });
  // Each refused (exit 4), so one message a send; nothing of them reaches the script.
  shuffle(unknownKinds.slice()).forEach(function (kind) {
    runs.push({ name: 'unknown kind ' + kind, args: [String(kind), shuffle(files.slice())[0]],
      quiet: true, status: 4 });
  });
  return sharedHost().then(function (host) {
    return runs.reduce(function (done, run) {
      var from;
      return done.then(function () {
        from = host.events.length;
        return h.send(desktop, ['copydata-file'].concat(run.args));
      }).then(function (result) {
        assert.strictEqual(result.status, run.status || 0, run.name + ': ' + result.stderr);
        return h.settle(desktop, host);
      }).then(function () {
        if (run.quiet) {
          var seen = host.events.slice(from).filter(function (e) {
            return !/^settle-/.test(e.commandLine);
          });
          assert.deepStrictEqual(seen, [], run.name);
        }
        return assertStillServing(host, run.name);
      });
    }, Promise.resolve());
  });
});

// Task-list bytes, for lists that break the format on purpose.
function word(value) {
  var bytes = Buffer.alloc(4);
  bytes.writeUInt32LE(value >>> 0);
  return bytes;
}
function encodeText(text, variant) {
  return variant === 'ansi' ? Buffer.from(text, 'latin1') : utf16(text);
}
function field(text, variant) {
  var bytes = encodeText(text, variant);
  return Buffer.concat([word(bytes.length), bytes]);
}
function listHeader(taskCount) {
  return Buffer.concat([Buffer.alloc(16), word(0), word(taskCount)]);
}
// A list of `size` bytes with one task: a "COMMENTS" text that fills it, then the key
// given and `tail`, whose end is the list's end.
function filledList(size, key, tail) {
  var before = Buffer.concat([listHeader(1), word(2), field('COMMENTS')]);
  var after = Buffer.concat([field(key), tail]);
  var fill = size - before.length - 4 - after.length;
  assert.ok(fill >= 0 && fill % 2 === 0, 'no room for a UTF-16 filler of ' + fill + ' bytes');
  return Buffer.concat([before, field(new Array(fill / 2 + 1).join('x')), after]);
}

test('a section smaller than its list claims announces nothing and leaves the window serving', function () {
  var page = 4096;
  var rows = [
    ['a text count of 8192 at the end of a small section', 'utf16',
      Buffer.concat([listHeader(1), word(1), field('URL'), word(8192)])],
    ['the same in the ANSI section', 'ansi',
      Buffer.concat([listHeader(1), word(1), field('URL', 'ansi'), word(8192)])],
    // A view of a section is whole pages, so only a claim past the page's end reaches
    // past the view.
    ['a text count of 8192 in the last word of a page', 'utf16', filledList(page, 'URL', word(8192))],
    ['a count cut in two by the end of a page', 'utf16',
      filledList(page, 'URL', word(8192).slice(0, 2))],
    ['a RECVDATA count of 50 MiB in the last word of a page', 'utf16',
      filledList(page, 'RECVDATA', word(52428800))],
    ['a taskCount of 2^31 - 1', 'utf16',
      Buffer.concat([listHeader(0x7fffffff), word(1), field('URL'), field('http://h/x')])],
    ['an entryCount of 2^31 - 1', 'utf16',
      Buffer.concat([listHeader(1), word(0x7fffffff), field('URL'), field('http://h/x')])]
  ];
  return sharedHost().then(function (host) {
    var from = host.events.length;
    return rows.reduce(function (done, row) {
      var raw = { raw: { hex: row[2].toString('hex') } };
      var description = scratchFile(JSON.stringify(raw), '.json');
      return done.then(function () {
        return h.sendOk(desktop, ['tasks', '--via', 'shared', '--variant', row[1], description]);
      });
    }, Promise.resolve()).then(function () {
      return h.settle(desktop, host);
    }).then(function () {
      assert.deepStrictEqual(h.eventsOf(host, 'newTasks', from), [], 'tasks announced');
      // A whole list in a section still arrives.
      var twoTasks = target.windowsPath(path.join(__dirname, 'fixtures', 'two_tasks.json'));
      return sendForTasks(host, ['tasks', '--via', 'shared', twoTasks]);
    }).then(function (tasks) {
      assert.deepStrictEqual(urlsOf(tasks),
        ['http://example.com/files/one.zip', 'http://example.com/files/two.zip'], 'a whole section');
      return assertStillServing(host, 'the short sections');
    });
  });
});

var registryKey = 'HKLM\\SOFTWARE\\Velmora Network\\VelmoraOem\\velmora_backwnd';
var ansiValue = 'VelmoraAgent.TaskList2';

function reg(args) {
  var command = target.windowsCommand('reg', args, desktop.env);
  return childProcess.spawnSync(command.file, command.args, {
    env: command.env, encoding: 'utf8', timeout: 60000, stdio: ['ignore', 'pipe', 'pipe']
  });
}

// The ANSI list that the sender writes for a description: it leaves it in the registry,
// where Wine's reg.exe reads it back. The host delivers it meanwhile; its tasks are the
// ones the whole list must give. The value is removed again whatever happens.
function writtenAnsiList(host, description) {
  return sendForTasks(host, ['tasks', '--via', 'registry', '--variant', 'ansi', description])
    .then(function (tasks) {
      var query = reg(['query', registryKey, '/v', ansiValue]);
      var match = /REG_BINARY\s+([0-9A-Fa-f]+)/.exec(query.stdout || '');
      assert.ok(match, 'reg query: ' + query.status + ' ' + query.stdout + query.stderr);
      return { bytes: Buffer.from(match[1], 'hex'), tasks: tasks };
    }).then(function (list) {
      removeAnsiValue();
      return list;
    }, function (error) {
      removeAnsiValue();
      throw error;
    });
}

function removeAnsiValue() {
  var result = reg(['delete', registryKey, '/v', ansiValue, '/f']);
  assert.strictEqual(result.status, 0, 'reg delete: ' + result.stdout + result.stderr);
}

test('a task-list file cut at every tenth byte announces nothing; the whole file still delivers', function () {
  var description = scratchFile(JSON.stringify({
    headerWords: [1, 2, 3, 4],
    tasks: [
      [['URL', 'http://example.com/files/one.zip'], ['FILENAME', 'one.zip'],
        ['REFERURL', 'http://example.com/downloads'], ['COOKIE', 'session=abc'], ['BROWSER', 'agent.exe']],
      [['URL', 'http://example.com/files/two.zip'], ['TASKOPTION', 2], ['RECVDATA', { bytes: 24 }]],
      [['URL', 'http://example.com/files/three.zip'], ['STATCLICK', 'list'], ['COOKIE', '']]
    ]
  }), '.json');
  var host;
  var list;
  var from;
  return sharedHost().then(function (started) {
    host = started;
    return writtenAnsiList(host, description);
  }).then(function (written) {
    list = written;
    assert.strictEqual(list.tasks.length, 3, 'the list through the registry');
    var cuts = [];
    for (var size = 0; size < list.bytes.length; size += 10) cuts.push(size);
    from = host.events.length;
    return cuts.reduce(function (done, size) {
      var file = scratchFile(list.bytes.slice(0, size), '.lst');
      return done.then(function () { return h.sendOk(desktop, ['list-file', file]); });
    }, Promise.resolve());
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    assert.deepStrictEqual(h.eventsOf(host, 'newTasks', from), [], 'a cut list announced');
    return sendForTasks(host, ['list-file', scratchFile(list.bytes, '.lst')]);
  }).then(function (tasks) {
    assert.deepStrictEqual(tasks, list.tasks, 'the whole file');
    return assertStillServing(host, 'the cut files');
  });
});

// Another process of the desktop tries to rename the window, replace what its procedure
// works on, or make it another window's child: senders still find it, and every hand-off
// after is delivered.
test('another process cannot rename, retarget or hide the window', function () {
  var tamper = path.join(target.buildDir, 'test', 'native', 'window-tamper.exe');
  var actions = ['settext', 'nccreate', 'create', 'userdata-zero', 'userdata-shift', 'parent'];
  return sharedHost().then(function (host) {
    return actions.reduce(function (done, action) {
      return done.then(function () {
        var run = childProcess.spawnSync('wine', [tamper, action],
          { env: target.windowsCommand(tamper, [], desktop.env).env, encoding: 'utf8', timeout: 30000 });
        assert.strictEqual(run.status, 0, action + ': ' + run.stderr);
        return assertStillServing(host, action);
      }).then(function () {
        return h.sendOk(desktop, ['command-line', 'after-' + action]);
      });
    }, Promise.resolve());
  });
});

test('after all of it the host stops as usual', function () {
  return sharedHost().then(function (host) {
    return h.stopHost(host).then(function (exit) {
      assert.deepStrictEqual(exit, { code: 0, signal: null });
      assert.strictEqual(host.stderr, '');
    });
  });
});
