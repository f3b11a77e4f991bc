'use strict';
// What each target of the end-to-end suite supports, and how its programs are started.
// VELMORA_TARGET picks the target:
//   native  (default) the runtime that runs the suite loads build/, with the POSIX stand-in
//           of the window; every test gets an endpoint folder of its own.
//   win32   the Windows programs of build-win32/ under Wine, driven from this runtime:
//           hosts run in the Windows node.exe, senders are velmora-send.exe. All of them
//           share one desktop. Needs the environment of scripts/win32/env.sh.
var childProcess = require('child_process');
var fs = require('fs');
var os = require('os');
var path = require('path');

var root = path.join(__dirname, '..', '..');

// Test files that load the module into their own process. The others start hosts and
// senders, so they run in the suite's runtime whatever the target.
var loadsModule = ['exports.test.js'];

// This process's environment with `changes`: a value of null removes the variable.
function copyEnv(changes) {
  var env = {};
  Object.keys(process.env).forEach(function (key) { env[key] = process.env[key]; });
  Object.keys(changes || {}).forEach(function (key) {
    if (changes[key] === null) delete env[key];
    else env[key] = changes[key];
  });
  return env;
}

// A test file that takes longer than this has hung: it is ended, and fails.
var testFileLimitMs = 10 * 60 * 1000;

// A test file runs in a process group of its own, with every host and sender it starts:
// the group is ended when the file's process ends, and at the limit, so that nothing a
// file started outlives it.
function killGroup(child) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch (e) {
    // The group has ended already.
  }
}

function stopAfter(child, ms) {
  return setTimeout(function () { killGroup(child); }, ms);
}

function removeTree(folder) {
  childProcess.spawnSync('rm', ['-rf', '--', folder]);
}

function buildDirOr(fallback) {
  return process.env.VELMORA_BUILD_DIR
    ? path.resolve(root, process.env.VELMORA_BUILD_DIR) : path.join(root, fallback);
}

var native = {
  // What may wait for a script that takes nothing: the tasks of a 64-bit host.
  waitingTaskBound: 1000000,
  name: 'native',
  buildDir: buildDirOr('build'),
  ownDesktops: true,
  // A section is as large as its sender made it, to the byte: a list cut short there ends
  // where its bytes end.
  sectionsSizedExactly: true,
  stopSignal: 'SIGTERM',
  skip: {
    'host_name.test.js': 'only the Windows loader binds a module to its host by name',
    'windows_faults.test.js': 'it sends Windows messages; endpoint_faults.test.js covers the stand-in',
    'window_lifetime.test.js': 'it sends Windows messages that would end a window'
  },
  senderFile: function () {
    return process.env.VELMORA_SEND || path.join(this.buildDir, 'velmora-send');
  },
  runtimeFile: function () { return process.execPath; },
  senderCommand: function (args, env) { return { file: this.senderFile(), args: args, env: env }; },
  baseEnv: function () { return copyEnv(); },
  // Starts the runtime on a script. onOutput(stream, text) gets the output as it comes;
  // onExit(code, signal) is called once, when the process has ended.
  startScript: function (runtime, script, args, env, onOutput, onExit) {
    var child = childProcess.spawn(runtime, [script].concat(args), {
      env: env, stdio: ['ignore', 'pipe', 'pipe']
    });
    ['stdout', 'stderr'].forEach(function (stream) {
      child[stream].setEncoding('utf8');
      child[stream].on('data', function (text) { onOutput(stream, text); });
    });
    child.on('exit', onExit);
    return child;
  },
  // On this target each file gets a temporary folder of its own under the given one,
  // removed once it has ended: whatever its hosts, senders and endpoints leave there goes
  // with it. (Under Wine the folder stays the session's: Wine finds its server there.)
  runTestFile: function (file, done) {
    var scratch = current === native ? fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-js-')) : null;
    var child = childProcess.spawn(process.execPath, [file], {
      stdio: ['ignore', 'pipe', 'pipe'], detached: true,
      env: scratch ? copyEnv({ TMPDIR: scratch }) : copyEnv()
    });
    var output = '';
    ['stdout', 'stderr'].forEach(function (stream) {
      child[stream].setEncoding('utf8');
      child[stream].on('data', function (text) { output += text; });
    });
    var timer = stopAfter(child, testFileLimitMs);
    child.on('exit', function () { killGroup(child); });
    child.on('close', function (code, signal) {
      clearTimeout(timer);
      killGroup(child);
      if (scratch) removeTree(scratch);
      done({ status: code, signal: signal, output: output });
    });
  }
};

