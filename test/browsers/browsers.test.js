'use strict';
// The example extension in real browsers (Debian's chromium and firefox-esr, headless),
// the agent installed for each by the package's own installer into a fresh profile, and a
// host with setNewTaskCallback: downloads that the browser starts (a 4 KB and a 0-byte
// attachment, one reached through redirects, an <a download> link, one the page's script
// starts, one that never ends), a page's links, a link, and the table of field cases arrive
// exactly as sent, and the browser's own download is gone. Each capture rule and the
// toolbar button leave a download with the browser, as do blob: and data: urls, a window
// that refuses the hand-off (with a notification) and no window at all; a menu click with
// no window is downloaded by the browser; with no host the options page says how to
// install it. The manifest's warnings are those expected. scripts/test-browsers.sh
// installs the browsers and builds first.
var assert = require('assert');
var fs = require('fs');
var path = require('path');
var harness = require('../js/harness');
var test = harness.test;
var h = require('../js/helpers');
var cases = require('../js/fixtures/agent_cases');
var nativeHost = require('../../native-host');
var site = require('./site');
var chromium = require('./chromium');
var firefox = require('./firefox');
var browserProcess = require('./browser_process');
var downloads = require('./downloads');
var endpoint = require('../js/endpoint_helpers');

var extension = path.join(h.root, 'examples', 'browser-extension');
var scriptedHost = path.join(h.root, 'test', 'js', 'fixtures', 'scripted_host.js');
var hostName = 'com.velmora.downloads';
// What each case became in each browser, printed at the end.
var table = {};

process.env.VELMORA_AGENT_PATH = h.agentPath;

function note(caseName, browser, outcome) {
  table[caseName] = table[caseName] || {};
  table[caseName][browser] = outcome;
}

// An expression for the extension's options page: a request through the extension's own
// port to the agent.
function sendExpression(request) {
  return 'chrome.runtime.sendMessage(' + JSON.stringify({ command: 'send', request: request }) + ')';
}

function newTasksFrom(host, from) {
  return h.eventsOf(host, 'newTasks', from).map(function (e) { return e.tasks.map(cases.fieldsOf); });
}

function waitForTasks(host, from, count) {
  return h.waitForEvent(host, function () {
    return h.eventsOf(host, 'newTasks', from).length >= count;
  }, from, 20000).then(function () { return newTasksFrom(host, from); }, function (error) {
    // The events seen can be long (a 9 KB cookie each).
    error.message = error.message.slice(0, 1500);
    throw error;
  });
}

// Runs step(item) for each item in turn.
function sequence(items, step) {
  return items.reduce(function (done, item) {
    return done.then(function () { return step(item); });
  }, Promise.resolve());
}

// A host whose window can take no connection (no descriptor free): it is still found, and
// refuses every hand-off. SIGUSR2 gives it its descriptors back.
function refusingHost(desktop) {
  var freeFile = path.join(desktop.folder, 'free');
  fs.writeFileSync(freeFile, '0');
  var env = Object.assign({}, desktop.env, { VELMORA_TEST_FREE_FILE: freeFile });
  var host = endpoint.spawnHost(env, 'sh', ['-c', 'ulimit -n 64 && exec "$0" "$@"', process.execPath, scriptedHost]);
  return h.waitForWindow(desktop).then(function () {
    var from = host.events.length;
    host.child.kill('SIGUSR1');
    return h.waitForEvent(host, function (e) { return e.action === 'use-descriptors'; }, from);
  }).then(function () { return host; }, function (error) {
    host.child.kill('SIGKILL');
    throw error;
  });
}

// The agents among the processes that descend from the browser's.
function agentsOf(browserPid) {
  var agent = fs.realpathSync(h.agentPath);
  var parents = {};
  var agents = [];
  fs.readdirSync('/proc').filter(function (name) { return /^\d+$/.test(name); }).forEach(function (pid) {
    try {
      var stat = fs.readFileSync('/proc/' + pid + '/stat', 'utf8');
      parents[pid] = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (fs.readlinkSync('/proc/' + pid + '/exe') === agent) agents.push(Number(pid));
    } catch (e) {
      // Ended meanwhile, or another user's.
    }
  });
  return agents.filter(function (pid) {
    for (var p = parents[pid]; p > 1; p = parents[p]) {
      if (p === browserPid) return true;
    }
    return false;
  });
}

