'use strict';
// The latencies compare a send time stamped by a C sender (CLOCK_MONOTONIC) with
// process.hrtime at the callback. libuv reads CLOCK_MONOTONIC for it on Linux; this checks
// it on the machine at hand: every reading of the probe must fall between two readings of
// process.hrtime taken around it.
var lib = require('./lib');

var trials = 20;

function run() {
  var bracketed = 0;
  var widths = [];
  var bootOffsets = [];
  for (var i = 0; i < trials; i++) {
    var before = process.hrtime.bigint();
    var out = lib.runSync(lib.tools.clock, []).trim().split(' ');
    var after = process.hrtime.bigint();
    var monotonic = BigInt(out[0]);
    if (before <= monotonic && monotonic <= after) bracketed++;
    widths.push(Number(after - before) / 1e6);
    bootOffsets.push(Number(BigInt(out[1]) - monotonic) / 1e6);
  }
  var offset = lib.median(bootOffsets);
  return Promise.resolve([lib.row({
    item: 1,
    name: 'process.hrtime reads CLOCK_MONOTONIC (probe between two readings)',
    figure: bracketed, unit: 'of ' + trials, goal: 'all', met: bracketed === trials,
    runs: trials + ' probes',
    note: 'window ' + lib.median(widths).toFixed(2) + ' ms; CLOCK_BOOTTIME is ' +
      offset.toFixed(1) + ' ms ahead' +
      (Math.abs(offset) < lib.median(widths) ? ' (no suspend yet: equal here)' : '')
  })]);
}

module.exports = { run: run };
