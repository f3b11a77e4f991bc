'use strict';
// Task lists through the sender's `tasks`, `list-file`, `registry` and `shared` commands
// into a host, for each container and variant.
var assert = require('assert');
var fs = require('fs');
var os = require('os');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');

var target = h.target;

var scripted = path.join(__dirname, 'fixtures', 'scripted_host.js');
var twoTasks = h.targetPath(path.join(__dirname, 'fixtures', 'two_tasks.json'));
var bigList = h.targetPath(path.join(__dirname, 'fixtures', 'received_50mib.json'));

// What the target lets us look at. The POSIX stand-in keeps its temporary files in
// $TMPDIR; resident memory is read from the host's /proc entry, on Linux, when the host is
// a process of the runtime that runs this file.
var platform = {
  tmpdirHoldsTheFile: target.name === 'native' && process.platform !== 'win32',
  procMemory: target.name === 'native' && process.platform === 'linux'
};

var task = require('./endpoint_helpers').taskObject;

// What two_tasks.json gives: the texts of the first task carry over to the second.
var twoTasksResult = [
  task({ url: 'http://example.com/files/one.zip', fileName: 'one.zip',
    referer: 'http://example.com/downloads', cookie: 'session=abc', browser: 'agent.exe',
    statClick: 'list', specialType: 5 }),
  task({ url: 'http://example.com/files/two.zip', fileName: 'two.zip',
    referer: 'http://example.com/downloads', cookie: 'session=abc', browser: 'agent.exe',
    statClick: 'list', specialType: 5 })
];

// A desktop with a folder for list descriptions, and on the POSIX stand-in a registry
// tree and a temporary folder of its own. (Where all tests share one desktop the registry
// is shared too: the tests remove the values they leave.)
function listDesktop() {
  var desktop = h.makeDesktop();
  desktop.scratch = desktop.folder || fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-lists-'));
  desktop.env.VELMORA_REGISTRY_ROOT = path.join(desktop.scratch, 'registry');
  desktop.tmp = path.join(desktop.scratch, 'tmp');
  fs.mkdirSync(desktop.tmp);
  desktop.env.TMPDIR = desktop.tmp;
  return desktop;
}

// Writes a description and gives its path for the sender.
var listCount = 0;
function listFile(desktop, description) {
  var file = path.join(desktop.scratch, 'list-' + (++listCount) + '.json');
  fs.writeFileSync(file, typeof description === 'string' ? description : JSON.stringify(description));
  return h.targetPath(file);
}

function urlList(urls) {
  return { tasks: urls.map(function (url) { return [['URL', url]]; }) };
}

function urlsOf(tasks) {
  return tasks.map(function (t) { return t.url; });
}

// Sends and resolves with the tasks of the next delivery.
function sendForTasks(desktop, host, args) {
  var from = host.events.length;
  return h.sendOk(desktop, args).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; }, from);
  }).then(function (found) {
    return found.event.tasks;
  });
}

// Starts a host, runs `body` with it, and stops it whatever the outcome.
function withHost(desktop, script, body) {
  return h.startHostWithWindow(desktop, script).then(function (host) {
    return Promise.resolve().then(function () { return body(host); }).then(function (value) {
      return h.stopHost(host).then(function () { return value; });
    }, function (error) {
      return h.stopHost(host).then(function () { throw error; });
    });
  });
}

// Runs `body`, then removes both registry values whatever the outcome: where the tests
// share one registry (Wine's prefix), values left by a failed test would reach later ones.
// The host is gone by then, so the sender finds no window; it removes the values all the same.
function withRegistryCleanup(desktop, body) {
  var cleanUp = function () {
    var result = h.sendSync(desktop, ['registry', '--remove-after']);
    var problems = (result.stderr || '').split(/\r?\n/).filter(function (line) {
      return line && !/no background window found/.test(line);
    });
    assert.ok((result.status === 0 || result.status === 2) && problems.length === 0,
      'removing the registry values: ' + result.status + ' ' + result.stderr);
  };
  return Promise.resolve().then(body).then(function (value) {
    cleanUp();
    return value;
  }, function (error) {
    try {
      cleanUp();
    } catch (e) {
      // The test's own failure is the one to report.
    }
    throw error;
  });
}

// Runs the rows one after another.
function eachRow(rows, run) {
  return rows.reduce(function (done, row) {
    return done.then(function () { return run(row); });
  }, Promise.resolve());
}

