'use strict';
// The native-messaging agent as a browser runs it: started with pipes by a process of the
// target's runtime (test/js/fixtures/agent_driver.js, the Windows node.exe under Wine),
// speaking length-prefixed JSON, handing downloads to a real host's window.
var assert = require('assert');
var fs = require('fs');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');
var cases = require('./fixtures/agent_cases');

var windows = h.target.name === 'win32';
var driver = path.join(__dirname, 'fixtures', 'agent_driver.js');
// The agent names the browser by its parent's program: here the driver's runtime.
var browser = windows ? 'node.exe' : path.basename(process.execPath);

// Runs the agent on the messages and resolves with {answers, code, left}; every answer it
// began came whole (left, the bytes of an unfinished one, is 0).
function runAgent(desktop, messages) {
  var folder = h.scratchFolder('velmora-agent-');
  var file = path.join(folder, 'messages.json');
  fs.writeFileSync(file, JSON.stringify({ messages: messages }));
  var run = h.startHost(desktop, driver, [h.targetPath(h.agentPath), h.targetPath(file)]);
  return h.waitForEvent(run, function (e) { return e.event === 'agent'; }, 0, 60000).then(function (found) {
    assert.strictEqual(run.stderr, '', 'the agent writes nothing to standard error');
    assert.strictEqual(found.event.left, 0, 'the agent ends no answer half-way');
    return found.event;
  });
}

function newTasks(host) {
  return h.eventsOf(host, 'newTasks').map(function (e) { return e.tasks.map(cases.fieldsOf); });
}

// Runs the agent on the messages against a host with a window, which is stopped once what
// was handed over has settled; resolves with {run, tasks}, the agent's run (ended with 0)
// and the newTasks deliveries.
function runWithWindow(messages) {
  var desktop = h.makeDesktop();
  var host;
  var run;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return runAgent(desktop, messages);
  }).then(function (ran) {
    run = ran;
    assert.strictEqual(run.code, 0);
    return h.settle(desktop, host);
  }).then(function () {
    var tasks = newTasks(host);
    return h.stopHost(host).then(function () { return { run: run, tasks: tasks }; });
  });
}

test('each field of a download reaches the callback exactly as sent, or the request is refused', function () {
  var messages = cases.downloadCases.map(function (c, i) {
    return { json: Object.assign({ type: 'download', id: i }, c.item) };
  });
  return runWithWindow(messages).then(function (result) {
    var run = result.run;
    assert.strictEqual(run.answers.length, cases.downloadCases.length);
    cases.downloadCases.forEach(function (c, i) {
      var answer = run.answers[i];
      assert.strictEqual(answer.id, i, c.name);
      if (c.error) {
        assert.strictEqual(answer.ok, false, c.name);
        assert.strictEqual(answer.error, c.error, c.name + ': ' + answer.message);
      } else {
        assert.deepStrictEqual(answer, { ok: true, id: i }, c.name);
      }
    });
    var carried = cases.downloadCases.filter(function (c) { return !c.error; });
    assert.deepStrictEqual(result.tasks, carried.map(function (c) {
      return [cases.expectedTask(c.item, browser)];
    }));
  });
});

test('a downloads request is one hand-off of every item in order; lengths with 0A, 0D and 1A bytes pass', function () {
  var messages = [
    // 10 bytes: the length's first byte is LF.
    { text: '{"type":1}' },
    { json: { type: 'ping', id: 'p' }, padTo: 0x1a1a },
    { json: Object.assign({ type: 'download', id: 'd' }, cases.listItems[0]), padTo: 0x0d0a },
    { json: { type: 'downloads', id: 'l', items: cases.listItems }, padTo: 0x0a1a0d }
  ];
  return runWithWindow(messages).then(function (result) {
    var run = result.run;
    assert.deepStrictEqual(run.answers.map(function (a) { return [a.id, a.ok, a.error]; }), [
      [undefined, false, 'bad-request'], ['p', true, undefined], ['d', true, undefined],
      ['l', true, undefined]
    ]);
    assert.strictEqual(run.answers[1].window, true);
    assert.strictEqual(run.answers[1].version, require('../../package.json').version);
    assert.deepStrictEqual(result.tasks, [
      [cases.expectedTask(cases.listItems[0], browser)],
      cases.listItems.map(function (item) { return cases.expectedTask(item, browser); })
    ]);
  });
});

test('malformed messages get their answers and the agent reads on to the end of input', function () {
  var messages = [
    { text: 'not json' },
    { text: '' },
    { json: [1, 2] },
    { json: { type: 'download', id: 1 } },
    { json: { type: 'download', id: 2, url: 'https://example.test/', cookie: 7 } },
    { json: { type: 'downloads', id: 3, items: [{ url: 'https://example.test/' }, 'x'] } },
    { json: { type: 'downloads', id: 4, items: [] } },
    { json: { type: 'unknown', id: 5 } },
    { json: { type: 'download', id: 6, url: 'https://example.test/ok', extra: { deep: [[[1]]] } } },
    // A length no message may have, then the input ends inside it.
    { hex: 'ffffffff' + '7b7d' }
  ];
  return runWithWindow(messages).then(function (result) {
    var run = result.run;
    assert.deepStrictEqual(run.answers.map(function (a) { return [a.id, a.ok, a.error]; }), [
      [undefined, false, 'bad-request'], [undefined, false, 'bad-request'],
      [undefined, false, 'bad-request'], [1, false, 'bad-request'], [2, false, 'bad-request'],
      [3, false, 'bad-request'], [4, false, 'bad-request'], [5, false, 'bad-request'],
      [6, true, undefined], [undefined, false, 'too-large']
    ]);
    run.answers.forEach(function (a) {
      if (!a.ok) assert.ok(typeof a.message === 'string' && a.message.length > 0, JSON.stringify(a));
    });
    assert.deepStrictEqual(result.tasks, [[cases.expectedTask({ url: 'https://example.test/ok' }, browser)]]);
  });
});

test('without a window, ping says so and a download is answered no-window', function () {
  var desktop = h.makeDesktop();
  return runAgent(desktop, [
    { json: { type: 'ping', id: 1 } },
    { json: { type: 'download', id: 2, url: 'https://example.test/a' } }
  ]).then(function (run) {
    assert.strictEqual(run.code, 0);
    assert.deepStrictEqual(run.answers[0], {
      ok: true, window: false, version: require('../../package.json').version, id: 1
    });
    assert.strictEqual(run.answers[1].error, 'no-window');
  });
});
