'use strict';
// require('velmora-new-task/native-host') in the target's runtime: install writes a manifest
// for each browser family where its browsers look (on Windows, files named by registry keys
// under HKEY_CURRENT_USER, checked with the system's reg.exe), and uninstall removes exactly
// that.
var assert = require('assert');
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');
var test = require('./harness').test;
var h = require('./helpers');

var windows = h.target.name === 'win32';
var driver = path.join(__dirname, 'fixtures', 'install_driver.js');
var origin = 'chrome-extension://bdhdaaocpdfioakpoplaefgofdehiokd/';
var firefoxId = 'downloads@velmora.example';
var name = 'com.velmora.test_' + process.pid;

var registryKeys = [
  'HKEY_CURRENT_USER\\Software\\Google\\Chrome\\NativeMessagingHosts\\',
  'HKEY_CURRENT_USER\\Software\\Chromium\\NativeMessagingHosts\\',
  'HKEY_CURRENT_USER\\Software\\Microsoft\\Edge\\NativeMessagingHosts\\',
  'HKEY_CURRENT_USER\\Software\\BraveSoftware\\Brave-Browser\\NativeMessagingHosts\\',
  'HKEY_CURRENT_USER\\Software\\Mozilla\\NativeMessagingHosts\\'
].map(function (key) { return key + name; });

function runInstaller(env, command, options) {
  var run = h.startHost({ env: env }, driver, [command, JSON.stringify(options)]);
  return h.waitForEvent(run, function (e) { return e.event === 'installer'; }, 0, 60000)
    .then(function (found) { return found.event; });
}

// The default value of a key as reg.exe shows it; null when there is no such key.
function registryDefault(env, key) {
  var command = h.target.windowsCommand('reg', ['query', key, '/ve'], env);
  var result = childProcess.spawnSync(command.file, command.args, { env: command.env, encoding: 'utf8' });
  if (result.status !== 0) return null;
  var match = /REG_SZ\s+(.*?)\s*$/m.exec(result.stdout);
  return match ? match[1] : '';
}

test('install writes one manifest per browser family where the browsers look; uninstall removes exactly that', function () {
  var env = h.target.baseEnv();
  var home = h.scratchFolder('velmora-home-');
  // A home as a desktop has it: its configuration folder is there before any browser.
  fs.mkdirSync(path.join(home, '.config'));
  env.HOME = home;
  delete env.XDG_CONFIG_HOME;
  env.VELMORA_AGENT_PATH = h.targetPath(h.agentPath);
  var installed;
  return runInstaller(env, 'install', {
    name: name, allowedOrigins: [origin], allowedExtensions: [firefoxId], description: 'test host'
  }).then(function (out) {
    assert.ok(out.report, out.error);
    installed = out;
    var manifests = Object.keys(out.manifests).map(function (file) { return out.manifests[file]; });
    var chromium = { name: name, description: 'test host', path: env.VELMORA_AGENT_PATH, type: 'stdio',
      allowed_origins: [origin] };
    var firefox = { name: name, description: 'test host', path: env.VELMORA_AGENT_PATH, type: 'stdio',
      allowed_extensions: [firefoxId] };
    if (windows) {
      // One file per family, each named by the keys of its browsers.
      assert.deepStrictEqual(manifests, [chromium, firefox]);
      assert.deepStrictEqual(out.report.registryKeys, registryKeys);
      var files = Object.keys(out.manifests);
      registryKeys.forEach(function (key, i) {
        assert.strictEqual(registryDefault(env, key), files[i === 4 ? 1 : 0], key);
      });
    } else {
      assert.deepStrictEqual(Object.keys(out.manifests).map(function (f) { return path.relative(home, f); }), [
        '.config/google-chrome/NativeMessagingHosts/' + name + '.json',
        '.config/chromium/NativeMessagingHosts/' + name + '.json',
        '.config/microsoft-edge/NativeMessagingHosts/' + name + '.json',
        '.config/BraveSoftware/Brave-Browser/NativeMessagingHosts/' + name + '.json',
        '.mozilla/native-messaging-hosts/' + name + '.json'
      ]);
      assert.deepStrictEqual(manifests, [chromium, chromium, chromium, chromium, firefox]);
    }
    return runInstaller(env, 'uninstall', { name: name });
  }).then(function (out) {
    assert.ok(out.report, out.error);
    assert.deepStrictEqual(out.report.kept, []);
    var removed = installed.report.registryKeys.concat(Object.keys(installed.manifests));
    assert.deepStrictEqual(out.report.removed.slice().sort(), removed.sort());
    Object.keys(out.manifests).forEach(function (file) {
      assert.strictEqual(out.manifests[file], null, file + ' is gone');
    });
    if (windows) {
      registryKeys.forEach(function (key) { assert.strictEqual(registryDefault(env, key), null, key); });
    } else {
      // The folders install made are gone with the files; those it found stay.
      assert.deepStrictEqual(fs.readdirSync(home), ['.config']);
      assert.deepStrictEqual(fs.readdirSync(path.join(home, '.config')), []);
    }
  });
});

test('install refuses what no browser would take, and writes nothing then', function () {
  var env = h.target.baseEnv();
  var home = h.scratchFolder('velmora-home-');
  env.HOME = home;
  env.VELMORA_AGENT_PATH = h.targetPath(h.agentPath);
  var refused = [
    [{ name: 'Com.Example', allowedOrigins: [origin] }, /host name/],
    [{ name: 'com..example', allowedOrigins: [origin] }, /host name/],
    [{ name: 'com.example', allowedOrigins: ['chrome-extension://*/'] }, /no extension origin/],
    [{ name: 'com.example', allowedOrigins: [origin], browsers: ['firefox'] }, /firefox needs allowed extensions/],
    [{ name: 'com.example', allowedOrigins: [origin], browsers: ['safari'] }, /unknown browser/],
    [{ name: 'com.example' }, /no browser to install for/]
  ];
  return refused.reduce(function (done, entry) {
    return done.then(function () {
      return runInstaller(env, 'install', entry[0]).then(function (out) {
        assert.ok(out.error && entry[1].test(out.error), JSON.stringify(entry[0]) + ': ' + out.error);
      });
    });
  }, Promise.resolve()).then(function () {
    assert.deepStrictEqual(fs.readdirSync(home), []);
  });
});
