'use strict';
// Debian's firefox-esr, headless, with a profile of its own, driven through WebDriver
// BiDi, which also installs the example extension (temporarily, unsigned). The host
// manifest goes in $HOME/.mozilla/native-messaging-hosts.
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');
var client = require('./protocol_client');
var browserProcess = require('./browser_process');

var extensionId = 'downloads@velmora.example';
// Fixed by a preference, so that the extension's pages have a known address.
var extensionUuid = '6f1c2a8e-3b7d-4c55-9a0e-2d4b8c6e1f37';

function until(what, probe, timeoutMs) {
  return browserProcess.until('firefox', what, probe, timeoutMs);
}

function preferences(downloads) {
  var prefs = {
    'extensions.webextensions.uuids': JSON.stringify({ [extensionId]: extensionUuid }),
    'browser.shell.checkDefaultBrowser': false,
    'datareporting.policy.dataSubmissionEnabled': false,
    'browser.download.folderList': 2,
    'browser.download.dir': downloads,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false
  };
  return Object.keys(prefs).map(function (key) {
    return 'user_pref(' + JSON.stringify(key) + ', ' + JSON.stringify(prefs[key]) + ');';
  }).join('\n') + '\n';
}

function start(options) {
  var profile = options.profile;
  fs.writeFileSync(path.join(profile, 'user.js'), preferences(path.join(profile, 'downloads')));
  // System access lets the test read what Firefox found to warn about in the manifest.
  var child = childProcess.spawn('firefox-esr', ['--headless', '--no-remote', '--profile', profile,
    '--remote-debugging-port=0', '--remote-allow-system-access'], { env: options.env, stdio: ['ignore', 'pipe', 'pipe'] });
  var log = '';
  child.stdout.on('data', function (chunk) { log += chunk; });
  child.stderr.on('data', function (chunk) { log += chunk; });
  var connection;
  var browser = {
    name: 'firefox',
    program: 'firefox-esr',
    pid: child.pid,
    log: function () { return log; },
    stop: function () { return browserProcess.stop(child, connection); }
  };
  browser.evaluate = function (context, expression) {
    return browserProcess.evaluateAsJson(expression, function (wrapped) {
      return connection.send('script.evaluate', {
        expression: wrapped, target: { context: context }, awaitPromise: true, userActivation: true
      }).then(function (result) {
        if (result.type === 'exception') {
          throw new Error('firefox: ' + JSON.stringify(result.exceptionDetails));
        }
        return result.result.value;
      });
    });
  };
  browser.openPage = function (url) {
    return connection.send('browsingContext.create', { type: 'tab' }).then(function (created) {
      return connection.send('browsingContext.navigate', { context: created.context, url: url, wait: 'complete' })
        .then(function () { return created.context; });
    });
  };
  // The warnings Firefox gave when it read the extension's manifest (about:debugging shows them).
  browser.manifestWarnings = function () {
    return connection.send('browsingContext.getTree', { 'moz:scope': 'chrome' }).then(function (tree) {
      return connection.send('script.evaluate', {
        expression: 'JSON.stringify(WebExtensionPolicy.getByID(' + JSON.stringify(extensionId) + ').extension.warnings)',
        target: { context: tree.contexts[0].context }, awaitPromise: false
      });
    }).then(function (result) {
      if (result.type === 'exception') throw new Error('firefox: ' + JSON.stringify(result.exceptionDetails));
      return JSON.parse(result.result.value);
    });
  };
  // JSON.parse throws on a half-written file.
  var portFile = path.join(profile, 'WebDriverBiDiServer.json');
  return browserProcess.untilPortFile('firefox', child, portFile, JSON.parse).then(function (server) {
    return client.connect('ws://127.0.0.1:' + server.ws_port + '/session');
  }).then(function (connected) {
    connection = connected;
    return connection.send('session.new', { capabilities: {} });
  }).then(function () {
    return connection.send('webExtension.install', { extensionData: { type: 'path', path: options.extension } });
  }).then(function () {
    // The extension opens its options page when it is installed.
    var optionsUrl = 'moz-extension://' + extensionUuid + '/options.html';
    return until('options page', function () {
      return connection.send('browsingContext.getTree', {}).then(function (tree) {
        return tree.contexts.filter(function (c) { return c.url === optionsUrl; })[0];
      });
    });
  }).then(function (context) {
    browser.options = context.context;
    return browser;
  }).catch(function (error) {
    return browserProcess.failedStart(browser, error);
  });
}

module.exports = { start: start, extensionId: extensionId };
