'use strict';
// What both browsers' drivers need: a poll until a probe gives a value, the wait for the
// file where the browser writes its protocol's port, an evaluation whose value comes back
// as JSON, and the stop of the browser's process with its protocol connection, also when
// its start fails.
var fs = require('fs');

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

// Resolves with parse(text) of the file once the browser has written it; parse gives null
// for a file that is not whole yet. Fails at once if the browser has ended.
function untilPortFile(browser, child, file, parse) {
  return until(browser, 'port file ' + file, function () {
    var parsed = null;
    try {
      parsed = parse(fs.readFileSync(file, 'utf8'));
    } catch (e) {
      parsed = null;
    }
    if (!parsed && (child.exitCode !== null || child.signalCode !== null)) throw new Error(browser + ' ended');
    return parsed;
  });
}

// The value of the expression (which may give a promise; the value must be
// JSON-serialisable), through run(wrapped), which evaluates the wrapped expression and
// resolves with its string value. The page turns the value into JSON text itself, since
// the protocols' own by-value forms differ on what they keep.
function evaluateAsJson(expression, run) {
  return run('(async () => JSON.stringify(await (' + expression + ')))()').then(function (text) {
    return JSON.parse(text);
  });
}

// For the end of a start that failed after the browser was spawned: its caller gets no
// browser to stop, so the start stops it, and the error gets the end of its log.
function failedStart(browser, error) {
  return browser.stop().then(function () {
    error.message += '\n' + browser.name + ' log (end):\n' + browser.log().slice(-3000);
    throw error;
  });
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

module.exports = { until: until, untilPortFile: untilPortFile, evaluateAsJson: evaluateAsJson,
  failedStart: failedStart, stop: stop };
