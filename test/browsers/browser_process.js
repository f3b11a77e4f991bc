'use strict';
// What both browsers' drivers need: a poll until a probe gives a value, and the stop of the
// browser's process with its protocol connection.
function delay(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
}

// Polls probe() every 50 ms until it gives a value, which it resolves with; past the time
// (20 s unless given) it fails with "BROWSER: no WHAT".
function until(browser, what, probe, timeoutMs) {
  var limit = Date.now() + (timeoutMs || 20000);
  var attempt = function () {
    return Promise.resolve(probe()).then(function (value) {
      if (value) return value;
      if (Date.now() > limit) throw new Error(browser + ': no ' + what);
      return delay(50).then(attempt);
    });
  };
  return attempt();
}

// Closes the connection (if any), kills the process and resolves once it has exited.
function stop(child, connection) {
  if (connection) connection.close();
  child.kill('SIGKILL');
  return new Promise(function (resolve) {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.on('exit', function () { resolve(); });
  });
}

module.exports = { until: until, stop: stop };
