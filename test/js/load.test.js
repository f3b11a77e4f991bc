'use strict';
// Eight senders hand off as fast as the window answers, twice over. Every hand-off with
// tasks and every command line must arrive once, whole and in its sender's order, the last
// right click must arrive, and the second round must not need more memory than the first.
var assert = require('assert');
var childProcess = require('child_process');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');
var e = require('./endpoint_helpers');

var senders = 8;
var handOffsEach = 2000;
var loadSender = path.join(__dirname, 'fixtures', 'load_sender.js');

function runSender(desktop, sender) {
  return new Promise(function (resolve, reject) {
    var child = childProcess.spawn(process.execPath, [loadSender, e.endpointPath(desktop.folder),
      String(sender), String(handOffsEach), path.join(desktop.folder, 'list-' + sender + '.bin')],
    { stdio: ['ignore', 'pipe', 'pipe'] });
    var out = '';
    var err = '';
    child.stdout.on('data', function (chunk) { out += chunk; });
    child.stderr.on('data', function (chunk) { err += chunk; });
    child.on('close', function (code, signal) {
      if (code !== 0) return reject(new Error('load sender ' + sender + ' ended ' + (signal || code) + ': ' + err));
      resolve(JSON.parse(out));
    });
  });
}

// What each hand-off of a round must deliver, by the id its deliveries carry.
function expectations(round) {
  var byId = {};
  for (var s = 0; s < senders; s++) {
    for (var i = 0; i < handOffsEach; i++) {
      var handOff = e.loadHandOff(round * 10 + s, i, 'unused');
      byId[handOff.id] = handOff;
    }
  }
  return byId;
}

// The sender and the index of an id such as "s12-345".
function origin(id) {
  var match = /^s(\d+)-(\d+)$/.exec(id);
  return { sender: Number(match[1]), index: Number(match[2]) };
}

