'use strict';
// The suite's test runner, the same on every runtime the suite runs on (Node 8 has no
// node:test): test(name, fn) adds a test, after(fn) a hook that runs once the file's tests
// are done. The tests run one at a time in their order; fn may return a promise, and gets a
// context whose skip(why) marks the test skipped. One line per test, then a summary; the
// process fails when a test or a hook failed, or when the runtime ran out of work while a
// test was still waiting. It exits once the hooks are done, whatever a test left running.
var tests = [];
var hooks = [];
var scheduled = false;
var finished = false;
var current = null;
var failed = 0;
// VELMORA_TEST_NAME runs only the tests whose name holds it, to chase one failure.
var only = process.env.VELMORA_TEST_NAME || '';

function write(text) {
  process.stdout.write(text + '\n');
}

function describe(error) {
  return '  ' + String(error && error.stack || error).split('\n').join('\n  ');
}

// Runs fn(arg) and resolves with its error, or null once it (or its promise) is done.
function attempt(fn, arg) {
  return Promise.resolve().then(function () { return fn(arg); }).then(function () {
    return null;
  }, function (error) {
    return error === undefined || error === null ? new Error(String(error)) : error;
  });
}

function runHooks(index) {
  if (index >= hooks.length) return Promise.resolve();
  return attempt(hooks[index]).then(function (error) {
    if (error) {
      failed++;
      write('not ok - after hook\n' + describe(error));
    }
    return runHooks(index + 1);
  });
}

function runTests(index) {
  if (index >= tests.length) return Promise.resolve();
  var entry = tests[index];
  var context = {
    skipped: null,
    skip: function (why) { context.skipped = why === undefined ? '' : String(why); }
  };
  var started = Date.now();
  current = entry.name;
  return attempt(entry.fn, context).then(function (error) {
    if (error) {
      failed++;
      write('not ok - ' + entry.name + '\n' + describe(error));
    } else if (context.skipped !== null) {
      write('ok - ' + entry.name + ' # SKIP ' + context.skipped);
    } else {
      write('ok - ' + entry.name + ' (' + (Date.now() - started) + ' ms)');
    }
    return runTests(index + 1);
  });
}

function run() {
  runTests(0).then(function () {
    current = null;
    return runHooks(0);
  }).then(function () {
    finished = true;
    write('# tests ' + tests.length + ', failed ' + failed);
    // What a failed test left running (a host, a sender) must not keep the file alive: the
    // exit handlers end it.
    process.exit(failed ? 1 : 0);
  });
}

process.on('exit', function () {
  if (finished) return;
  write('not ok - ' + (current === null ? 'after hooks' : current) +
    '\n  the runtime ran out of work before it finished');
  process.exitCode = 1;
});

function schedule() {
  if (scheduled) return;
  scheduled = true;
  setImmediate(run);
}

module.exports = {
  test: function (name, fn) {
    if (only && name.indexOf(only) < 0) return;
    tests.push({ name: name, fn: fn });
    schedule();
  },
  after: function (fn) {
    hooks.push(fn);
    schedule();
  }
};
