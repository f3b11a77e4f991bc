'use strict';
// What velmora-send says of itself: the help on standard output, the version, a command's
// own help instead of a send.
var assert = require('assert');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');

var version = require(path.join(h.root, 'package.json')).version;
var commands = ['command-line', 'right-click', 'link', 'text', 'text-raw', 'copydata',
  'copydata-file', 'message', 'tasks', 'list-file', 'registry', 'shared'];

// Wine hands a Windows program's output on with CR LF.
function lines(text) { return text.replace(/\r\n/g, '\n'); }

test('--help lists every command, every WM_COPYDATA kind and the exit codes, on standard output', function () {
  var desktop = h.makeDesktop();
  var result = h.sendSync(desktop, ['--help']);
  assert.strictEqual(result.status, 0, result.stderr);
  assert.strictEqual(result.stderr, '');
  var help = lines(result.stdout);
  commands.forEach(function (name) {
    assert.ok(new RegExp('^  ' + name + ' ', 'm').test(help), name + ' is missing:\n' + help);
  });
  [1, 2, 4, 5, 8].forEach(function (kind) {
    assert.ok(new RegExp('^  ' + kind + '  ', 'm').test(help), 'kind ' + kind + ':\n' + help);
  });
  [0, 1, 2, 3, 4, 64].forEach(function (code) {
    assert.ok(new RegExp('^  ' + code + ' +\\S', 'm').test(help), 'exit code ' + code + ':\n' + help);
  });
});

test('--version prints the package version', function () {
  var result = h.sendSync(h.makeDesktop(), ['--version']);
  assert.strictEqual(result.status, 0, result.stderr);
  assert.strictEqual(lines(result.stdout), version + '\n');
});

test('COMMAND --help explains the command and sends nothing; after -- it is sent', function () {
  // No host on this desktop: a send would exit 2.
  var desktop = h.makeDesktop();
  var rows = [
    [['command-line', '--help'], 0, /^usage: velmora-send .*command-line TEXT\n\nSends TEXT as a command line/],
    [['tasks', '--help'], 0, /--via file {6}into a new temporary file/],
    [['text', '--help'], 0, /HTTPS:\/\/example\.com\/a\.zip arrives as it stands/],
    [['command-line', '--', '--help'], 2, null],
    [['copydata', '8', '--text', '--help'], 2, null]
  ];
  rows.forEach(function (row) {
    var result = h.sendSync(desktop, row[0]);
    assert.strictEqual(result.status, row[1], row[0].join(' ') + ': ' + result.stderr);
    if (row[2]) assert.ok(row[2].test(lines(result.stdout)), row[0].join(' ') + ':\n' + result.stdout);
  });
});