// Windows paths of this machine's files, through Wine's drive Z:.
function windowsPathFunction() {
  var prefix = process.env.WINEPREFIX;
  var driveZ = null;
  try {
    driveZ = fs.readlinkSync(path.join(prefix, 'dosdevices', 'z:'));
  } catch (e) {
    driveZ = null;
  }
  if (driveZ === '/') {
    return function (file) { return 'Z:' + path.resolve(file).replace(/\//g, '\\'); };
  }
  return function (file) {
    return childProcess.execFileSync('winepath', ['-w', path.resolve(file)], {
      encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']
    }).trim();
  };
}

// Wine finds its running server through TMPDIR: a program that sees another one would
// start a second server, a desktop of its own, away from every other host and sender.
function sessionEnv(env) {
  var copy = copyEnv(env);
  if (process.env.TMPDIR === undefined) {
    delete copy.TMPDIR;
  } else {
    copy.TMPDIR = process.env.TMPDIR;
  }
  return copy;
}

// node.exe under Wine stops at start-up when any of its standard streams is a pipe, so its
// output goes to files, read here as they grow.
function outputFiles() {
  var folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-win32-out-'));
  var files = {
    folder: folder,
    stdout: path.join(folder, 'stdout'),
    stderr: path.join(folder, 'stderr'),
    offsets: { stdout: 0, stderr: 0 },
    decoders: {}
  };
  var StringDecoder = require('string_decoder').StringDecoder;
  ['stdout', 'stderr'].forEach(function (stream) {
    files.decoders[stream] = new StringDecoder('utf8');
  });
  return files;
}

function readGrowth(files, stream) {
  var fd = fs.openSync(files[stream], 'r');
  try {
    var size = fs.fstatSync(fd).size;
    if (size <= files.offsets[stream]) return '';
    var buffer = Buffer.alloc(size - files.offsets[stream]);
    var got = fs.readSync(fd, buffer, 0, buffer.length, files.offsets[stream]);
    files.offsets[stream] += got;
    return files.decoders[stream].write(buffer.slice(0, got));
  } finally {
    fs.closeSync(fd);
  }
}

function removeFolder(folder) {
  fs.readdirSync(folder).forEach(function (name) { fs.unlinkSync(path.join(folder, name)); });
  fs.rmdirSync(folder);
}

var win32 = {
  name: 'win32',
  waitingTaskBound: process.env.VELMORA_WIN32_ARCH === 'x64' ? 1000000 : 300000,
  buildDir: buildDirOr('build-win32'),
  ownDesktops: false,
  // A view of a section is whole pages: past the end of a list the reader finds zeros up to
  // the page's end, which read as tasks without entries.
  sectionsSizedExactly: false,
  // Wine turns SIGINT into the console's Ctrl+C, which node.exe hands to its SIGINT
  // listeners; SIGTERM ends the process without them.
  stopSignal: 'SIGINT',
  skip: {
    'endpoint_faults.test.js': 'it speaks the POSIX stand-in\'s socket format',
    'load.test.js': 'its senders speak the POSIX stand-in\'s socket format',
    'endpoint_bounds.test.js': 'it speaks the POSIX stand-in\'s socket format',
    'endpoint_folders.test.js': 'its folders are the POSIX stand-in\'s',
    'shared_sections.test.js': 'its cases are the stand-in\'s /dev/shm; Wine sizes sections in pages',
    'package_entries.test.js': 'the runtime that resolves the entries is this machine\'s; the native target runs it'
  },
  windowsPath: null,
  senderFile: function () {
    return process.env.VELMORA_SEND || path.join(this.buildDir, 'velmora-send.exe');
  },
  runtimeFile: function () { return process.env.VELMORA_WIN32_NODE; },
  senderCommand: function (args, env) { return this.windowsCommand(this.senderFile(), args, env); },
  // Any Windows program of the session, such as Wine's own reg.exe.
  windowsCommand: function (program, args, env) {
    return { file: 'wine', args: [program].concat(args), env: sessionEnv(env) };
  },
  baseEnv: function () {
    return copyEnv({
      // Wine reads the Unix arguments and environment in the locale's encoding.
      LANG: 'C.UTF-8',
      VELMORA_MODULE_PATH: this.windowsPath(path.join(this.buildDir, 'VelmoraNewTask.node'))
    });
  },
  startScript: function (runtime, script, args, env, onOutput, onExit) {
    var files = outputFiles();
    var out = fs.openSync(files.stdout, 'w');
    var err = fs.openSync(files.stderr, 'w');
    var child;
    try {
      child = childProcess.spawn('wine', [runtime, this.windowsPath(script)].concat(args), {
        env: sessionEnv(env), stdio: ['ignore', out, err]
      });
    } finally {
      fs.closeSync(out);
      fs.closeSync(err);
    }
    var poll = function () {
      ['stdout', 'stderr'].forEach(function (stream) {
        var text = readGrowth(files, stream);
        if (text) onOutput(stream, text);
      });
    };
    var timer = setInterval(poll, 20);
    child.on('exit', function (code, signal) {
      clearInterval(timer);
      poll();
      removeFolder(files.folder);
      onExit(code, signal);
    });
    return child;
  },
  runTestFile: function (file, done) {
    var files = outputFiles();
    var out = fs.openSync(files.stdout, 'w');
    var err = fs.openSync(files.stderr, 'w');
    var child;
    try {
      child = childProcess.spawn('wine', [this.runtimeFile(), this.windowsPath(file)], {
        env: this.baseEnv(), stdio: ['ignore', out, err], detached: true
      });
    } finally {
      fs.closeSync(out);
      fs.closeSync(err);
    }
    var timer = stopAfter(child, testFileLimitMs);
    child.on('close', function (code, signal) {
      clearTimeout(timer);
      killGroup(child);
      var output = fs.readFileSync(files.stdout, 'utf8') + fs.readFileSync(files.stderr, 'utf8');
      removeFolder(files.folder);
      done({ status: code, signal: signal, output: output });
    });
  }
};

var targets = { native: native, win32: win32 };

function selectTarget() {
  var name = process.env.VELMORA_TARGET || 'native';
  var target = targets[name];
  if (!target) {
    throw new Error('VELMORA_TARGET is one of ' + Object.keys(targets).join(', ') + ', not ' + name);
  }
  if (target === win32) {
    // Without its own prefix Wine would set one up in the home folder.
    if (!process.env.WINEPREFIX || !process.env.VELMORA_WIN32_NODE || !process.env.DISPLAY) {
      throw new Error('the win32 target runs in the environment of scripts/win32/env.sh ' +
        '(WINEPREFIX, VELMORA_WIN32_NODE and DISPLAY are not all set)');
    }
    win32.windowsPath = windowsPathFunction();
  }
  return target;
}

var current = selectTarget();

// How run.js runs one test file: in the target's runtime when it loads the module itself.
// done({status, signal, output}) is called once the file's process has ended.
function runTestFile(file, done) {
  if (current !== native && loadsModule.indexOf(path.basename(file)) >= 0) {
    current.runTestFile(file, done);
  } else {
    native.runTestFile(file, done);
  }
}

function skipReason(file) {
  return current.skip[path.basename(file)] || null;
}

module.exports = {
  current: current,
  copyEnv: copyEnv,
  runTestFile: runTestFile,
  skipReason: skipReason
};