test('one list per container and variant reaches the host', function () {
  var textsOnly = [task({ specialType: 5 }), task({ specialType: 5 })];
  var rows = [
    ['file', 'ansi', twoTasksResult],
    // Read as ANSI all the same: each key, cut at its first zero byte, is one letter.
    ['file', 'utf16', textsOnly],
    ['registry', 'utf16', twoTasksResult],
    ['registry', 'ansi', twoTasksResult],
    ['shared', 'utf16', twoTasksResult],
    ['shared', 'ansi', twoTasksResult]
  ];
  var desktop = listDesktop();
  return withRegistryCleanup(desktop, function () {
    return withHost(desktop, null, function (host) {
      return eachRow(rows, function (row) {
        var args = ['tasks', '--via', row[0], '--variant', row[1], twoTasks];
        if (row[0] === 'registry') args.splice(1, 0, '--remove-after');
        return sendForTasks(desktop, host, args).then(function (tasks) {
          assert.deepStrictEqual(tasks, row[2], row[0] + ' ' + row[1]);
          if (platform.tmpdirHoldsTheFile) {
            assert.deepStrictEqual(fs.readdirSync(desktop.tmp), [], 'left behind by ' + row[0]);
          }
        });
      });
    });
  });
});

test('kind 5 reads the ".Unicode" value unless it is empty, and reads it again each time', function () {
  var desktop = listDesktop();
  var unicode = listFile(desktop, urlList(['http://h/unicode']));
  var ansi = listFile(desktop, urlList(['http://h/ansi']));
  var empty = listFile(desktop, { raw: { hex: '' } });
  return withRegistryCleanup(desktop, function () {
    return withHost(desktop, null, function (host) {
      var viaRegistry = ['tasks', '--via', 'registry', '--with-ansi', ansi];
      return sendForTasks(desktop, host, viaRegistry.concat([unicode]))
        .then(function (tasks) {
          assert.deepStrictEqual(urlsOf(tasks), ['http://h/unicode'], 'both values');
          return sendForTasks(desktop, host, ['registry']);
        }).then(function (tasks) {
          assert.deepStrictEqual(urlsOf(tasks), ['http://h/unicode'], 'the values left in place');
          return sendForTasks(desktop, host, viaRegistry.concat([empty]));
        }).then(function (tasks) {
          assert.deepStrictEqual(urlsOf(tasks), ['http://h/ansi'], 'an empty ".Unicode" value');
          return sendForTasks(desktop, host, ['registry', '--remove-after']);
        }).then(function (tasks) {
          assert.deepStrictEqual(urlsOf(tasks), ['http://h/ansi'], 'read once more, then removed');
          // Without either value kind 5 changes nothing and announces nothing.
          return h.sendOk(desktop, ['registry']);
        }).then(function () {
          var before = h.eventsOf(host, 'newTasks').length;
          return h.settle(desktop, host).then(function () {
            assert.strictEqual(h.eventsOf(host, 'newTasks').length, before, 'no values');
          });
        });
    });
  });
});

test('shared memory reads the ANSI section when the UTF-16 one gives no tasks or is cut short', function () {
  var desktop = listDesktop();
  var ansi = listFile(desktop, urlList(['http://h/ansi']));
  var rows = [
    ['a whole UTF-16 list', urlList(['http://h/utf16']), ['http://h/utf16']],
    ['taskCount 0', { tasks: [] }, ['http://h/ansi']]
  ];
  // Its first task was read before the end came; it stays in front. Where a section is
  // whole pages, the missing task is read from the zeros after the list, and the list is whole.
  if (target.sectionsSizedExactly) {
    rows.push(['a UTF-16 list that ends early',
      { taskCount: 2, tasks: [[['URL', 'http://h/utf16']]] }, ['http://h/utf16', 'http://h/ansi']]);
  }
  return withHost(desktop, null, function (host) {
    return eachRow(rows, function (row) {
      var utf16 = listFile(desktop, row[1]);
      return sendForTasks(desktop, host, ['tasks', '--via', 'shared', '--with-ansi', ansi, utf16])
        .then(function (tasks) { assert.deepStrictEqual(urlsOf(tasks), row[2], row[0]); });
    });
  });
});

test('a missing file or section changes nothing: the earlier tasks are delivered', function () {
  var rows = [
    { name: 'missing file', sends: function (desktop) {
      return [['tasks', '--via', 'file', twoTasks],
        ['list-file', h.targetPath(path.join(desktop.scratch, 'no-such-list.lst'))]];
    }, deliveries: [urlsOf(twoTasksResult)] },
    { name: 'missing section', sends: function () {
      return [['link', 'kept'], ['shared', '0x7ffe1234'], ['link', 'after']];
    }, deliveries: [['kept'], ['after']] }
  ];
  return eachRow(rows, function (row) {
    var desktop = listDesktop();
    return withHost(desktop, scripted, function (host) {
      return h.sendWhileBusy(desktop, host, row.sends(desktop)).then(function () {
        assert.deepStrictEqual(h.eventsOf(host, 'newTasks').map(function (e) { return urlsOf(e.tasks); }),
          row.deliveries, row.name);
      });
    });
  });
});

