'use strict';
// Registers the package's native-messaging agent (velmora-agent) with the browsers, so
// that an extension reaches the download manager, and removes it again:
//
//   const host = require('velmora-new-task/native-host');
//   host.install({ name: 'com.example.downloads',
//                  allowedOrigins: ['chrome-extension://abcdefghijklmnopabcdefghijklmnop/'],
//                  allowedExtensions: ['downloads@example.com'] });
//   host.uninstall({ name: 'com.example.downloads' });
//
// Both run the agent itself (`velmora-agent --install` / `--uninstall`), which writes and
// removes the manifests and, on Windows, the registry keys; docs/native-messaging.md says
// where. An agent in a package manager's version-specific folder (pnpm, npx, ...), which an
// upgrade removes, is first copied to the app's own data folder, and the manifests name the
// copy. They return what was written or removed, and throw an Error that says why when
// that fails.
var childProcess = require('child_process');
var os = require('os');
var path = require('path');
var findProgram = require('./bin/run_program').findProgram;

var browserNames = ['chrome', 'chromium', 'edge', 'brave', 'firefox'];

// A program cannot run from inside an asar archive: a packaged app unpacks this package
// (asarUnpack), and its files are then found beside the archive.
function unpackedFolder(folder) {
  return folder.replace(/([\\/])app\.asar([\\/]|$)/, '$1app.asar.unpacked$2');
}

// The agent the manifests will name: VELMORA_AGENT_PATH when set, else a source build of
// this package, else the prebuild of this platform.
function agentPath() {
  if (process.env.VELMORA_AGENT_PATH) return path.resolve(process.env.VELMORA_AGENT_PATH);
  var found = findProgram(unpackedFolder(__dirname), 'velmora-agent');
  if (!found.file) {
    throw new Error('velmora-new-task: no native-messaging agent for ' + os.platform() + '-' +
      os.arch() + '; looked for ' + found.candidates.join(' and ') + '. In a packaged app, keep ' +
      'the package outside the archive (asarUnpack); in a checkout, run "npm run build".');
  }
  return found.file;
}

function textList(options, key) {
  var value = options[key];
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.some(function (v) { return typeof v !== 'string'; })) {
    throw new TypeError('velmora-new-task: ' + key + ' is an array of strings');
  }
  return value;
}

function commandArguments(command, options) {
  if (!options || typeof options.name !== 'string' || options.name === '') {
    throw new TypeError('velmora-new-task: the host needs a name (lowercase letters, digits, "_" and ".")');
  }
  var args = [command, '--name', options.name];
  var add = function (flag, values) {
    values.forEach(function (value) { args.push(flag, value); });
  };
  if (command === '--install') {
    add('--allowed-origin', textList(options, 'allowedOrigins'));
    add('--allowed-extension', textList(options, 'allowedExtensions'));
    if (options.description !== undefined) args.push('--description', String(options.description));
    if (options.replace !== undefined && typeof options.replace !== 'boolean') {
      throw new TypeError('velmora-new-task: replace is true or false');
    }
    if (options.replace) args.push('--replace');
  }
  var browsers = textList(options, 'browsers');
  browsers.forEach(function (browser) {
    if (browserNames.indexOf(browser) < 0) {
      throw new TypeError('velmora-new-task: unknown browser "' + browser + '" (' +
        browserNames.join(', ') + ')');
    }
  });
  add('--browser', browsers);
  if (options.scope !== undefined) {
    if (options.scope !== 'user' && options.scope !== 'system') {
      throw new TypeError('velmora-new-task: scope is "user" or "system"');
    }
    args.push('--scope', options.scope);
  }
  if (options.userDataDir !== undefined) args.push('--user-data-dir', path.resolve(options.userDataDir));
  return args;
}

function run(command, options) {
  var args = commandArguments(command, options);
  var agent = agentPath();
  var result = childProcess.spawnSync(agent, args, { encoding: 'utf8', windowsHide: true });
  if (result.error) {
    throw new Error('velmora-new-task: cannot run ' + agent + ': ' + result.error.message);
  }
  if (typeof result.status !== 'number') {
    // Deno without --allow-run reports no status at all.
    throw new Error('velmora-new-task: ' + agent + ' did not run' +
      (result.signal ? ' (ended by ' + result.signal + ')' : '') +
      (typeof Deno !== 'undefined' ? '; under Deno the installer needs --allow-run' : ''));
  }
  if (result.status !== 0) {
    var reason = (result.stderr || '').split('\n')[0].replace(/^velmora-agent: /, '');
    throw new Error('velmora-new-task: ' + (command === '--install' ? 'install' : 'uninstall') +
      ' failed: ' + (reason || 'velmora-agent exited ' + result.status));
  }
  return JSON.parse(result.stdout);
}

// Writes the manifests (and registry keys) for options.browsers (every browser whose
// family has ids given, by default), for this user or, with scope 'system', every user.
// A place that holds another program's manifest of that name, or a key that names another
// file, is an Error that names it, and nothing is written, unless options.replace is true.
// Returns { agent, copiedFrom, manifests, registryKeys }: agent is what the browsers start.
function install(options) {
  return run('--install', options);
}

// Removes what install wrote for the same name, browsers and scope, and the folders it
// made, once empty; folders it found stay; the agent's copy once no manifest names it.
// Returns { removed, kept }: kept lists manifests of that name that another program wrote.
function uninstall(options) {
  return run('--uninstall', options);
}

module.exports = { install: install, uninstall: uninstall, agentPath: agentPath };
