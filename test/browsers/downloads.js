'use strict';
// Downloads that a page starts, and where each ended: handed to the host (one task, the
// browser's own download gone, no file of it left) or kept by the browser (its download
// there, none delivered), judged from the extension's own record of its decision, so that
// nothing waits on a guess of how long a decision takes.
var assert = require('assert');
var fs = require('fs');
var path = require('path');
var h = require('../js/helpers');
var cases = require('../js/fixtures/agent_cases');
var browserProcess = require('./browser_process');

// run: {browser, options(expression), host, pageUrl, downloadsFolder, expected(item)}.
function downloads(run) {
  var browser = run.browser;

  // Starts a download in the page: a click on a link to href (an <a download> when name is
  // given), or, with how "script", the page's own script a moment later.
  function start(page, href, how, name) {
    var expression = how === 'script'
      ? 'downloadLater(' + JSON.stringify(href) + ')'
      : '(() => { const a = document.createElement("a"); a.href = ' + JSON.stringify(href) + ';' +
        (name !== undefined ? ' a.download = ' + JSON.stringify(name) + ';' : '') +
        ' document.body.appendChild(a); a.click(); a.remove(); return true; })()';
    return browser.evaluate(page, expression);
  }

  function state() {
    return run.options('chrome.runtime.sendMessage({ command: "state" })');
  }

  // The extension's record of what it did with the download of one of the urls.
  function decisionOn(urls) {
    return browserProcess.until(browser.name, 'decision on ' + urls.join(' or '), function () {
      return state().then(function (s) {
        return s.recent.filter(function (r) { return urls.indexOf(r.url) >= 0; })[0];
      });
    }).catch(function (error) {
      // What it did decide, and what the browser holds.
      return Promise.all([state(), run.options('chrome.downloads.search({})')]).then(function (seen) {
        error.message += '\nits latest decisions: ' + JSON.stringify(seen[0].recent.slice(0, 3)) +
          '\nthe browser\'s downloads: ' + JSON.stringify(seen[1].slice(0, 3).map(function (d) {
            return { url: d.url, finalUrl: d.finalUrl, state: d.state, error: d.error, filename: d.filename };
          }));
        throw error;
      });
    });
  }

  // The browser's downloads of the url.
  function ownDownloads(url) {
    return run.options('chrome.downloads.search({ url: ' + JSON.stringify(url) + ' })' +
      '.then(found => found.map(d => ({ id: d.id, state: d.state, exists: d.exists, filename: d.filename, error: d.error, paused: d.paused, canResume: d.canResume })))');
  }

  function tasksWith(url, from) {
    return h.eventsOf(run.host, 'newTasks', from).filter(function (e) {
      return e.tasks.some(function (t) { return t.url === url; });
    });
  }

  function filesNamed(fileName) {
    var folder = run.downloadsFolder;
    var stem = fileName.replace(/\.[^.]*$/, '');
    return (fs.existsSync(folder) ? fs.readdirSync(folder) : []).filter(function (f) {
      return f.indexOf(stem) === 0;
    });
  }

  // c: {href (what the page opens), url (what the task must name; href unless given),
  // fileName, how, name}. The one task is the download's, with the page's cookie.
  function takenOver(page, c) {
    var from = run.host.events.length;
    var url = c.url || c.href;
    return start(page, c.href, c.how, c.name).then(function () {
      return decisionOn([url, c.href]);
    }).then(function (decision) {
      assert.deepStrictEqual([decision.outcome, decision.reason], ['taken', ''], JSON.stringify(decision));
      var delivered = h.eventsOf(run.host, 'newTasks', from).map(function (e) { return e.tasks.map(cases.fieldsOf); });
      assert.deepStrictEqual(delivered, [[run.expected({
        url: url, referrer: run.pageUrl, cookie: 'session=abc123', fileName: c.fileName
      })]]);
      return Promise.all([ownDownloads(url), ownDownloads(c.href)]);
    }).then(function (left) {
      assert.deepStrictEqual(left, [[], []], 'the browser\'s own download is gone');
      assert.deepStrictEqual(filesNamed(c.fileName), [], 'no file of the download is left');
    });
  }

  // The browser's own download of c.href goes on (to the end unless c.endless), and nothing
  // of it is delivered. The decision's reason must match c.reason.
  function keptByBrowser(page, c) {
    var from = run.host.events.length;
    return start(page, c.href, c.how, c.name).then(function () {
      return decisionOn([c.href]);
    }).then(function (decision) {
      assert.strictEqual(decision.outcome, 'kept', JSON.stringify(decision));
      assert.ok(c.reason.test(decision.reason), 'reason: ' + decision.reason);
      return browserProcess.until(browser.name, 'its own download of ' + c.href, function () {
        return ownDownloads(c.href).then(function (found) {
          var wanted = c.endless ? 'in_progress' : 'complete';
          return found.some(function (d) { return d.state === wanted; }) && found;
        });
      }).catch(function (error) {
        return ownDownloads(c.href).then(function (found) {
          error.message += ': ' + JSON.stringify(found);
          throw error;
        });
      });
    }).then(function (found) {
      assert.strictEqual(found.length, 1, 'one download of its own: ' + JSON.stringify(found));
      if (!c.endless) assert.ok(found[0].exists, JSON.stringify(found));
      if (c.fileName) assert.strictEqual(path.basename(found[0].filename), c.fileName);
      assert.deepStrictEqual(tasksWith(c.href, from), [], 'a download the browser kept was delivered');
    });
  }

  return { start: start, state: state, decisionOn: decisionOn, ownDownloads: ownDownloads,
    takenOver: takenOver, keptByBrowser: keptByBrowser };
}

module.exports = downloads;