function runIn(kind) {
  var desktop = h.makeDesktop();
  var home = h.scratchFolder('velmora-browser-home-');
  var profile = path.join(home, 'profile');
  fs.mkdirSync(profile);
  process.env.HOME = home;
  var env = Object.assign({}, desktop.env, { HOME: home });
  var installOptions = kind === chromium
    ? { name: hostName, allowedOrigins: [chromium.origin], browsers: ['chromium'], userDataDir: profile }
    : { name: hostName, allowedExtensions: [firefox.extensionId], browsers: ['firefox'] };
  var installed = nativeHost.install(installOptions);
  assert.strictEqual(installed.manifests.length, 1);

  var host;
  var browser;
  var web;
  var options;
  var page;
  var expected = function (item) { return cases.expectedTask(item, browser.program); };
  var downloadsFolder = path.join(profile, 'downloads');
  var flow = function () {
    return downloads({ browser: browser, options: options, host: host, pageUrl: web.origin + '/page',
      downloadsFolder: downloadsFolder, expected: expected });
  };
  // Files of the site under names of their own.
  var serial = 0;
  var serialName = function (name) { return (++serial) + '-' + name; };
  var sized = function (bytes, name) {
    var fileName = serialName(name);
    var file = '/sized/' + bytes + '/' + fileName;
    return { path: file, href: web.origin + file, fileName: fileName, toString: function () { return this.href; } };
  };
  // A field of the options page changed as its user would; done once the extension's
  // background holds the value.
  var setOption = function (field, value, stored) {
    var change = '(() => { const e = document.getElementById(' + JSON.stringify(field) + '); e.value = ' +
      JSON.stringify(value) + '; e.dispatchEvent(new Event("change")); return true; })()';
    return options(change).then(function () {
      return browserProcess.until(browser.name, 'the option ' + field, function () {
        return flow().state().then(function (s) {
          return JSON.stringify(s.settings[field]) === JSON.stringify(stored);
        });
      });
    });
  };
  // The toolbar button's action; its badge then says "on" or "off".
  var toggle = function (capture) {
    return options('chrome.runtime.sendMessage({ command: "toggleCapture" })').then(function (answer) {
      assert.deepStrictEqual(answer, { capture: capture });
      return options('chrome.action.getBadgeText({})');
    }).then(function (badge) {
      assert.strictEqual(badge, capture ? 'on' : 'off');
    });
  };
  // The notifications the extension showed, latest first.
  var notices = function () {
    return flow().state().then(function (s) { return s.notices; });
  };
  // The site is closed at the end however the start went.
  var serving = site.start().then(function (started) { web = started; });
  return Promise.all([h.startHostWithWindow(desktop), serving]).then(function (started) {
    host = started[0];
    return kind.start({ profile: profile, extension: extension, env: env });
  }).then(function (running) {
    browser = running;
    options = function (expression) { return browser.evaluate(browser.options, expression); };
    // The background may still be adding its listeners when its page is there.
    var limit = Date.now() + 20000;
    var ping = function () {
      return options(sendExpression({ type: 'ping' })).catch(function (e) {
        if (Date.now() > limit) throw e;
        return h.delay(100).then(ping);
      });
    };
    return ping();
  }).then(function (answer) {
    assert.deepStrictEqual(answer, { ok: true, window: true, version: require('../../package.json').version });
    return browser.manifestWarnings();
  }).then(function (warnings) {
    // Firefox has no use for "key", which fixes the extension's id in Chromium.
    assert.deepStrictEqual(warnings, kind === chromium ? [] : [
      'Reading manifest: Warning processing key: An unexpected property was found in the WebExtension manifest.'
    ]);
    note('the manifest\'s warnings', browser.name, warnings.length ? 'only "key"' : 'none');

    // The table of field cases, through the extension's port.
    var from = host.events.length;
    return cases.downloadCases.reduce(function (done, c) {
      return done.then(function (answers) {
        return options(sendExpression(Object.assign({ type: 'download' }, c.item))).then(function (a) {
          return answers.concat([a]);
        });
      });
    }, Promise.resolve([])).then(function (answers) {
      var carried = cases.downloadCases.filter(function (c, i) {
        var a = answers[i];
        if (c.error) {
          assert.strictEqual(a.error, c.error, browser.name + ', ' + c.name + ': ' + JSON.stringify(a));
        } else {
          assert.deepStrictEqual(a, { ok: true }, browser.name + ', ' + c.name);
        }
        return !c.error;
      });
      return waitForTasks(host, from, carried.length).then(function (delivered) {
        assert.deepStrictEqual(delivered, carried.map(function (c) { return [expected(c.item)]; }));
        cases.downloadCases.forEach(function (c, i) {
          note(c.name, browser.name, c.error ? answers[i].error : 'exact');
        });
      });
    });
  }).then(function () {
    // A download the page starts: the extension takes it over.
    var from = host.events.length;
    return browser.openPage(web.origin + '/page').then(function (opened) {
      page = opened;
      return browser.evaluate(page, 'document.getElementById("attachment").click() || true').then(function () {
        return waitForTasks(host, from, 1);
      }).then(function (delivered) {
        assert.deepStrictEqual(delivered, [[expected({
          url: web.origin + '/files/report', referrer: web.origin + '/page', cookie: 'session=abc123',
          fileName: site.attachmentName
        })]]);
        note('a download the browser started', browser.name, 'exact');
        return page;
      });
    });
  }).then(function () {
    // "Download all links": one hand-off, the page's links in order, each once.
    var from = host.events.length;
    return options('chrome.tabs.query({}).then(tabs => tabs.find(t => (t.url || "").endsWith("/page")).id)')
      .then(function (tabId) {
        return options('chrome.runtime.sendMessage(' + JSON.stringify({ command: 'downloadAllLinks', tabId: tabId }) + ')');
      }).then(function (answer) {
        assert.deepStrictEqual(answer, { ok: true });
        return waitForTasks(host, from, 1);
      }).then(function (delivered) {
        var pageUrl = web.origin + '/page';
        assert.deepStrictEqual(delivered, [[
          expected({ url: web.origin + '/files/report', referrer: pageUrl, cookie: 'session=abc123' }),
          expected({ url: web.origin + '/files/second.bin', referrer: pageUrl, cookie: 'session=abc123', fileName: 'второй.bin' }),
          expected({ url: web.origin + '/other/third%20file.zip', referrer: pageUrl, cookie: 'scoped=1; session=abc123' }),
          expected({ url: 'magnet:?xt=urn:btih:0123456789abcdef&dn=fourth', referrer: pageUrl })
        ]]);
        note('a page\'s links (downloads)', browser.name, 'exact');
      });
  }).then(function () {
    // "Download with Velmora" on a link: the cookies of the link's url, the page as referrer.
    var from = host.events.length;
    var pageUrl = web.origin + '/page';
    var link = web.origin + '/other/third%20file.zip';
    return options('chrome.runtime.sendMessage(' +
      JSON.stringify({ command: 'downloadLink', url: link, pageUrl: pageUrl }) + ')')
      .then(function (answer) {
        assert.deepStrictEqual(answer, { ok: true });
        return waitForTasks(host, from, 1);
      }).then(function (delivered) {
        assert.deepStrictEqual(delivered, [[
          expected({ url: link, referrer: pageUrl, cookie: 'scoped=1; session=abc123' })
        ]]);
        note('a link (download)', browser.name, 'exact');
      });
  }).then(function () {
    // The browser's downloads of every kind, taken over: the task names the file as the
    // browser would have, the browser's own download and its file are gone.
    var redirected = sized(4096, 'redirected.bin');
    var plain = serialName('plain.dat');
    var named = serialName('named.bin');
    var scripted = sized(4096, 'scripted.bin');
    var takeovers = [
      { title: 'a 4 KB attachment', href: sized(4096, 'four.bin') },
      { title: 'a 0-byte attachment', href: sized(0, 'empty.bin') },
      { title: 'an attachment reached through two redirects', href: web.origin + '/redirect?to=' +
        encodeURIComponent('/redirect?to=' + encodeURIComponent(redirected.path)),
        url: redirected.href, fileName: redirected.fileName },
      { title: 'an <a download> link', href: web.origin + '/sized/4096/' + plain + '?inline', name: named, fileName: named },
      { title: 'a download the page\'s script started', href: scripted, how: 'script' }
    ];
    return sequence(takeovers, function (c) {
      var plan = Object.assign({ fileName: c.href.fileName }, c, { href: String(c.href) });
      if (plan.url === undefined) plan.url = plan.href;
      return flow().takenOver(page, plan).then(function () { note(c.title + ', taken over', browser.name, 'exact'); });
    });
  }).then(function () {
    // Each capture rule, set on the options page: a download it leaves to the browser and
    // one it lets through.
    var rules = [
      { name: 'minimum size', field: 'minSizeKB', value: '8', stored: 8, reset: '0',
        kept: sized(4096, 'small.bin'), reason: /smaller than 8 KB/, taken: sized(16384, 'large.bin') },
      { name: 'file types to take', field: 'takeTypes', value: 'zip, .iso', stored: ['zip', '.iso'], reset: '',
        kept: sized(4096, 'other.bin'), reason: /not a file type taken \(zip, \.iso\)/, taken: sized(4096, 'disc.iso') },
      { name: 'file types to leave', field: 'leaveTypes', value: 'iso', stored: ['iso'], reset: '',
        kept: sized(4096, 'left.iso'), reason: /file type left to the browser \(iso\)/, taken: sized(4096, 'taken.bin') },
      { name: 'sites never taken', field: 'neverSites', value: '127.0.0.1\nelsewhere.example', stored: ['127.0.0.1', 'elsewhere.example'],
        reset: 'elsewhere.example', kept: sized(4096, 'site.bin'), reason: /site never taken \(127\.0\.0\.1\)/,
        taken: sized(4096, 'site-free.bin') }
    ];
    return sequence(rules, function (rule) {
      return setOption(rule.field, rule.value, rule.stored).then(function () {
        return flow().keptByBrowser(page, { href: String(rule.kept), fileName: rule.kept.fileName, reason: rule.reason });
      }).then(function () {
        return setOption(rule.field, rule.reset, rule.field === 'minSizeKB' ? 0
          : rule.reset ? [rule.reset] : []);
      }).then(function () {
        return flow().takenOver(page, { href: String(rule.taken), url: String(rule.taken), fileName: rule.taken.fileName });
      }).then(function () {
        note('capture rule: ' + rule.name, browser.name, 'kept, then taken');
      });
    });
  }).then(function () {
    // blob: and data: urls only the browser can read: never taken.
    return browser.evaluate(page, 'URL.createObjectURL(new Blob(["made by the page"]))').then(function (blobUrl) {
      return flow().keptByBrowser(page, { href: blobUrl, name: serialName('blob.txt'), reason: /only the browser can fetch blob: urls/ });
    }).then(function () {
      return flow().keptByBrowser(page, { href: 'data:application/octet-stream;base64,YWJj', name: serialName('data.bin'),
        reason: /only the browser can fetch data: urls/ });
    }).then(function () {
      note('blob: and data: urls', browser.name, 'kept by the browser');
    });
  }).then(function () {
    // The toolbar button turns taking over off ("off" on its badge) and on again ("on").
    return toggle(false).then(function () {
      var off = sized(4096, 'toggled-off.bin');
      return flow().keptByBrowser(page, { href: String(off), fileName: off.fileName, reason: /turned off/ });
    }).then(function () {
      return toggle(true);
    }).then(function () {
      var on = sized(4096, 'toggled-on.bin');
      return flow().takenOver(page, { href: String(on), url: String(on), fileName: on.fileName });
    }).then(function () {
      note('the toolbar button', browser.name, 'off: kept, on: taken');
    });
  }).then(function () {
    // A host whose window refuses every hand-off (it has no descriptor free): the
    // extension still sees a window, the hand-off is refused, and the browser's download
    // goes on, with a notification that says why.
    return h.stopHost(host).then(function () {
      return refusingHost(desktop);
    }).then(function (started) {
      host = started;
      return notices();
    }).then(function (before) {
      var small = sized(4096, 'refused.bin');
      return flow().keptByBrowser(page, { href: String(small), fileName: small.fileName, reason: /refused|descriptor/ })
        .then(function () {
          return flow().keptByBrowser(page, { href: web.origin + '/files/report?refused', endless: true, reason: /refused|descriptor/ });
        }).then(function () {
          // Firefox cannot pause a download its server cannot resume: it starts it again,
          // with the same referrer.
          var asked = web.requests.filter(function (r) { return r.url === '/files/report?refused'; });
          assert.ok(asked.length >= 1);
          asked.forEach(function (r) { assert.strictEqual(r.referer, web.origin + '/page'); });
          return notices();
        }).then(function (after) {
          var added = after.slice(0, after.length - before.length);
          assert.deepStrictEqual(added.map(function (n) { return [n.title, n.shown]; }),
            [['Download not handed over', true], ['Download not handed over', true]]);
          assert.ok(/^Отчёт май\.zip: the download manager had no descriptor or memory free to take the hand-off\. The browser downloads it\.$/.test(added[0].message), added[0].message);
          note('a refused hand-off', browser.name, 'kept by the browser, notified');
        });
    }).then(function () {
      host.child.kill('SIGUSR2');
      return h.stopHost(host);
    });
  }).then(function () {
    // No window: the extension learns it without being asked, and a menu click falls back
    // to the browser's own download.
    return browserProcess.until(browser.name, 'the extension to see no window', function () {
      return flow().state().then(function (s) { return s.state === 'absent'; });
    }).then(function () {
      return options('chrome.action.getBadgeText({})');
    }).then(function (badge) {
      assert.strictEqual(badge, '!');
      var link = sized(4096, 'fallback.bin');
      return options('chrome.runtime.sendMessage(' +
        JSON.stringify({ command: 'downloadLink', url: String(link), pageUrl: web.origin + '/page' }) + ')')
        .then(function (answer) {
          assert.deepStrictEqual([answer.error, answer.fallback], ['no-window', 'browser'], JSON.stringify(answer));
          return browserProcess.until(browser.name, 'its own download of the link', function () {
            return flow().ownDownloads(String(link)).then(function (found) {
              return found.some(function (d) { return d.state === 'complete'; }) && found;
            });
          });
        }).then(function (found) {
          assert.strictEqual(found.length, 1, JSON.stringify(found));
          assert.strictEqual(path.basename(found[0].filename), link.fileName);
          note('a menu click, no window', browser.name, 'downloaded by the browser');
        });
    });
  }).then(function () {
    return options(sendExpression({ type: 'download', url: web.origin + '/files/late' }));
  }).then(function (answer) {
    assert.strictEqual(answer.error, 'no-window', JSON.stringify(answer));
    note('no window', browser.name, answer.error);
    // Without a window the browser keeps the downloads it starts.
    return flow().keptByBrowser(page, { href: web.origin + '/files/report?late', endless: true, reason: /not running/ });
  }).then(function () {
    note('a download the browser started, no window', browser.name, 'kept by the browser');
    // The host uninstalled and its agent gone: the badge says so, and the options page
    // says how to install it, for this browser and this extension's id.
    nativeHost.uninstall(installOptions);
    var agents = agentsOf(browser.pid);
    assert.strictEqual(agents.length, 1, 'the extension\'s one agent');
    process.kill(agents[0], 'SIGKILL');
    return browserProcess.until(browser.name, 'the extension to find no host', function () {
      return flow().state().then(function (s) { return s.state === 'no-host'; });
    });
  }).then(function () {
    return options('chrome.action.getBadgeText({})');
  }).then(function (badge) {
    assert.strictEqual(badge, '!');
    return options('location.reload() || true');
  }).then(function () {
    var shown = '!document.getElementById("install").hidden && [document.getElementById("state").textContent, ' +
      'document.getElementById("install-command").textContent, document.getElementById("extension-id").textContent]';
    return browserProcess.until(browser.name, 'the options page\'s install help', function () {
      return options(shown).catch(function () { return false; });
    });
  }).then(function (shown) {
    var id = kind === chromium ? chromium.extensionId : firefox.extensionId;
    assert.ok(/^The download manager's host cannot be reached: /.test(shown[0]), shown[0]);
    assert.deepStrictEqual(shown.slice(1), ['npx velmora-agent --install --name ' + hostName + ' ' +
      (kind === chromium ? '--allowed-origin chrome-extension://' + id + '/' : '--allowed-extension ' + id), id]);
    note('no host: the options page', browser.name, 'the installer\'s call, the id');
  }).finally(function () {
    if (host && !host.exited) host.child.kill('SIGKILL');
    if (web) web.close();
    return browser ? browser.stop() : undefined;
  }).catch(function (error) {
    if (browser) error.message += '\nbrowser log (end):\n' + browser.log().slice(-3000);
    throw error;
  });
}

test('chromium: the extension\'s downloads reach the callback exactly', function () {
  return runIn(chromium);
});

test('firefox-esr: the extension\'s downloads reach the callback exactly', function () {
  return runIn(firefox);
});

harness.after(function () {
  var names = Object.keys(table);
  if (names.length === 0) return;
  var lines = ['| case | chromium | firefox |', '|---|---|---|'].concat(names.map(function (name) {
    return '| ' + name + ' | ' + (table[name].chromium || '') + ' | ' + (table[name].firefox || '') + ' |';
  }));
  process.stdout.write(lines.join('\n') + '\n');
});
