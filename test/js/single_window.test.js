'use strict';
var assert = require('assert');
var test = require('./harness').test;
var h = require('./helpers');

// Looking for the window and creating it are one step across processes: of two hosts that
// start together, one creates the window and the other finds it, starts nothing and ends.
test('two hosts started at the same moment end with exactly one window', function () {
  var rounds = [1, 2, 3];
  return rounds.reduce(function (done, round) {
    return done.then(function () {
      var desktop = h.makeDesktop();
      var hosts = [h.startHost(desktop), h.startHost(desktop)];
      var timer = null;
      var bothStayed = new Promise(function (resolve) {
        timer = setTimeout(function () { resolve(null); }, 30000);
      });
      var firstEnded = Promise.race(hosts.map(function (host, index) {
        return host.exitPromise.then(function () { return index; });
      }).concat([bothStayed]));
      return firstEnded.then(function (index) {
        clearTimeout(timer);
        assert.notStrictEqual(index, null, 'round ' + round + ': both hosts kept a window');
        var ended = hosts[index];
        var kept = hosts[1 - index];
        assert.deepStrictEqual(ended.exited, { code: 0, signal: null }, 'round ' + round);
        assert.strictEqual(kept.exited, null, 'round ' + round + ': neither host kept a window');
        var marker = 'round-' + round;
        return h.sendOk(desktop, ['command-line', marker]).then(function () {
          return h.waitForEvent(kept, function (e) { return e.commandLine === marker; });
        }).then(function () {
          assert.deepStrictEqual(ended.events, [], 'round ' + round);
          return h.stopHost(kept);
        }).then(function (exit) {
          assert.deepStrictEqual(exit, { code: 0, signal: null }, 'round ' + round);
        });
      });
    });
  }, Promise.resolve());
});
