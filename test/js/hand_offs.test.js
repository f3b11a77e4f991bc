'use strict';
var assert = require('assert');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');

var scripted = path.join(__dirname, 'fixtures', 'scripted_host.js');

var task = require('./endpoint_helpers').taskObject;

function base64(text) {
  return Buffer.from(text, 'utf8').toString('base64');
}

// The urls of every delivery so far, one array per delivery.
function deliveredUrls(host) {
  return h.eventsOf(host, 'newTasks').map(function (e) {
    return e.tasks.map(function (t) { return t.url; });
  });
}

test('the tagged text task message gives exactly its task object', function () {
  var lines = 'url: host/dir/a%20b.zip\r\ncookie: k=v\r\nreferer: host/page\r\n' +
    'attachment: a b.zip\r\nprocessname: agent.exe\r\n';
  assert.strictEqual(Buffer.byteLength(lines), 103);
  assert.strictEqual(base64(lines).length, 140);
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return h.sendOk(desktop, ['text-raw', base64(lines)]);
  }).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; });
  }).then(function (found) {
    assert.deepStrictEqual(found.event.tasks, [task({
      url: 'http://host/dir/a b.zip', cookie: 'k=v', referer: 'host/page', fileName: 'a b.zip',
      browser: 'agent.exe', statClick: 'wfp'
    })]);
    // The object's keys come in their fixed order.
    assert.deepStrictEqual(Object.keys(found.event.tasks[0]),
      ['url', 'cookie', 'referer', 'fileName', 'browser', 'statClick', 'specialType']);
    return h.sendOk(desktop, ['text', '--url', 'ftp://h/\u00e9 x', '--processname', 'p']);
  }).then(function () {
    return h.waitForEvent(host, function (e) {
      return e.event === 'newTasks' && e.tasks[0].browser === 'p';
    });
  }).then(function (found) {
    assert.deepStrictEqual(found.event.tasks, [task({
      url: 'ftp://h/\u00e9 x', browser: 'p', statClick: 'wfp'
    })]);
    return h.stopHost(host);
  });
});

test('each link gets the label of its scheme and the sender ShellOpen', function () {
  var cases = [
    ['ED2K://|file|a|1|', 'Ed2k'],
    ['velmora://abc', 'Velmora'],
    ['magnet:?xt=urn:btih:abc', 'Magnet'],
    ['magnet:xt', 'otherup'],
    ['ftp://host/file', 'otherup'],
    ['x', 'otherup'],
    // UTF-8 bytes widened one unit per byte are repaired, after the label was chosen.
    ['http://h/\u00c3\u00a9', 'otherup', 'http://h/\u00e9']
  ];
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return cases.reduce(function (done, c) {
      return done.then(function () {
        var from = host.events.length;
        return h.sendOk(desktop, ['link', c[0]]).then(function () {
          return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; }, from);
        }).then(function (found) {
          assert.deepStrictEqual(found.event.tasks, [task({
            url: c[2] || c[0], statClick: c[1], browser: 'ShellOpen'
          })], c[0]);
        });
      });
    }, Promise.resolve());
  }).then(function () {
    return h.stopHost(host);
  });
});

test('a link and a command line reach the script with U+FFFD for each lone surrogate', function () {
  var hex = function (text) { return Buffer.from(text + '\u0000', 'utf16le').toString('hex'); };
  // A pair stays; a lone half, at either end or between other units, is replaced.
  var sent = 'http://h/\ud800a\udc00b\ud83d\ude00\u00e9\udbff';
  var expected = 'http://h/\ufffda\ufffdb\ud83d\ude00\u00e9\ufffd';
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return h.sendOk(desktop, ['copydata', '1', '--hex', hex(sent)]);
  }).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; });
  }).then(function (found) {
    assert.strictEqual(found.event.tasks[0].url, expected);
    return h.sendOk(desktop, ['copydata', '8', '--hex', hex(sent + ' \udfff')]);
  }).then(function () {
    return h.waitForEvent(host, function (e) { return e.event === 'commandLine'; });
  }).then(function (found) {
    assert.strictEqual(found.event.commandLine, expected + ' \ufffd');
    return h.stopHost(host);
  });
});

test('hand-offs handled before a delivery runs give one call each, in order', function () {
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop, scripted).then(function (started) {
    host = started;
    return h.sendWhileBusy(desktop, host, [['link', 'first'], ['link', 'second']]);
  }).then(function () {
    assert.deepStrictEqual(deliveredUrls(host),
      [['first'], ['second']]);
    return h.stopHost(host);
  });
});

test('an empty link and an empty text leave the earlier tasks and send nothing', function () {
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop, scripted).then(function (started) {
    host = started;
    return h.sendWhileBusy(desktop, host, [['link', 'kept'], ['link', ''], ['text-raw', '']]);
  }).then(function () {
    assert.deepStrictEqual(deliveredUrls(host),
      [['kept']]);
    return h.stopHost(host);
  });
});

