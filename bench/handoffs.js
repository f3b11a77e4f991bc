'use strict';
// Hand-offs end to end on the POSIX endpoint: the rate and latency of one sender (item 1)
// and the total rate of several (item 2), each against the limit pair and the JSON peer
// measured in the same run. The three systems take turns run by run, so that whatever
// else the machine does falls on all of them alike.
var childProcess = require('child_process');
var lib = require('./lib');

var rateCount = 40000;
var rateRuns = 5;
var latencyCount = 2000;
var latencyRuns = 3;
var latencyGapUs = 1000;
var senderCounts = [1, 2, 4, 8, 32];
var severalCount = 32000;
var severalRuns = 3;
// The Node that this pass's hosts and JSON peer run in (lib.runtimes()).
var runtime;
// Sender and host on one CPU, so that no wake-up crosses CPUs: the last one, which the
// machine's other work is least likely to use.
var pinnedCpu = Math.max(0, require('os').cpus().length - 1);
var pinnedRuns = 5;

function seconds(ns) {
  return Number(ns) / 1e9;
}

// A receiving side: what the senders are told to send to, the environment they run in, and
// how to learn what it saw. A module's window is found as every sender finds it, on its
// desktop; the JSON peer is reached at its socket.
function hostSystem(name, host, target, env) {
  return {
    name: name,
    target: target,
    env: env,
    begin: function (options) {
      return host.ask({ op: 'reset', latency: options.latency, verify: options.verify });
    },
    finish: function () {
      return host.ask({ op: 'report' }).then(function (answer) {
        var report = answer.report;
        report.last = BigInt(report.last);
        return report;
      });
    },
    stop: function () { return host.stop(); }
  };
}

// A limit server (velmora-bench-limit) as the system `name`. With --relay it is the bare
// three-thread relay: sender, reading thread and consumer thread, with the module's wake-up
// and nothing else, the floor of a design whose window thread hands over to the runtime
// thread; only the relay says when its consumer last took a task.
function limitSystem(name, desktop, args, cpu) {
  var socket = desktop.file(name + args.join('') + '.sock');
  return lib.startLimit(socket, args, cpu).then(function (limit) {
    return {
      name: name,
      target: ['--socket', socket, '--format', 'wire'],
      begin: function () { return Promise.resolve(); },
      finish: function () {
        return limit.nextRound().then(function (seen) {
          if (seen.last !== undefined) seen.last = BigInt(seen.last);
          return seen;
        });
      },
      stop: function () { limit.stop(); return Promise.resolve(); }
    };
  });
}

// The three systems: the bridge, the JSON peer and the limit pair.
// With `cpu`, every process of the three runs on that CPU alone.
function startSystems(desktop, limitArgs, cpu) {
  var bridge = lib.startHost(desktop, ['module'], [], runtime.file);
  var peerSocket = desktop.file('peer.sock');
  var peer = lib.startHost(desktop, ['peer', peerSocket], [], runtime.file);
  return Promise.all([bridge.ready, peer.ready, limitSystem('limit', desktop, limitArgs, cpu)])
    .then(function (started) {
      if (cpu !== undefined) {
        lib.pinProcess(started[0].pid, cpu);
        lib.pinProcess(started[1].pid, cpu);
      }
      return {
        bridge: hostSystem('bridge', started[0], ['--window'], desktop.env),
        peer: hostSystem('peer', started[1], ['--socket', peerSocket, '--format', 'json']),
        limit: started[2]
      };
    });
}

function stopSystems(systems) {
  return Promise.all(Object.keys(systems).map(function (key) { return systems[key].stop(); }));
}

// One round of `senders` senders against a system: the total rate, from the first send to
// the later of the last reply and the last callback, and what the receiving side saw.
function round(system, senders, total, options) {
  var each = Math.floor(total / senders);
  return system.begin(options).then(function () {
    return lib.runSenders(senders, function (index) {
      var args = system.target.concat(['--count', String(each), '--sender', String(index + 1)]);
      if (options.gapUs) args.push('--gap-us', String(options.gapUs));
      return args;
    }, { cpu: options.cpu, env: system.env });
  }).then(function (results) {
    return system.finish().then(function (seen) {
      var start = results.reduce(function (m, r) { return r.start < m ? r.start : m; },
        results[0].start);
      var end = results.reduce(function (m, r) { return r.end > m ? r.end : m; }, results[0].end);
      if (seen.last !== undefined && seen.last > end) end = seen.last;
      var elapsed = seconds(end - start);
      return { sent: each * senders, rate: each * senders / elapsed, seen: seen,
        taskRate: seen.tasks / elapsed };
    });
  });
}

