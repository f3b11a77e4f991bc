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
    [{ name: 'com.example' }, /no browser to install for/],
    [{ name: 'com.example', allowedOrigins: [origin], replace: 'yes' }, /replace is true or false/]
  ].concat(['foo', 'a b', '*', '{not-a-guid}', 'x@', '{0123-4567}', 'a@b@c', 'é@x.com',
    '{01234567-89ab-cdef-0123-456789abcdeg}'].map(function (id) {
    return [{ name: 'com.example', allowedExtensions: [id] }, /is no Firefox extension id \(\{GUID\}/];
  }));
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

// Firefox takes an extension id in braces as a GUID, or one like an email address.
test('install takes the Firefox ids Firefox takes', function () {
  var env = h.target.baseEnv();
  env.HOME = h.scratchFolder('velmora-home-');
  env.VELMORA_AGENT_PATH = h.targetPath(h.agentPath);
  var ids = ['{01234567-89ab-CDEF-0123-456789abcdef}', '@x', 'downloads@velmora.example',
    'a-b_c.d@e-f_g.h'];
  return runInstaller(env, 'install', { name: name, allowedExtensions: ids }).then(function (out) {
    assert.ok(out.report, out.error);
    var manifests = Object.keys(out.manifests).map(function (file) { return out.manifests[file]; });
    assert.deepStrictEqual(manifests.map(function (m) { return m.allowed_extensions; }), [ids]);
    return runInstaller(env, 'uninstall', { name: name });
  }).then(function (out) {
    assert.ok(out.report, out.error);
  });
});

// Another program's manifest of the same name (or, on Windows, a key that names another
// program's file) is never overwritten or removed unasked: install names it and writes
// nothing; with replace it takes the place, and uninstall then removes what it wrote.
test('install refuses to replace another program\'s manifest, unless asked; uninstall keeps folders it found', function () {
  var env = h.target.baseEnv();
  var home = h.scratchFolder('velmora-home-');
  env.HOME = home;
  delete env.XDG_CONFIG_HOME;
  env.VELMORA_AGENT_PATH = h.targetPath(h.agentPath);
  var foreign = { name: name, description: 'another program', path: '/opt/other/other-host',
    type: 'stdio', allowed_origins: [origin] };
  var foreignKey = registryKeys[0];
  var foreignFile;
  if (windows) {
    foreignFile = path.join(h.scratchFolder('velmora-other-'), 'other.json');
    fs.writeFileSync(foreignFile, JSON.stringify(foreign));
    var add = h.target.windowsCommand('reg', ['add', foreignKey, '/ve', '/d', h.targetPath(foreignFile), '/f'], env);
    assert.strictEqual(childProcess.spawnSync(add.file, add.args, { env: add.env }).status, 0, 'reg add');
  } else {
    // The browser's folder was there before: it stays, with what else is in it.
    foreignFile = path.join(home, '.config', 'google-chrome', 'NativeMessagingHosts', name + '.json');
    ['.config', '.config/google-chrome', '.config/google-chrome/NativeMessagingHosts'].forEach(function (f) {
      fs.mkdirSync(path.join(home, f));
    });
    fs.writeFileSync(foreignFile, JSON.stringify(foreign));
  }
  var options = { name: name, allowedOrigins: [origin], allowedExtensions: [firefoxId] };
  return runInstaller(env, 'install', options).then(function (out) {
    assert.ok(out.error && out.error.indexOf(windows ? foreignKey : foreignFile) >= 0 &&
      /another program's manifest.*replace: true/.test(out.error), out.error);
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(foreignFile, 'utf8')), foreign);
    if (windows) {
      assert.strictEqual(registryDefault(env, foreignKey), h.targetPath(foreignFile));
    } else {
      assert.deepStrictEqual(fs.readdirSync(home), ['.config'], 'written after a refusal');
      assert.deepStrictEqual(fs.readdirSync(path.join(home, '.config')), ['google-chrome']);
    }
    options.replace = true;
    return runInstaller(env, 'install', options);
  }).then(function (out) {
    assert.ok(out.report, out.error);
    return runInstaller(env, 'uninstall', { name: name });
  }).then(function (out) {
    assert.ok(out.report, out.error);
    assert.deepStrictEqual(out.report.kept, []);
    if (windows) {
      assert.strictEqual(registryDefault(env, foreignKey), null);
    } else {
      // The folders it made are gone; the browser's folder it found stays, empty.
      assert.deepStrictEqual(fs.readdirSync(home), ['.config']);
      assert.deepStrictEqual(fs.readdirSync(path.join(home, '.config')), ['google-chrome']);
      assert.deepStrictEqual(fs.readdirSync(path.dirname(foreignFile)), []);
    }
  });
});

// The command line goes into manifests, which browsers read as JSON: what is not UTF-8 is a
// usage error with its reason, never an abort.
test('the agent refuses arguments that are not UTF-8', function (t) {
  if (windows) return t.skip('Windows hands programs their arguments as UTF-16');
  var result = childProcess.spawnSync('sh', ['-c', '"$0" --install --name t.u --allowed-extension "$(printf \'\\377\')@x.com"',
    h.agentPath], { encoding: 'utf8', env: h.target.baseEnv() });
  assert.strictEqual(result.status, 64, result.stderr);
  assert.ok(/argument 5 is not UTF-8/.test(result.stderr), result.stderr);
});