test('a text message that yields no task changes nothing', function () {
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop, scripted).then(function (started) {
    host = started;
    // Plain text is no base64; the url line of the other has no CR LF.
    return h.sendWhileBusy(desktop, host, [['link', 'kept'], ['text-raw', 'url: x\r\n'],
      ['link', 'x'], ['text-raw', base64('url: no-line-end')]]);
  }).then(function () {
    assert.deepStrictEqual(deliveredUrls(host), [['kept'], ['x']]);
    return h.stopHost(host);
  });
});

test('hand-offs that arrive before a callback is registered are delivered to it after', function () {
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop, scripted, ['--no-new-task-callback']).then(function (started) {
    host = started;
    return h.sendOk(desktop, ['link', 'waited']);
  }).then(function () {
    return h.sendOk(desktop, ['link', 'waited too']);
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    return h.sendOk(desktop, ['command-line', 'ctl:new-task-callback:late']);
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    var deliveries = h.eventsOf(host, 'newTasks');
    assert.deepStrictEqual(deliveries.map(function (e) { return e.by + ':' + e.tasks[0].url; }),
      ['late:waited', 'late:waited too']);
    return h.sendOk(desktop, ['link', 'heard']);
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    var deliveries = h.eventsOf(host, 'newTasks');
    assert.deepStrictEqual(deliveries.map(function (e) { return e.by + ':' + e.tasks[0].url; }),
      ['late:waited', 'late:waited too', 'late:heard']);
    return h.stopHost(host);
  });
});

test('a text task url keeps its own scheme, and one that decodes to nothing makes no task',
  function () {
    var kept = ['https://h/a', 'FTP://h/b', 'HTTP://h/c', 'http://h/d'];
    var desktop = h.makeDesktop();
    var host;
    return h.startHostWithWindow(desktop).then(function (started) {
      host = started;
      return kept.concat(['h/scheme-less']).reduce(function (done, url) {
        return done.then(function () {
          return h.sendOk(desktop, ['text-raw', base64('url: ' + url + '\r\n')]);
        }).then(function () { return h.settle(desktop, host); });
      }, Promise.resolve());
    }).then(function () {
      return h.sendOk(desktop, ['text-raw', base64('url: %zz\r\ncookie: c\r\n')]);
    }).then(function () {
      return h.sendOk(desktop, ['text-raw', base64('url: \r\n')]);
    }).then(function () {
      return h.settle(desktop, host);
    }).then(function () {
      assert.deepStrictEqual(deliveredUrls(host),
        kept.concat(['http://h/scheme-less']).map(function (url) { return [url]; }));
      return h.stopHost(host);
    });
  });

// Each byte as a group with "=" in its third place and a letter in its fourth: one byte a
// group, and decoding goes on.
function oneByteGroups(text) {
  var alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var bytes = Buffer.from(text, 'latin1');
  var groups = [];
  for (var i = 0; i < bytes.length; i++) {
    groups.push(alphabet[bytes[i] >> 2] + alphabet[(bytes[i] & 3) << 4] + '=A');
  }
  return groups.join('');
}

test('a 4,023-byte message written in one-byte groups keeps its cookie', function () {
  var head = 'url: x\r\ncookie: ';
  var cookie = new Array(4023 - head.length - 2 + 1).join('k');
  var carrier = oneByteGroups(head + cookie + '\r\n');
  assert.strictEqual(carrier.length, 16092);
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    var result = h.sendSync(desktop, ['text-raw', '-'], { input: carrier });
    assert.strictEqual(result.status, 0, result.stderr);
    return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; });
  }).then(function (found) {
    assert.strictEqual(found.event.tasks[0].url, 'http://x');
    assert.strictEqual(found.event.tasks[0].cookie, cookie);
    return h.stopHost(host);
  });
});

test('an oversized carrier is decoded up to 10239 bytes, and the host stays up', function () {
  var head = 'url: x\r\ncookie: ';
  // 10239 decoded bytes hold the url line, the tag, 10221 bytes of value and its CR LF.
  var fits = head + new Array(10239 - head.length - 2 + 1).join('c') + '\r\n';
  var tooLong = head + new Array(10239 - head.length - 1 + 1).join('d') + '\r\n';
  var padding = new Array(1024 * 1024 / 4 + 1).join('QUJD');
  var desktop = h.makeDesktop();
  var host;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return h.sendSync(desktop, ['text-raw', '-'], { input: base64(fits) + padding });
  }).then(function (result) {
    assert.strictEqual(result.status, 0, result.stderr);
    return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; });
  }).then(function (found) {
    assert.strictEqual(found.event.tasks[0].cookie.length, 10239 - head.length - 2);
    var result = h.sendSync(desktop, ['text-raw', '-'], { input: base64(tooLong) + padding });
    assert.strictEqual(result.status, 0, result.stderr);
    return h.waitForEvent(host, function (e) {
      return e.event === 'newTasks' && e.tasks[0].cookie === '';
    }, found.index + 1);
  }).then(function (found) {
    assert.strictEqual(found.event.tasks[0].url, 'http://x');
    return h.stopHost(host);
  });
});