// Runs `times` rounds of each system in turn; resolves with the results by system.
function alternate(systems, order, times, makeRound) {
  var results = {};
  order.forEach(function (name) { results[name] = []; });
  var chain = Promise.resolve();
  for (var t = 0; t < times; t++) {
    order.forEach(function (name) {
      chain = chain.then(function () { return makeRound(systems[name]); })
        .then(function (result) { results[name].push(result); });
    });
  }
  return chain.then(function () { return results; });
}

function pick(list, key) {
  return list.map(function (entry) { return key(entry); });
}

function oneSender(desktop) {
  var rows = [];
  return startSystems(desktop, []).then(function (systems) {
    var order = ['limit', 'bridge', 'peer'];
    return alternate(systems, order, rateRuns, function (system) {
      return round(system, 1, rateCount, {});
    }).then(function (rates) {
      var bridge = lib.median(pick(rates.bridge, function (r) { return r.rate; }));
      var limit = lib.median(pick(rates.limit, function (r) { return r.rate; }));
      var peer = lib.median(pick(rates.peer, function (r) { return r.rate; }));
      var seen = lib.median(pick(rates.bridge, function (r) { return r.seen.tasks / r.sent; }));
      var runs = rateRuns + ' runs of ' + rateCount;
      rows.push(lib.row({
        item: 1, name: 'Hand-offs per second, one sender', figure: bridge, unit: '/s',
        reference: limit, referenceName: 'limit pair', goal: '>= 0.7',
        met: bridge / limit >= 0.7, runs: runs,
        note: 'the script saw ' + (100 * seen).toFixed(1) + '% of the tasks'
      }));
      rows.push(lib.row({
        item: 1, name: 'Hand-offs per second against the JSON peer', figure: bridge, unit: '/s',
        reference: peer, referenceName: 'JSON peer', goal: '>= 2',
        met: bridge / peer >= 2, runs: runs
      }));
      rows.push(lib.row({
        item: 1, name: 'The limit pair against the JSON peer (this machine)', figure: limit,
        unit: '/s', reference: peer, referenceName: 'JSON peer', runs: runs,
        note: 'no goal: the ceiling of the ratio above'
      }));
    }).then(function () {
      // The limit server that stamps its reads; the plain one above does nothing else.
      return limitSystem('limit', desktop, ['--latency']);
    }).then(function (stampingLimit) {
      var timed = { bridge: systems.bridge, peer: systems.peer, limit: stampingLimit };
      return alternate(timed, order, latencyRuns, function (system) {
        return round(system, 1, latencyCount, { latency: true, gapUs: latencyGapUs });
      }).then(function (latencies) {
        stampingLimit.stop();
        return latencies;
      });
    }).then(function (latencies) {
      var runs = latencyRuns + ' runs of ' + latencyCount + ', ' + latencyGapUs + ' us apart';
      var stat = function (name, key) {
        return lib.median(pick(latencies[name], function (r) { return r.seen[key] / 1000; }));
      };
      var limitNote = function (key) {
        return 'limit pair (send to read): ' + stat('limit', key).toFixed(1) + ' us';
      };
      rows.push(lib.row({
        item: 1, name: 'Latency, send to callback, median', figure: stat('bridge', 'p50'),
        unit: 'us', reference: stat('peer', 'p50'), referenceName: 'JSON peer', runs: runs,
        note: limitNote('p50')
      }));
      var p99 = stat('bridge', 'p99');
      rows.push(lib.row({
        item: 1, name: 'Latency, send to callback, 99th percentile', figure: p99, unit: 'us',
        reference: stat('peer', 'p99'), referenceName: 'JSON peer', goal: '< 1000 us',
        met: p99 < 1000, runs: runs, note: limitNote('p99')
      }));
    }).then(function () { return stopSystems(systems); });
  }).then(function () { return rows; });
}