// Checks every delivery from `from` on against the hand-offs, and that each sender's
// deliveries of a channel only go forward (right clicks, merged, may skip some).
function checkDeliveries(host, from, byId, finals) {
  var counts = { newTasks: 0, commandLine: 0, rightClick: 0 };
  var latest = {};
  var advancing = function (channel, id) {
    var o = origin(id);
    var key = channel + o.sender;
    assert.ok(latest[key] === undefined || latest[key] < o.index,
      channel + ' went back from ' + latest[key] + ' to ' + id + ', or came twice');
    latest[key] = o.index;
  };
  host.events.slice(from).forEach(function (event) {
    counts[event.event]++;
    if (event.event === 'newTasks') {
      var match = /^http:\/\/load\.test\/([^#]+)/.exec(event.tasks.length ? event.tasks[0].url : '');
      assert.ok(match, 'a delivery of no hand-off: ' + JSON.stringify(event.tasks));
      if (match[1] === finals.id) {
        assert.deepStrictEqual(event.tasks, finals.tasks);
        return;
      }
      var handOff = byId[match[1]];
      assert.ok(handOff && handOff.tasks, 'no task hand-off ' + match[1]);
      assert.deepStrictEqual(event.tasks, handOff.tasks, 'delivery of ' + handOff.id);
      advancing('newTasks', handOff.id);
    } else if (event.event === 'commandLine') {
      if (event.commandLine === finals.commandLine) return;
      var line = /^load (s\d+-\d+)$/.exec(event.commandLine);
      assert.ok(line && byId[line[1]] && byId[line[1]].commandLine === event.commandLine,
        'command line of no hand-off: ' + event.commandLine);
      advancing('commandLine', line[1]);
    } else if (event.event === 'rightClick') {
      assert.strictEqual(event.lParam, event.wParam + 1000000000, 'a torn pair ' + JSON.stringify(event));
      if (event.wParam === finals.wParam) return;
      var id = 's' + Math.floor(event.wParam / 100000) + '-' + event.wParam % 100000;
      assert.ok(byId[id] && byId[id].kind === 'rightClick', 'right click of no hand-off ' + id);
      advancing('rightClick', id);
    } else {
      assert.fail('unexpected event ' + JSON.stringify(event));
    }
  });
  // The last of each kind is the final hand-off, sent after all senders had finished.
  var last = function (kind) {
    var of = h.eventsOf(host, kind, from);
    return of[of.length - 1];
  };
  assert.deepStrictEqual(last('newTasks').tasks, finals.tasks, 'the final tasks came last');
  assert.strictEqual(last('commandLine').commandLine, finals.commandLine);
  assert.strictEqual(last('rightClick').wParam, finals.wParam);
  return counts;
}

function runRound(desktop, host, round) {
  var from = host.events.length;
  var byId = expectations(round);
  var finals = {
    id: 'final-' + round,
    tasks: [e.taskObject({ url: 'http://load.test/final-' + round, browser: 'ShellOpen',
      statClick: 'otherup' })],
    commandLine: 'load final-' + round,
    wParam: 900000 + round
  };
  var started = Date.now();
  var workers = [];
  for (var s = 0; s < senders; s++) workers.push(runSender(desktop, round * 10 + s));
  var sent = {};
  var seconds = 0;
  return Promise.all(workers).then(function (reports) {
    seconds = (Date.now() - started) / 1000;
    reports.forEach(function (report) {
      Object.keys(report.sent).forEach(function (k) { sent[k] = (sent[k] || 0) + report.sent[k]; });
    });
    return Promise.all([
      h.sendOk(desktop, ['link', 'http://load.test/final-' + round]),
      h.sendOk(desktop, ['command-line', finals.commandLine]),
      h.sendOk(desktop, ['right-click', String(finals.wParam), String(finals.wParam + 1000000000)])
    ]);
  }).then(function () {
    return Promise.all([
      h.waitForEvent(host, function (ev) {
        return ev.event === 'newTasks' && ev.tasks.length === 1 && ev.tasks[0].url === finals.tasks[0].url;
      }, from),
      h.waitForEvent(host, function (ev) {
        return ev.event === 'commandLine' && ev.commandLine === finals.commandLine;
      }, from),
      h.waitForEvent(host, function (ev) {
        return ev.event === 'rightClick' && ev.wParam === finals.wParam;
      }, from)
    ]);
  }).then(function () {
    return h.settle(desktop, host);
  }).then(function () {
    // The settling command lines are no part of the load.
    var events = host.events;
    var kept = events.slice(0, from).concat(events.slice(from).filter(function (ev) {
      return !(ev.event === 'commandLine' && /^settle-/.test(ev.commandLine));
    }));
    var view = { events: kept };
    var counts = checkDeliveries(view, from, byId, finals);
    var taskHandOffs = sent.link + sent.textTask + sent.taskList;
    // With the final ones: none lost.
    assert.strictEqual(counts.newTasks, taskHandOffs + 1, 'task hand-offs delivered');
    assert.strictEqual(counts.commandLine, sent.commandLine + 1, 'command lines delivered');
    var figures = {
      round: round,
      handOffs: senders * handOffsEach,
      seconds: seconds,
      perSecond: Math.round(senders * handOffsEach / seconds),
      deliveries: counts,
      // Right clicks alone merge: a position only matters as the latest.
      mergedShare: 1 - (counts.rightClick - 1) / sent.rightClick,
      peakKiB: e.procStatus(host.child.pid, 'VmHWM'),
      residentKiB: e.procStatus(host.child.pid, 'VmRSS')
    };
    process.stdout.write('# load round ' + round + ': ' + figures.handOffs + ' hand-offs in ' +
      seconds.toFixed(2) + ' s (' + figures.perSecond + ' hand-offs/s); deliveries ' +
      JSON.stringify(counts) + '; merged share of right clicks ' +
      (100 * figures.mergedShare).toFixed(1) + '%; host peak ' + figures.peakKiB +
      ' KiB, resident ' + figures.residentKiB + ' KiB\n');
    return figures;
  });
}

test('eight senders at full speed: every hand-off delivered once and whole, memory flat', function () {
  var desktop = h.makeDesktop();
  var host;
  var first;
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return runRound(desktop, host, 1);
  }).then(function (figures) {
    first = figures;
    return runRound(desktop, host, 2);
  }).then(function (second) {
    assert.ok(second.peakKiB <= first.peakKiB * 1.1,
      'the second round raised the peak from ' + first.peakKiB + ' to ' + second.peakKiB + ' KiB');
    assert.strictEqual(host.exited, null);
    return h.stopHost(host);
  }).then(function (exit) {
    assert.deepStrictEqual(exit, { code: 0, signal: null });
  });
});
