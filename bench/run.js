'use strict';
// Runs every benchmark, prints one table and writes it to bench/results.json.
//
//   node bench/run.js [SUITE ...]     suites: handoffs, delivery, task-lists, memory,
//                                     list-end-to-end, bounds, waiting, agent, windows
//
// The programs come from build-bench/ (VELMORA_BENCH_BUILD_DIR names another build folder;
// VELMORA_MODULE_PATH another module). scripts/bench.sh builds them first.
var fs = require('fs');
var os = require('os');
var path = require('path');
var lib = require('./lib');

// Each suite resolves with rows of the table. The Windows hand-offs under Wine join this
// list as one more suite ({name: 'windows', run: require('./windows').run}) when the
// Windows build is there to measure.
var suites = [
  { name: 'clock', run: require('./clock').run },
  { name: 'handoffs', run: require('./handoffs').run },
  { name: 'delivery', run: require('./delivery').run },
  { name: 'task-lists', run: require('./task_lists').run },
  { name: 'memory', run: require('./memory').run },
  { name: 'list-end-to-end', run: require('./list_end_to_end').run },
  { name: 'bounds', run: require('./bounds').run },
  { name: 'waiting', run: require('./waiting').run },
  { name: 'agent', run: require('./agent').run },
  { name: 'windows', run: require('./windows').run }
];

function missingPrograms() {
  var needed = [lib.modulePath].concat(Object.keys(lib.tools).map(function (k) {
    return lib.tools[k];
  }));
  return needed.filter(function (file) { return !fs.existsSync(file); });
}

function formatNumber(value, unit) {
  if (value === null || value === undefined) return '';
  var digits = Number.isInteger(value) || Math.abs(value) >= 1000 ? 0
    : Math.abs(value) >= 100 ? 1 : 2;
  var text = value.toLocaleString('en-US', {
    minimumFractionDigits: digits, maximumFractionDigits: digits
  });
  return unit ? text + ' ' + unit : text;
}

function cells(r) {
  return [
    String(r.item),
    r.name,
    formatNumber(r.figure, r.unit),
    r.reference === null ? '' : formatNumber(r.reference, r.referenceUnit || r.unit) +
      (r.referenceName ? ' (' + r.referenceName + ')' : ''),
    r.ratio === null ? '' : r.ratio.toFixed(2),
    r.goal || '',
    r.met === null ? '' : r.met ? 'yes' : 'NO',
    r.runs || '',
    (r.note ? r.note + '; ' : '') + (r.load === undefined ? '' : 'load ' + r.load.toFixed(2))
  ];
}

function printTable(rows) {
  var header = ['#', 'Measure', 'Figure', 'Reference (same run)', 'Ratio', 'Goal', 'Met',
    'Runs (medians)', 'Note'];
  var table = [header].concat(rows.map(cells));
  var widths = header.map(function (_, c) {
    return Math.max.apply(null, table.map(function (line) { return line[c].length; }));
  });
  var line = function (values) {
    return '| ' + values.map(function (v, c) { return v.padEnd(widths[c]); }).join(' | ') + ' |';
  };
  console.log(line(header));
  console.log('|' + widths.map(function (w) { return '-'.repeat(w + 2); }).join('|') + '|');
  rows.forEach(function (r) { console.log(line(cells(r))); });
}

function machine() {
  var cpus = os.cpus();
  return {
    cpu: cpus.length ? cpus[0].model : 'unknown',
    cpus: cpus.length,
    memory: os.totalmem(),
    kernel: os.release(),
    node: process.version
  };
}

function main() {
  var wanted = process.argv.slice(2);
  var unknown = wanted.filter(function (name) {
    return !suites.some(function (s) { return s.name === name; });
  });
  if (unknown.length > 0) {
    console.error('bench: unknown suite ' + unknown.join(', ') + '; known: ' +
      suites.map(function (s) { return s.name; }).join(', '));
    process.exit(64);
  }
  var missing = missingPrograms();
  if (missing.length > 0) {
    console.error('bench: missing ' + missing.join(', ') + '\nbench: run npm run bench, which ' +
      'builds them first');
    process.exit(1);
  }
  var chosen = suites.filter(function (s) {
    return wanted.length === 0 || wanted.indexOf(s.name) >= 0 || s.name === 'clock';
  });
  var rows = [];
  var started = Date.now();
  var chain = Promise.resolve();
  chosen.forEach(function (suite) {
    chain = chain.then(function () {
      var begun = Date.now();
      process.stderr.write('bench: ' + suite.name + ' ...');
      return suite.run().then(function (suiteRows) {
        process.stderr.write(' ' + ((Date.now() - begun) / 1000).toFixed(1) + ' s\n');
        rows = rows.concat(suiteRows);
      });
    });
  });
  chain.then(function () {
    lib.removeDesktops();
    console.log('');
    printTable(rows);
    var seconds = (Date.now() - started) / 1000;
    console.log('\n' + rows.filter(function (r) { return r.met === false; }).length +
      ' goal(s) not met; ' + seconds.toFixed(0) + ' s; ' + machine().cpus + ' x ' +
      machine().cpu + ', Node ' + process.version);
    var results = {
      date: new Date().toISOString(),
      machine: machine(),
      seconds: seconds,
      rows: rows
    };
    fs.writeFileSync(path.join(__dirname, 'results.json'), JSON.stringify(results, null, 2) + '\n');
  }).catch(function (error) {
    lib.removeDesktops();
    console.error('\nbench: ' + (error && error.stack || error));
    process.exit(1);
  });
}

main();