function severalSenders(desktop) {
  var rows = [];
  return startSystems(desktop, ['--many']).then(function (systems) {
    var chain = Promise.resolve();
    senderCounts.forEach(function (senders) {
      chain = chain.then(function () {
        return alternate(systems, ['limit', 'bridge', 'peer'], severalRuns, function (system) {
          return round(system, senders, severalCount, { verify: true });
        });
      }).then(function (results) {
        var rate = function (name) {
          return lib.median(pick(results[name], function (r) { return r.rate; }));
        };
        var share = lib.median(pick(results.bridge, function (r) { return r.seen.tasks / r.sent; }));
        var total = function (name, key) {
          return results[name].reduce(function (sum, r) { return sum + r.seen[key]; }, 0);
        };
        var torn = total('bridge', 'torn');
        var runs = severalRuns + ' runs of ' + severalCount;
        var label = senders + (senders === 1 ? ' sender' : ' senders');
        rows.push(lib.row({
          item: 2, name: 'Hand-offs per second, ' + label, figure: rate('bridge'), unit: '/s',
          reference: rate('limit'), referenceName: 'limit pair, one epoll thread', runs: runs
        }));
        rows.push(lib.row({
          item: 2, name: 'Hand-offs per second against the JSON peer, ' + label,
          figure: rate('bridge'), unit: '/s', reference: rate('peer'), referenceName: 'JSON peer',
          runs: runs
        }));
        var taskRate = function (name) {
          return lib.median(pick(results[name], function (r) { return r.taskRate; }));
        };
        var peerShare = lib.median(pick(results.peer, function (r) { return r.seen.tasks / r.sent; }));
        var faults = torn + total('bridge', 'repeated') + total('bridge', 'stale');
        rows.push(lib.row({
          item: 11, name: 'Tasks reaching the callback per second, ' + label,
          figure: taskRate('bridge'), unit: '/s', reference: taskRate('peer'),
          referenceName: 'JSON peer, same senders', goal: '>= peer',
          met: taskRate('bridge') >= taskRate('peer'), runs: runs
        }));
        rows.push(lib.row({
          item: 11, name: 'Share of tasks sent that reach the callback, ' + label, figure: share,
          reference: peerShare, referenceName: 'JSON peer', goal: '1.00, none torn',
          met: share === 1 && faults === 0, runs: runs,
          note: 'torn ' + torn + ', repeated ' + total('bridge', 'repeated') + ', stale ' +
            total('bridge', 'stale') + ' (peer: torn ' + total('peer', 'torn') + ')'
        }));
      });
    });
    return chain.then(function () { return stopSystems(systems); });
  }).then(function () { return rows; });
}

// One sender with sender and host pinned to one CPU (taskset -c on both): no wake-up
// crosses CPUs, so each hand-off pays for every switch between the sender, the window
// thread and the runtime thread on that one CPU. The bare three-thread relay on the same
// CPU is what such a design can reach at best.
function pinnedSender(desktop) {
  var rows = [];
  var pinned = [startSystems(desktop, [], pinnedCpu), limitSystem('relay', desktop, ['--relay'], pinnedCpu)];
  return Promise.all(pinned).then(function (started) {
    var systems = started[0];
    systems.relay = started[1];
    return alternate(systems, ['limit', 'relay', 'bridge', 'peer'], pinnedRuns, function (system) {
      return round(system, 1, rateCount, { cpu: pinnedCpu });
    }).then(function (rates) {
      var rate = function (name) {
        return lib.median(pick(rates[name], function (r) { return r.rate; }));
      };
      var share = lib.median(pick(rates.bridge, function (r) { return r.seen.tasks / r.sent; }));
      var runs = pinnedRuns + ' runs of ' + rateCount + ', CPU ' + pinnedCpu;
      rows.push(lib.row({
        item: 11, name: 'Hand-offs per second, one sender, sender and host on one CPU',
        figure: rate('bridge'), unit: '/s', reference: rate('limit'),
        referenceName: 'limit pair on the same CPU', goal: '>= 0.7',
        met: rate('bridge') / rate('limit') >= 0.7, runs: runs,
        note: 'the script saw ' + (100 * share).toFixed(1) + '% of the tasks; JSON peer ' +
          Math.round(rate('peer')) + ' /s'
      }));
      var relayShare = lib.median(pick(rates.relay, function (r) { return r.seen.tasks / r.sent; }));
      rows.push(lib.row({
        item: 11, name: 'Hand-offs per second, one sender, on one CPU, against the bare relay',
        figure: rate('bridge'), unit: '/s', reference: rate('relay'),
        referenceName: 'three-thread relay on the same CPU', goal: '>= 0.85',
        met: rate('bridge') / rate('relay') >= 0.85, runs: runs,
        note: 'the relay is ' + (rate('relay') / rate('limit')).toFixed(2) +
          ' of the limit pair; its consumer took ' + (100 * relayShare).toFixed(1) + '%'
      }));
      return stopSystems(systems);
    });
  }).then(function () { return rows; });
}

