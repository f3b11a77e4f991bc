'use strict';
// The runs of the delivery bench, for the Linux host (delivery_host.js) and the Windows one
// (win32_delivery_host.js): each run hands the window one task list with a synchronous
// sender, so that when the sender returns the list has been read, the queue published and
// the new-task channel signalled, while this thread has not yet gone back to its event
// loop. The time from there to the callback is the delivery: the objects being made and
// the call. The first delivered array, as one JSON text, is what JSON.parse reads after
// every run.
//
// Neither side keeps what it made past its own run, and with --expose-gc each run starts
// from an empty young generation: both make about the same objects, and a scavenge that the
// rhythm of the runs puts into one of them would charge it for the other's objects as well
// as its own.
//
// process.hrtime (not its bigint form) because some of the Windows runtimes predate that.

function elapsedNs(start) {
  var t = process.hrtime(start);
  return t[0] * 1e9 + t[1];
}

// A minor collection, where the runtime offers one.
function emptyYoungGeneration() {
  if (typeof global.gc === 'function') global.gc({ type: 'minor' });
}

// bridge: the loaded module with its window started; handOver(): hands over the list and
// returns once the window has answered. Resolves with the delivery and JSON.parse times
// (ns), the number of tasks and the JSON text; rejects when a delivery differs in length.
function measureDeliveries(bridge, handOver, runs) {
  var waiting = null;
  bridge.setNewTaskCallback(function (tasks) { waiting(tasks); });

  function deliverOnce(keepText) {
    return new Promise(function (resolve) {
      emptyYoungGeneration();
      handOver();
      var start = process.hrtime();
      waiting = function (tasks) {
        var ns = elapsedNs(start);
        waiting = null;
        resolve({ ns: ns, count: tasks.length, text: keepText ? JSON.stringify(tasks) : null });
      };
    });
  }

  function parseOnce(text) {
    emptyYoungGeneration();
    var start = process.hrtime();
    var tasks = JSON.parse(text);
    var ns = elapsedNs(start);
    if (!Array.isArray(tasks)) throw new Error('JSON.parse gave no array');
    return ns;
  }

  var result = { delivered: [], parsed: [], tasks: 0, text: null };
  var chain = Promise.resolve();
  for (var i = 0; i < runs; i++) {
    chain = chain.then(function () {
      return deliverOnce(result.text === null);
    }).then(function (delivery) {
      if (result.text === null) {
        result.text = delivery.text;
        result.tasks = delivery.count;
      }
      if (delivery.count !== result.tasks) throw new Error('a delivery lost tasks');
      result.delivered.push(delivery.ns);
      result.parsed.push(parseOnce(result.text));
    });
  }
  return chain.then(function () { return result; });
}

module.exports = { measureDeliveries: measureDeliveries };
