'use strict';
// The example extension in real browsers (Debian's chromium and firefox-esr, headless),
// the agent installed for each by the package's own installer into a fresh profile, and a
// host with setNewTaskCallback: downloads that the browser starts, a page's links, a link,
// and the table of field cases arrive exactly as sent; with no window the extension hears
// "no-window". scripts/test-browsers.sh installs the browsers and builds first.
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

var extension = path.join(h.root, 'examples', 'browser-extension');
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

function runIn(kind) {
  var desktop = h.makeDesktop();
  var home = h.scratchFolder('velmora-browser-home-');
  var profile = path.join(home, 'profile');
  fs.mkdirSync(profile);
  process.env.HOME = home;
  var env = Object.assign({}, desktop.env, { HOME: home });
  var installed = kind === chromium
    ? nativeHost.install({ name: hostName, allowedOrigins: [chromium.origin], browsers: ['chromium'], userDataDir: profile })
    : nativeHost.install({ name: hostName, allowedExtensions: [firefox.extensionId], browsers: ['firefox'] });
  assert.strictEqual(installed.manifests.length, 1);

  var host;
  var browser;
  var web;
  var options;
  var expected = function (item) { return cases.expectedTask(item, browser.program); };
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
    return browser.openPage(web.origin + '/page').then(function (page) {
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
    return options('chrome.tabs.query({}).then(tabs => tabs.find(t => t.url.endsWith("/page")).id)')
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
    return h.stopHost(host);
  }).then(function () {
    return options(sendExpression({ type: 'download', url: web.origin + '/files/late' }));
  }).then(function (answer) {
    assert.strictEqual(answer.error, 'no-window', JSON.stringify(answer));
    note('no window', browser.name, answer.error);
    // Without a window the browser keeps the downloads it starts.
    return browser.openPage(web.origin + '/page');
  }).then(function (page) {
    return browser.evaluate(page, 'document.getElementById("attachment").click() || true');
  }).then(function () {
    var search = 'chrome.downloads.search({ url: ' + JSON.stringify(web.origin + '/files/report') + ' })' +
      '.then(found => found.filter(d => d.state === "in_progress").length)';
    var started = browserProcess.until(browser.name, 'download of its own', function () {
      return options(search).then(function (count) { return count > 0; });
    }, 10000);
    // Long enough for the extension's ping to have been answered.
    return started.then(function () { return h.delay(1000); }).then(function () { return options(search); });
  }).then(function (count) {
    assert.strictEqual(count, 1, 'the browser\'s own download is still running');
    note('a download the browser started, no window', browser.name, 'kept by the browser');
  }).finally(function () {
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