test('specialType reaches the script: 1, 5, 18, and 0 for a single task from iexplore.exe', function () {
  var zeros628 = new Array(628 * 2 + 1).join('0');
  var rows = [
    ['one task', urlList(['a']), [1]],
    ['two tasks', urlList(['a', 'b']), [5, 5]],
    ['received bytes', { tasks: [[['URL', 'a']], [['URL', 'b'], ['RECVDATA', { bytes: 10 }]]] },
      [5, 18]],
    ['iexplore.exe', { tasks: [[['URL', 'a'], ['ORIGINEXPLORER', 'IEXPLORE.EXE -nohome']]] }, [0]],
    ['iexplore.exe, test skipped', { skipOriginTest: 1,
      tasks: [[['URL', 'a'], ['ORIGINEXPLORER', 'iexplore.exe']]] }, [1]],
    // Where the connection cannot be opened the task is read on without it.
    ['a protocol record', { tasks: [[['PROTOCOLINFO', { hex: zeros628 }], ['URL', 'a']]] }, [1]]
  ];
  var desktop = listDesktop();
  return withHost(desktop, null, function (host) {
    return eachRow(rows, function (row) {
      return sendForTasks(desktop, host, ['tasks', '--via', 'shared', listFile(desktop, row[1])])
        .then(function (tasks) {
          assert.deepStrictEqual(tasks.map(function (t) { return t.specialType; }), row[2], row[0]);
        });
    });
  });
});

test('the sender refuses bad descriptions and arguments with a reason', function () {
  var desktop = listDesktop();
  var long = new Array(4097 + 1).join('x');
  var rows = [
    ['not JSON', '{"tasks": [', 1, /not valid JSON: unexpected end/],
    ['a typo', { task: [] }, 1, /unknown member "task"/],
    ['a number for a text key', { tasks: [[['URL', 1]]] }, 1, /tasks\[0\]\[0\] "URL": only TASKOPTION/],
    ['a text over 8192 bytes', { tasks: [[['URL', long]]] }, 1, /8194 bytes; a task-list text holds at most 8192/],
    ['received data over 50 MiB', { tasks: [[['RECVDATA', { bytes: 52428801 }]]] }, 1,
      /52428801 bytes; a list carries at most 52428800/],
    ['a short protocol record', { tasks: [[['PROTOCOLINFO', { base64: 'AAAA' }]]] }, 1,
      /3 bytes; it must be exactly 628/]
  ];
  rows.forEach(function (row) {
    var result = h.sendSync(desktop, ['tasks', '--via', 'shared', listFile(desktop, row[1])]);
    assert.strictEqual(result.status, row[2], row[0] + ': ' + result.stderr);
    assert.ok(row[3].test(result.stderr), row[0] + ': ' + result.stderr);
  });
  var usage = [
    ['tasks', twoTasks],
    ['tasks', '--via', 'disk', twoTasks],
    ['tasks', '--via', 'file', '--section', '5', twoTasks],
    ['tasks', '--via', 'file', '--with-ansi', twoTasks, twoTasks],
    ['tasks', '--via', 'shared', '--remove-after', twoTasks],
    ['shared', 'x']
  ];
  usage.forEach(function (args) {
    var result = h.sendSync(desktop, args);
    assert.strictEqual(result.status, 64, args.join(' ') + ': ' + result.stderr);
  });
});