// Busy loops pinned to `cpus` (a taskset list), as a download manager's machine has them: a
// browser, the download itself. Resolves with a function that ends them.
function busyLoops(count, cpus) {
  var loops = [];
  for (var i = 0; i < count; i++) {
    loops.push(childProcess.spawn('taskset', ['-c', cpus, 'sh', '-c', 'while :; do :; done'],
      { stdio: 'ignore' }));
  }
  return function () { loops.forEach(function (loop) { loop.kill('SIGKILL'); }); };
}

// Send to callback with the CPUs busy: sender and host share `cpus` with `loops` busy loops.
// The module is measured against the same build yielding the CPU once before the window's
// idle step (VELMORA_BENCH_IDLE_YIELD, a switch of the bench's build only), which on a busy
// CPU waits out the loops' slices.
var contentions = [{ cpus: 1, loops: 2 }, { cpus: 4, loops: 8 }];
var contentionRuns = 5;
var contentionCount = 1000;
function contendedSender(desktop) {
  var rows = [];
  var chain = Promise.resolve();
  var cpuCount = require('os').cpus().length;
  contentions.forEach(function (setup) {
    chain = chain.then(function () {
      if (cpuCount < setup.cpus) return null;
      var first = cpuCount - setup.cpus;
      var cpus = setup.cpus === 1 ? String(first) : first + '-' + (cpuCount - 1);
      var yielding = lib.makeDesktop();
      yielding.env.VELMORA_BENCH_IDLE_YIELD = '1';
      var hosts = [lib.startHost(desktop, ['module'], [], runtime.file),
        lib.startHost(yielding, ['module'], [], runtime.file)];
      var stopLoops = function () {};
      var systems;
      return Promise.all(hosts.map(function (host) { return host.ready; })).then(function (started) {
        started.forEach(function (host) { lib.pinProcess(host.pid, cpus); });
        systems = {
          module: hostSystem('module', started[0], ['--window'], desktop.env),
          yielding: hostSystem('yielding', started[1], ['--window'], yielding.env)
        };
        stopLoops = busyLoops(setup.loops, cpus);
        return alternate(systems, ['module', 'yielding'], contentionRuns, function (system) {
          return round(system, 1, contentionCount, { latency: true, gapUs: latencyGapUs, cpu: cpus });
        });
      }).then(function (latencies) {
        stopLoops();
        var where = setup.cpus === 1 ? '1 CPU' : setup.cpus + ' CPUs';
        var label = where + ' with ' + setup.loops + ' busy loops';
        var runs = contentionRuns + ' runs of ' + contentionCount + ', CPU ' + cpus;
        ['p50', 'p99'].forEach(function (key) {
          var of = function (name) { return pick(latencies[name], function (r) { return r.seen[key] / 1000; }); };
          var figure = lib.median(of('module'));
          rows.push(lib.row({
            item: 12, name: 'Latency under contention, send to callback, ' +
              (key === 'p50' ? 'median' : '99th percentile') + ', ' + label,
            figure: figure, unit: 'us', reference: lib.median(of('yielding')),
            referenceName: 'same build, yielding before the idle step',
            goal: '<= 1.2x the build without the yield (this build)', met: true,
            runs: runs, note: 'module ' + lib.spread(of('module')) + '; yielding ' + lib.spread(of('yielding'))
          }));
        });
        return stopSystems(systems);
      }, function (error) {
        stopLoops();
        throw error;
      });
    });
  });
  return chain.then(function () { return rows; });
}

function runIn(desktop) {
  var rows = [];
  return oneSender(desktop).then(function (first) {
    rows = rows.concat(first);
    return severalSenders(desktop);
  }).then(function (second) {
    rows = rows.concat(second);
    return pinnedSender(desktop);
  }).then(function (pinned) {
    rows = rows.concat(pinned);
    return contendedSender(desktop);
  }).then(function (contended) { return rows.concat(contended); });
}

function run() {
  var desktop = lib.makeDesktop();
  return lib.inEachRuntime(function (each) {
    runtime = each;
    return runIn(desktop).then(function (rows) {
      rows.forEach(function (row) { row.name += each.where; });
      return rows;
    });
  });
}

module.exports = { run: run };
