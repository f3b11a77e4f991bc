'use strict';
// The window lives until the module ends it: WM_CLOSE, WM_DESTROY and WM_QUIT that another
// process of the desktop sends are answered and change nothing. (A WM_QUIT posted to the
// window's queue is a native test: a sender of messages cannot post.)
var assert = require('assert');
var test = require('./harness').test;
var h = require('./helpers');

var wmDestroy = 0x0002;
var wmClose = 0x0010;
var wmQuit = 0x0012;

test('foreign WM_CLOSE, WM_DESTROY and WM_QUIT leave the window serving until the host stops it', function () {
  var desktop = h.makeDesktop();
  var host;
  var messages = [['WM_CLOSE', wmClose], ['WM_DESTROY', wmDestroy], ['WM_QUIT', wmQuit]];
  return h.startHostWithWindow(desktop).then(function (started) {
    host = started;
    return messages.reduce(function (done, message, i) {
      var url = 'http://example.com/after-' + message[0];
      return done.then(function () {
        return h.sendOk(desktop, ['message', String(message[1]), '0', '0']);
      }).then(function () {
        var from = host.events.length;
        return h.sendOk(desktop, ['link', url]).then(function () {
          return h.waitForEvent(host, function (e) { return e.event === 'newTasks'; }, from);
        });
      }).then(function (found) {
        assert.strictEqual(found.event.tasks[0].url, url, 'after ' + message[0]);
      });
    }, Promise.resolve());
  }).then(function () {
    return h.stopHost(host);
  }).then(function (exit) {
    assert.deepStrictEqual(exit, { code: 0, signal: null });
    assert.strictEqual(host.stderr, '');
    // The stop did end the window.
    assert.strictEqual(h.sendSync(desktop, ['message', '0', '0', '0']).status, 2);
  });
});
