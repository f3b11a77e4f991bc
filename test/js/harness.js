'use strict';
// node:test where the runtime has it; on older runtimes a small runner with the same
// test(name, fn) form, so one suite serves every runtime.
var builtin = null;
try {
  builtin = require('node:test');
} catch (e) {
  builtin = null;
}

if (builtin) {
  module.exports = { test: builtin.test };
} else {
  var queue = [];
  var scheduled = false;
  var run = function () {
    var failed = 0;
    var index = 0;
    var next = function () {
      if (index >= queue.length) {
        process.stdout.write('# tests ' + queue.length + ', failed ' + failed + '\n');
        process.exitCode = failed ? 1 : 0;
        return;
      }
      var entry = queue[index++];
      var started = Date.now();
      Promise.resolve().then(function () { return entry.fn(); }).then(function () {
        process.stdout.write('ok - ' + entry.name + ' (' + (Date.now() - started) + ' ms)\n');
      }, function (error) {
        failed++;
        process.stdout.write('not ok - ' + entry.name + '\n  ' +
          String(error && error.stack || error).split('\n').join('\n  ') + '\n');
      }).then(next);
    };
    next();
  };
  module.exports = {
    test: function (name, fn) {
      queue.push({ name: name, fn: fn });
      if (!scheduled) {
        scheduled = true;
        setImmediate(run);
      }
    }
  };
}
