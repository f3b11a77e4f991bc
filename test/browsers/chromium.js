'use strict';
// Debian's chromium, headless, with the example extension loaded from its folder and a
// profile of its own, driven through the DevTools protocol.
var childProcess = require('child_process');
var fs = require('fs');
var path = require('path');
var client = require('./protocol_client');
var browserProcess = require('./browser_process');

var extensionId = 'bdhdaaocpdfioakpoplaefgofdehiokd';

function until(what, probe, timeoutMs) {
  return browserProcess.until('chromium', what, probe, timeoutMs);
}

// Resolves with {evaluate(target, expression), openPage(url), options, stop()}. The host
// manifest goes in profile/NativeMessagingHosts, where a Chromium with --user-data-dir
// looks.
// Downloads go to profile/downloads, and a page may start several without being asked
// whether it may (the tests start many from one page).
function preferences(downloads) {
  return JSON.stringify({
    download: { default_directory: downloads, prompt_for_download: false },
    profile: { default_content_setting_values: { automatic_downloads: 1 } }
  });
}

function start(options) {
  var profile = options.profile;
  fs.mkdirSync(path.join(profile, 'Default'), { recursive: true });
  fs.writeFileSync(path.join(profile, 'Default', 'Preferences'), preferences(path.join(profile, 'downloads')));
  var args = ['--headless=new', '--user-data-dir=' + profile, '--load-extension=' + options.extension,
    '--remote-debugging-port=0', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    'about:blank'];
  // Its sandbox refuses to run as root.
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  var child = childProcess.spawn('chromium', args, { env: options.env, stdio: ['ignore', 'ignore', 'pipe'] });
  var log = '';
  child.stderr.on('data', function (chunk) { log += chunk; });
  var connection;
  var browser = {
    name: 'chromium',
    program: 'chromium',
    pid: child.pid,
    log: function () { return log; },
    stop: function () { return browserProcess.stop(child, connection); }
  };
  var attach = function (targetId) {
    return connection.send('Target.attachToTarget', { targetId: targetId, flatten: true })
      .then(function (attached) { return attached.sessionId; });
  };
  browser.evaluate = function (sessionId, expression) {
    return browserProcess.evaluateAsJson(expression, function (wrapped) {
      return connection.send('Runtime.evaluate', {
        expression: wrapped, awaitPromise: true, returnByValue: true, userGesture: true
      }, sessionId).then(function (result) {
        if (result.exceptionDetails) {
          throw new Error('chromium: ' + JSON.stringify(result.exceptionDetails.exception || result.exceptionDetails));
        }
        return result.result.value;
      });
    });
  };
  browser.openPage = function (url) {
    return connection.send('Target.createTarget', { url: url }).then(function (created) {
      return attach(created.targetId);
    }).then(function (sessionId) {
      return until('loaded page', function () {
        return browser.evaluate(sessionId, 'document.readyState === "complete" && location.href')
          .catch(function () { return false; });
      }).then(function () { return sessionId; });
    });
  };
  // What its extensions page lists as the extension's warnings and manifest errors.
  browser.manifestWarnings = function () {
    return browser.openPage('chrome://extensions').then(function (page) {
      return browser.evaluate(page, 'chrome.developerPrivate.getExtensionInfo(' + JSON.stringify(extensionId) + ')' +
        '.then(i => i.installWarnings.concat(i.manifestErrors.map(e => e.message)))');
    });
  };
  // The port, then the browser's path; a file without its second line is half-written.
  var portFile = path.join(profile, 'DevToolsActivePort');
  return browserProcess.untilPortFile('chromium', child, portFile, function (text) {
    var lines = text.split('\n');
    return lines[1] ? lines : null;
  }).then(function (lines) {
    return client.connect('ws://127.0.0.1:' + lines[0] + lines[1]);
  }).then(function (connected) {
    connection = connected;
  }).then(function () {
    // The extension opens its options page when it is installed.
    var optionsUrl = 'chrome-extension://' + extensionId + '/options.html';
    return until('options page', function () {
      return connection.send('Target.getTargets').then(function (found) {
        return found.targetInfos.filter(function (t) { return t.url === optionsUrl; })[0];
      });
    });
  }).then(function (target) {
    return attach(target.targetId);
  }).then(function (sessionId) {
    browser.options = sessionId;
    return browser;
  }).catch(function (error) {
    return browserProcess.failedStart(browser, error);
  });
}

module.exports = { start: start, extensionId: extensionId, origin: 'chrome-extension://' + extensionId + '/' };
