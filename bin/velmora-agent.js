#!/usr/bin/env node
'use strict';
// `velmora-agent` for npx and package scripts (`npx velmora-agent --install ...`): runs the
// native-messaging agent of this platform (a source build in build/ when there is one, as
// for the module) with the arguments given, and ends with its exit code. The manifests it
// writes name the agent program itself, never this script.
var childProcess = require('child_process');
var fs = require('fs');
var os = require('os');
var path = require('path');

var root = path.join(__dirname, '..');
var name = os.platform() === 'win32' ? 'velmora-agent.exe' : 'velmora-agent';
var candidates = [
  path.join(root, 'build', name),
  path.join(root, 'prebuilds', os.platform() + '-' + os.arch(), name)
];
var sender = candidates.filter(function (file) { return fs.existsSync(file); })[0];
if (!sender) {
  process.stderr.write('velmora-agent: no agent for ' + os.platform() + '-' + os.arch() +
    '; looked for ' + candidates.join(' and ') + '. Run "npm run build" in ' + root + '.\n');
  process.exit(1);
}
var result = childProcess.spawnSync(sender, process.argv.slice(2), { stdio: 'inherit' });
if (result.error) {
  process.stderr.write('velmora-agent: cannot run ' + sender + ': ' + result.error.message + '\n');
  process.exit(1);
}
if (result.signal) process.kill(process.pid, result.signal);
process.exit(result.status);
