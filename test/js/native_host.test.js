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

// Runs install or uninstall in the target's runtime; `seen` lists further paths whose state
// afterwards comes back in files (the report's agent and its source always do).
function runInstaller(env, command, options, seen) {
  var args = [command, JSON.stringify(options)].concat(seen ? [JSON.stringify(seen)] : []);
  var run = h.startHost({ env: env }, driver, args);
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

// Where a package manager keeps one version of the package, the manifests name the
// installer's own copy of the agent in the app's data folder, DATA/NAME/: on Linux DATA is
// $XDG_DATA_HOME or ~/.local/share, on Windows %LOCALAPPDATA%.
var agentFile = path.basename(h.agentPath);
var prebuildFolder = path.join('prebuilds', windows ? 'win32-' + (process.env.VELMORA_WIN32_ARCH === 'x64' ? 'x64' : 'ia32') : 'linux-x64');

// mkdir -p and rm -r, on every Node the suite runs on.
function makeFolders(folder) {
  if (fs.existsSync(folder)) return;
  makeFolders(path.dirname(folder));
  fs.mkdirSync(folder);
}

function removeFolder(folder) {
  fs.readdirSync(folder).forEach(function (entry) {
    var file = path.join(folder, entry);
    if (fs.lstatSync(file).isDirectory()) removeFolder(file); else fs.unlinkSync(file);
  });
  fs.rmdirSync(folder);
}

// The built agent at folder/prebuilds/<platform>/, with `padding` bytes after it (a program
// runs with bytes after its image), so that two copies tell apart by size.
function placeAgent(folder, padding) {
  var file = path.join(folder, prebuildFolder, agentFile);
  makeFolders(path.dirname(file));
  fs.copyFileSync(h.agentPath, file);
  if (padding) fs.appendFileSync(file, Buffer.alloc(padding, 0x20));
  fs.chmodSync(file, 493);
  return file;
}

// An environment whose user has a home with its configuration folder and, on Linux where
// `data` is given, that folder as the data folder (XDG_DATA_HOME).
function userEnv(home, data) {
  var env = h.target.baseEnv();
  fs.mkdirSync(path.join(home, '.config'));
  env.HOME = home;
  delete env.XDG_CONFIG_HOME;
  delete env.XDG_DATA_HOME;
  if (data && !windows) env.XDG_DATA_HOME = data;
  return env;
}

// Windows' data folder of this user, LOCALAPPDATA, which Wine sets itself, as a folder of
// this machine.
var windowsData = null;
function windowsDataFolder() {
  if (windowsData) return windowsData;
  var run = function (program, args) {
    var command = h.target.windowsCommand(program, args, h.target.baseEnv());
    var result = childProcess.spawnSync(command.file, command.args, { env: command.env, encoding: 'utf8' });
    assert.strictEqual(result.status, 0, program + ': ' + result.stderr);
    return result.stdout.trim();
  };
  var shown = run('cmd', ['/c', 'echo %LOCALAPPDATA%']);
  windowsData = { folder: run('winepath', ['-u', shown]), shown: shown };
  return windowsData;
}

// Where the copy goes, DATA/NAME/velmora-agent (with `data` the folder given to userEnv): file
// as this machine sees it, shown as the target names it.
function copyPlace(data) {
  if (!windows) return { data: data, file: path.join(data, name, agentFile), shown: path.join(data, name, agentFile) };
  var place = windowsDataFolder();
  return { data: place.folder, file: path.join(place.folder, name, agentFile), shown: place.shown + '\\' + name + '\\' + agentFile };
}

// Starts the agent as a browser does and asks whether a window runs.
function pingAgent(file) {
  var folder = h.scratchFolder('velmora-agent-');
  var messages = path.join(folder, 'messages.json');
  fs.writeFileSync(messages, JSON.stringify({ messages: [{ json: { type: 'ping', id: 1 } }] }));
  var run = h.startHost(h.makeDesktop(), path.join(__dirname, 'fixtures', 'agent_driver.js'),
    [file, h.targetPath(messages)]);
  return h.waitForEvent(run, function (e) { return e.event === 'agent'; }, 0, 60000).then(function (found) {
    return found.event;
  });
}

function manifestPaths(out) {
  return Object.keys(out.manifests).map(function (file) { return out.manifests[file].path; });
}

test('an agent in a store folder of one version is copied to the app\'s data folder, which outlives the store; a later install refreshes the copy; uninstall removes it', function () {
  var home = h.scratchFolder('velmora-home-');
  // On Linux the default data folder, ~/.local/share.
  var place = copyPlace(path.join(home, '.local', 'share'));
  var copy = place.file;
  var env = userEnv(home, null);
  var store = h.scratchFolder('velmora-store-');
  var pnpm = function (version) {
    return path.join(store, 'app', 'node_modules', '.pnpm', 'velmora-new-task@' + version, 'node_modules',
      'velmora-new-task');
  };
  var first = placeAgent(pnpm('0.1.0'), 0);
  var options = { name: name, allowedOrigins: [origin], allowedExtensions: [firefoxId] };
  env.VELMORA_AGENT_PATH = h.targetPath(first);
  return runInstaller(env, 'install', options).then(function (out) {
    assert.ok(out.report, out.error);
    assert.strictEqual(out.report.agent, place.shown);
    assert.strictEqual(out.report.copiedFrom, h.targetPath(first));
    manifestPaths(out).forEach(function (named) { assert.strictEqual(named, place.shown); });
    assert.strictEqual(fs.statSync(copy).size, fs.statSync(first).size);
    if (!windows) assert.strictEqual(fs.statSync(copy).mode & 511, 493, 'rwxr-xr-x');
    // An upgrade, a clean reinstall or a cleared cache: the store folder is gone.
    removeFolder(path.join(store, 'app'));
    return pingAgent(place.shown);
  }).then(function (run) {
    assert.strictEqual(run.code, 0);
    assert.deepStrictEqual(run.answers, [{ ok: true, window: false, version: require('../../package.json').version, id: 1 }]);
    // The next version's install puts its own agent in the copy's place.
    var second = placeAgent(pnpm('0.2.0'), 4096);
    env.VELMORA_AGENT_PATH = h.targetPath(second);
    return runInstaller(env, 'install', options).then(function (out) {
      assert.ok(out.report, out.error);
      assert.strictEqual(out.report.copiedFrom, h.targetPath(second));
      assert.strictEqual(out.files[out.report.agent], fs.statSync(second).size, 'refreshed');
      manifestPaths(out).forEach(function (named) { assert.strictEqual(named, place.shown); });
    });
  }).then(function () {
    // While a manifest still names the copy, it stays.
    return runInstaller(env, 'uninstall', { name: name, browsers: ['firefox'] });
  }).then(function (out) {
    assert.ok(out.report, out.error);
    assert.ok(out.report.removed.indexOf(place.shown) < 0, out.report.removed.join(', '));
    assert.ok(fs.existsSync(copy));
    return runInstaller(env, 'uninstall', { name: name });
  }).then(function (out) {
    assert.ok(out.report, out.error);
    assert.ok(out.report.removed.indexOf(place.shown) >= 0, out.report.removed.join(', '));
    assert.ok(!fs.existsSync(path.dirname(copy)), 'the copy\'s folder is gone');
    // So are the folders install made for it (~/.local/share), and its manifests' folders.
    if (!windows) assert.deepStrictEqual(fs.readdirSync(home), ['.config']);
  });
});

// A browser runs the agent while an extension's port is open. Windows keeps a running
// program's file in place: the install moves it aside, and a later install or uninstall
// removes it once it has ended.
test('install replaces the copy while a browser runs it; uninstall leaves nothing once it has ended', function () {
  var home = h.scratchFolder('velmora-home-');
  var place = copyPlace(h.scratchFolder('velmora-data-'));
  var copy = place.file;
  var env = userEnv(home, place.data);
  var store = h.scratchFolder('velmora-store-');
  var pnpm = function (version) {
    return path.join(store, 'node_modules', '.pnpm', 'velmora-new-task@' + version, 'node_modules', 'velmora-new-task');
  };
  var options = { name: name, allowedOrigins: [origin] };
  var running;
  env.VELMORA_AGENT_PATH = h.targetPath(placeAgent(pnpm('0.1.0'), 0));
  return runInstaller(env, 'install', options).then(function (out) {
    assert.ok(out.report, out.error);
    running = h.startHost(h.makeDesktop(), path.join(__dirname, 'fixtures', 'running_agent.js'), [place.shown]);
    return h.waitForEvent(running, function (e) { return e.event === 'running'; }, 0, 60000);
  }).then(function (found) {
    assert.strictEqual(found.event.answer.ok, true);
    var second = placeAgent(pnpm('0.2.0'), 4096);
    env.VELMORA_AGENT_PATH = h.targetPath(second);
    return runInstaller(env, 'install', options).then(function (out) {
      assert.ok(out.report, out.error);
      assert.strictEqual(fs.statSync(copy).size, fs.statSync(second).size, 'refreshed');
    });
  }).then(function () {
    return runInstaller(env, 'uninstall', { name: name });
  }).then(function (out) {
    assert.ok(out.report, out.error);
    assert.ok(!fs.existsSync(copy), 'no copy for a browser to start');
    return h.stopHost(running);
  }).then(function () {
    assert.ok(h.eventsOf(running, 'ended').length === 1, 'the running agent ended');
    return runInstaller(env, 'uninstall', { name: name });
  }).then(function (out) {
    assert.ok(out.report, out.error);
    assert.ok(!fs.existsSync(path.dirname(copy)), fs.existsSync(path.dirname(copy)) &&
      fs.readdirSync(path.dirname(copy)).join(', '));
  });
});

// The folders of one version that a package manager removes: pnpm's, npx's, Yarn's
// unplugged, Bun's, Deno's, and any folder whose name carries a version. An agent anywhere
// else is named where it is, and an earlier copy goes.
test('install copies the agent out of each kind of version-specific folder and names it in place elsewhere', function () {
  var home = h.scratchFolder('velmora-home-');
  var place = copyPlace(h.scratchFolder('velmora-data-'));
  var copy = place.file;
  var env = userEnv(home, place.data);
  var root = h.scratchFolder('velmora-store-');
  var cases = [
    ['pnpm', 'app/node_modules/.pnpm/velmora-new-task@0.1.0/node_modules/velmora-new-task', true],
    ['npm', 'app/node_modules/velmora-new-task', false],
    ['npx', 'npm-cache/_npx/5e1f2c3d4b5a6978/node_modules/velmora-new-task', true],
    ['a global npm', 'lib/node_modules/velmora-new-task', false],
    ['Yarn, unplugged', 'yarn-app/.yarn/unplugged/velmora-new-task-npm-0.1.0-5f1c2a9e0b/node_modules/velmora-new-task', true],
    ['a checkout', 'velmora-new-task', false],
    ['Bun, isolated', 'bun-app/node_modules/.bun/velmora-new-task@0.1.0/node_modules/velmora-new-task', true],
    ['Bun\'s cache', '.bun/install/cache/velmora-new-task@0.1.0@@@1', true],
    ['Deno\'s cache', 'deno/npm/registry.npmjs.org/velmora-new-task/0.1.0', true],
    ['Deno\'s node_modules', 'deno-app/node_modules/.deno/velmora-new-task@0.1.0/node_modules/velmora-new-task', true],
    ['an app\'s folder of one version', 'app-1.2.3/resources/app.asar.unpacked/node_modules/velmora-new-task', true],
    ['a folder that only looks like a version', 'app-1.2/node_modules/velmora-new-task', false]
  ];
  return cases.reduce(function (done, entry) {
    return done.then(function () {
      var agent = h.targetPath(placeAgent(path.join(root, entry[1]), 0));
      env.VELMORA_AGENT_PATH = agent;
      return runInstaller(env, 'install', { name: name, allowedOrigins: [origin] }).then(function (out) {
        assert.ok(out.report, entry[0] + ': ' + out.error);
        var named = entry[2] ? place.shown : agent;
        assert.deepStrictEqual([out.report.agent, out.report.copiedFrom], [named, entry[2] ? agent : null], entry[0]);
        manifestPaths(out).forEach(function (file) { assert.strictEqual(file, named, entry[0]); });
        assert.strictEqual(fs.existsSync(copy), entry[2], entry[0] + ': the copy is there');
      });
    });
  }, Promise.resolve()).then(function () {
    return runInstaller(env, 'uninstall', { name: name });
  }).then(function (out) {
    assert.ok(out.report, out.error);
    assert.ok(!fs.existsSync(path.dirname(copy)));
  });
});

test('install refuses to put its copy over a file that no install made, unless asked; uninstall keeps the folder it found', function () {
  var home = h.scratchFolder('velmora-home-');
  var place = copyPlace(h.scratchFolder('velmora-data-'));
  var copy = place.file;
  var env = userEnv(home, place.data);
  var agent = placeAgent(path.join(h.scratchFolder('velmora-store-'), 'node_modules', '.pnpm',
    'velmora-new-task@0.1.0', 'node_modules', 'velmora-new-task'), 0);
  env.VELMORA_AGENT_PATH = h.targetPath(agent);
  fs.mkdirSync(path.dirname(copy));
  fs.writeFileSync(copy, 'another program\n');
  var options = { name: name, allowedOrigins: [origin] };
  return runInstaller(env, 'install', options).then(function (out) {
    assert.ok(out.error && out.error.indexOf(place.shown) >= 0 &&
      /no install made.*replace: true/.test(out.error), out.error);
    assert.strictEqual(fs.readFileSync(copy, 'utf8'), 'another program\n');
    assert.deepStrictEqual(fs.readdirSync(path.dirname(copy)), [agentFile]);
    assert.deepStrictEqual(fs.readdirSync(path.join(home, '.config')), [], 'a manifest was written');
    options.replace = true;
    return runInstaller(env, 'install', options);
  }).then(function (out) {
    assert.ok(out.report, out.error);
    assert.strictEqual(fs.statSync(copy).size, fs.statSync(agent).size);
    return runInstaller(env, 'uninstall', { name: name });
  }).then(function (out) {
    assert.ok(out.report, out.error);
    assert.deepStrictEqual(fs.readdirSync(path.dirname(copy)), []);
    fs.rmdirSync(path.dirname(copy));
  });
});