// VmRSS and VmHWM of a process, in bytes.
function residentMemory(pid) {
  var status = fs.readFileSync('/proc/' + pid + '/status', 'utf8');
  var field = function (name) {
    var match = new RegExp('^' + name + ':\\s+(\\d+) kB', 'm').exec(status);
    return match ? Number(match[1]) * 1024 : NaN;
  };
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

// Sets the peak back to the current resident size; false where the kernel cannot.
function resetPeak(pid) {
  try {
    fs.writeFileSync('/proc/' + pid + '/clear_refs', '5');
    return true;
  } catch (e) {
    return false;
  }
}

function mib(bytes) {
  return (bytes / 1048576).toFixed(1) + ' MiB';
}

test('a 50 MiB RECVDATA list costs one copy of the bytes at most, given back at the next hand-off', function () {
  if (!platform.procMemory) {
    process.stdout.write('# skipped: resident memory is read from /proc, for a native host on Linux\n');
    return;
  }
  // The UTF-16 list: header, entryCount, "URL" and its value, "RECVDATA", its count and bytes.
  var url = 'http://example.com/big.bin';
  var blobSize = 24 + 4 + (4 + 6) + (4 + 2 * url.length) + (4 + 16) + 4 + 52428800;
  var desktop = listDesktop();
  return withHost(desktop, scripted, function (host) {
    var pid = host.child.pid;
    // A host run through a loader (Wine, say) is not the process whose memory we would read.
    if (fs.readlinkSync('/proc/' + pid + '/exe') !== fs.realpathSync(process.execPath)) {
      process.stdout.write('# skipped: the host is not a process of this runtime\n');
      return;
    }
    var idle;
    var peakReset;
    var started;
    // A first hand-off, so that what every hand-off sets up once is in the idle figure.
    return sendForTasks(desktop, host, ['tasks', '--via', 'shared', twoTasks]).then(function () {
      idle = residentMemory(pid).rss;
      peakReset = resetPeak(pid);
      started = Date.now();
      // Shared memory: the host maps the sender's pages, so they count in its resident size.
      return sendForTasks(desktop, host, ['tasks', '--via', 'shared', bigList]);
    }).then(function (tasks) {
      var took = Date.now() - started;
      assert.deepStrictEqual(tasks, [task({ url: url, specialType: 18 })]);
      var peak = residentMemory(pid).peak;
      var ratio = (peak - idle) / blobSize;
      process.stdout.write('# 50 MiB list: idle ' + mib(idle) + ', peak ' + mib(peak) + ' (' +
        ratio.toFixed(2) + ' blob sizes above idle' + (peakReset ? '' : ', peak since start') +
        '), send to delivery ' + took + ' ms\n');
      assert.ok(ratio < 2.2, 'peak ' + mib(peak) + ' is ' + ratio.toFixed(2) +
        ' blob sizes above the idle ' + mib(idle));
      return sendForTasks(desktop, host, ['link', 'next']);
    }).then(function (tasks) {
      assert.deepStrictEqual(urlsOf(tasks), ['next']);
      var after = residentMemory(pid).rss;
      process.stdout.write('# after the next hand-off: ' + mib(after) + '\n');
      assert.ok(after - idle < blobSize / 4, 'still ' + mib(after - idle) + ' above idle');
    });
  });
});

test('a long list arrives whole, each task an object of the same seven keys in order', function () {
  // Long queues are made into objects another way than short ones; both must look alike.
  var urls = [];
  for (var i = 0; i < 150; i++) urls.push('http://example.com/' + i + '/\u00e9\ud83d\ude00');
  var description = urlList(urls);
  description.tasks[0].push(['COOKIE', 'k=v'], ['BROWSER', 'agent']);
  var desktop = listDesktop();
  return withHost(desktop, null, function (host) {
    return sendForTasks(desktop, host, ['tasks', '--via', 'shared',
      listFile(desktop, description)]).then(function (tasks) {
      assert.strictEqual(tasks.length, 150);
      tasks.forEach(function (t, index) {
        assert.deepStrictEqual(Object.keys(t),
          ['url', 'cookie', 'referer', 'fileName', 'browser', 'statClick', 'specialType']);
        assert.deepStrictEqual(t, task({ url: urls[index], cookie: 'k=v', browser: 'agent',
          specialType: 5 }), 'task ' + index);
      });
    });
  });
});

test('a list of many megabytes arrives whole, with the texts carried over from its first task', function () {
  // The texts are read from the container's copy as the script's strings are made, and what
  // lies behind them is given back meanwhile: a text carried over from the first task to
  // the last, one given again with the same value in every task, a run of unchanged tasks
  // across the blocks the delivery makes, and texts that change now and then must all come
  // out as sent.
  var description = { tasks: [] };
  var expected = [];
  var referer = '';
  var last = null;
  for (var i = 0; i < 30000; i++) {
    var entries = [];
    var unchanged = i >= 250 && i < 270;
    if (!unchanged) {
      var url = 'http://example.com/' + i + '/' + 'x'.repeat(300) + (i % 7 === 0 ? '\ud83d\udce6' : '');
      // The browser given again in every task: the same text, stored anew each time.
      entries.push(['URL', url], ['BROWSER', 'agent']);
      if (i === 0) entries.push(['COOKIE', 'session=' + 'c'.repeat(40)]);
      if (i % 5000 === 0) {
        referer = 'http://example.com/page/' + i;
        entries.push(['REFERURL', referer]);
      }
      last = task({ url: url, cookie: 'session=' + 'c'.repeat(40), referer: referer,
        browser: 'agent', specialType: 5 });
    }
    description.tasks.push(entries);
    expected.push(last);
  }
  // Over 16 MiB as UTF-16: a copy that is given back in parts.
  assert.ok(JSON.stringify(description).length > 8 * 1024 * 1024);
  var desktop = listDesktop();
  return withHost(desktop, null, function (host) {
    var file = listFile(desktop, description);
    return sendForTasks(desktop, host, ['--timeout', '60', 'tasks', '--via', 'shared', file]).then(function (tasks) {
      assert.strictEqual(tasks.length, expected.length);
      tasks.forEach(function (t, index) {
        assert.deepStrictEqual(t, expected[index], 'task ' + index);
      });
    });
  });
});
