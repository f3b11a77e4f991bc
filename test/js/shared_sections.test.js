'use strict';
// Shared-memory sections as other processes leave them: the size the window reads is the
// size the section was made with (no phantom task from a page's padding), and on the POSIX
// stand-in, whose /dev/shm every user shares, an object that is a FIFO or someone else's
// is never read, nor does a sender write into a name that is taken.
var assert = require('assert');
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');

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
