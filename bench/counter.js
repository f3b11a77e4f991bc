'use strict';
// The counting callback that both bench hosts give their tasks to: the bridge's host and
// the JSON peer call the very same function, so neither side does more work per task.
//
// It always counts tasks and calls and keeps the time of the last call. On request it
// also takes each task's latency (the send time that the sender stamped at the end of the
// link, against process.hrtime at the call) and checks that every task is a whole
// hand-off: a link whose check digits fit its sender and number, with the labels of a
// link hand-off. Merged deliveries (hand-offs that the script never sees) are expected; a
// task that fails the check is torn. A whole task is also held against the newest one seen
// from its sender: the same hand-off once more is a repeat, an older one is stale.

var linkLength = 119;
var checkStart = 20;
var senderStart = 80;
var numberStart = 86;

function mix(h) {
  h ^= h >>> 16;
  h = Math.imul(h, 0x85EBCA6B);
  h ^= h >>> 13;
  h = Math.imul(h, 0xC2B2AE35);
  h ^= h >>> 16;
  return h >>> 0;
}

// The 40 check digits of a sender's hand-off, as bench/handoff.h writes them.
function checkDigits(sender, number) {
  var text = '';
  for (var k = 0; k < 5; k++) {
    var word = mix((Math.imul(sender, 0x9E3779B1) + number + Math.imul(k, 0x632BE5AB)) >>> 0);
    text += ('0000000' + word.toString(16)).slice(-8);
  }
  return text;
}

function Counter() {
  this.reset({});
}

Counter.prototype.reset = function (options) {
  this.tasks = 0;
  this.calls = 0;
  this.last = 0n;
  this.latency = !!options.latency;
  this.verify = !!options.verify;
  this.samples = [];
  this.torn = 0;
  this.repeated = 0;
  this.stale = 0;
  this.newest = new Map();
};

Counter.prototype.check = function (task) {
  var url = task.url;
  if (typeof url !== 'string' || url.length !== linkLength ||
      task.statClick !== 'Magnet' || task.browser !== 'ShellOpen' ||
      url.lastIndexOf('magnet:?xt=urn:btih:', 0) !== 0) {
    this.torn++;
    return;
  }
  var sender = Number(url.substr(senderStart, 3));
  var number = Number(url.substr(numberStart, 10));
  if (url.substr(checkStart, 40) !== checkDigits(sender, number)) {
    this.torn++;
    return;
  }
  var newest = this.newest.get(sender);
  if (newest === number) {
    this.repeated++;
  } else if (newest !== undefined && number < newest) {
    this.stale++;
  } else {
    this.newest.set(sender, number);
  }
};

Counter.prototype.onTasks = function (tasks) {
  var now = process.hrtime.bigint();
  this.calls++;
  this.tasks += tasks.length;
  this.last = now;
  if (this.latency) {
    for (var i = 0; i < tasks.length; i++) {
      this.samples.push(Number(now - BigInt(tasks[i].url.slice(-20))));
    }
  }
  if (this.verify) {
    for (var j = 0; j < tasks.length; j++) this.check(tasks[j]);
  }
};

function percentile(sorted, fraction) {
  return sorted[Math.floor((sorted.length - 1) * fraction)];
}

Counter.prototype.report = function () {
  var report = {
    tasks: this.tasks,
    calls: this.calls,
    last: String(this.last),
    torn: this.torn,
    repeated: this.repeated,
    stale: this.stale
  };
  if (this.samples.length > 0) {
    var sorted = Float64Array.from(this.samples).sort();
    report.samples = sorted.length;
    report.p50 = percentile(sorted, 0.5);
    report.p99 = percentile(sorted, 0.99);
    report.max = sorted[sorted.length - 1];
  }
  return report;
};

module.exports = { Counter: Counter, checkDigits: checkDigits };
