'use strict';
// Polls probe() every 50 ms until it gives a value, which it resolves with; past the time
// (20 s unless given) it fails with "BROWSER: no WHAT".
function delay(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
}

module.exports = function until(browser, what, probe, timeoutMs) {
  var limit = Date.now() + (timeoutMs || 20000);
  var attempt = function () {
    return Promise.resolve(probe()).then(function (value) {
      if (value) return value;
      if (Date.now() > limit) throw new Error(browser + ': no ' + what);
      return delay(50).then(attempt);
    });
  };
  return attempt();
};
