'use strict';
// Hands links and the browser's own downloads to the download manager through its
// native-messaging host, velmora-agent (docs/native-messaging.md in velmora-new-task).
// The same script runs as Chromium's service worker and as Firefox's background script.
var api = globalThis.browser || globalThis.chrome;

// The name the app gave its host when it installed it (require('velmora-new-task/native-host')).
var HOST = 'com.velmora.downloads';
// How often the window's state is asked for while the port is open, so that a download
// is decided from what is already known, without a round trip.
var PING_MS = 5 * 1000;
// How often a host that could not be reached is tried again (an alarm, which also wakes a
// background that the browser has put to sleep).
var RETRY_MINUTES = 1;
// What the manager fetches itself: the browser's own downloads of these are handed over,
// and links of these and magnet links. blob:, data: and file: urls only the browser can
// read, so their downloads always stay with it.
var DOWNLOAD_SCHEMES = ['http:', 'https:', 'ftp:'];
var LINK_SCHEMES = DOWNLOAD_SCHEMES.concat(['magnet:']);
// The capture rules and their defaults (the options page edits them).
var DEFAULT_SETTINGS = { capture: true, minSizeKB: 0, takeTypes: [], leaveTypes: [], neverSites: [] };
// How many of the latest decisions on the browser's downloads the options page shows.
var RECENT_KEPT = 20;
var IS_FIREFOX = api.runtime.getURL('').indexOf('moz-extension:') === 0;

// One connectNative port carries every request; each gets an "id", which its answer repeats.
var port = null;
var pending = new Map();
var nextId = 1;
var pingTimer = null;

// What is known of the download manager: "unknown" (not asked yet), "running", "absent"
// (the host answers, no window), "not-responding", "no-host" (the host cannot be started).
var appState = 'unknown';
var appProblem = '';
var stateWaiters = [];
// The rules as last read from storage; null until they are.
var settingsCache = null;
var settingsLoaded = api.storage.local.get(DEFAULT_SETTINGS).then(function (chosen) {
  settingsCache = chosen;
  showBadge();
  return chosen;
});
// The downloads this extension started itself (a fallback or a restart), by url: the
// browser keeps them. Firefox's items do not say which extension started them.
var ownDownloads = new Map();
var recent = [];

function setAppState(state, problem) {
  appState = state;
  appProblem = problem || '';
  showBadge();
  if (state !== 'unknown') {
    var waiters = stateWaiters;
    stateWaiters = [];
    waiters.forEach(function (resolve) { resolve(state); });
  }
}

// The toolbar button's badge: "on" while downloads are taken over, "off" when the user
// turned that off, "!" when the download manager is not running or cannot be reached.
function showBadge() {
  if (!api.action) return;
  var text;
  var color;
  var title;
  if (settingsCache && !settingsCache.capture) {
    text = 'off';
    color = '#777777';
    title = 'Downloads stay with the browser (click to hand them to Velmora)';
  } else if (appState === 'running') {
    text = 'on';
    color = '#2e7d32';
    title = 'Downloads go to Velmora (click to keep them in the browser)';
  } else if (appState === 'unknown') {
    text = '';
    color = '#777777';
    title = 'Looking for the download manager…';
  } else {
    text = '!';
    color = '#c77700';
    title = (appState === 'no-host' ? 'The download manager\'s host cannot be reached: '
      : 'The download manager is not running: ') + 'downloads stay with the browser' +
      (appProblem ? ' (' + appProblem + ')' : '');
  }
  api.action.setBadgeText({ text: text });
  api.action.setBadgeBackgroundColor({ color: color });
  api.action.setTitle({ title: title });
}

// The requests still waiting get "no-agent": their answers cannot come any more.
function failPending(message) {
  pending.forEach(function (resolve) {
    resolve({ ok: false, error: 'no-agent', message: message });
  });
  pending.clear();
}

function portGone(message) {
  port = null;
  clearInterval(pingTimer);
  pingTimer = null;
  failPending(message);
  setAppState('no-host', message);
}

function openPort() {
  if (port) return port;
  var opened = api.runtime.connectNative(HOST);
  port = opened;
  var answered = false;
  opened.onMessage.addListener(function (answer) {
    answered = true;
    var resolve = pending.get(answer.id);
    if (!resolve) return;
    pending.delete(answer.id);
    delete answer.id;
    resolve(answer);
  });
  opened.onDisconnect.addListener(function (gone) {
    var error = (gone && gone.error) || api.runtime.lastError;
    if (port !== opened) return;
    var worked = answered;
    portGone(error ? error.message : 'the agent ended');
    // An agent that had answered and then ended is started again at once, once.
    if (worked) refreshState();
  });
  // The port keeps the agent (and Chromium's service worker) alive; the state is asked
  // for while it is open.
  pingTimer = setInterval(refreshState, PING_MS);
  return opened;
}

// Sends one request to the agent; resolves with its answer, {ok, error, message, ...}.
function send(request) {
  return new Promise(function (resolve) {
    var id = nextId++;
    pending.set(id, resolve);
    try {
      openPort().postMessage(Object.assign({}, request, { id: id }));
    } catch (e) {
      pending.delete(id);
      resolve({ ok: false, error: 'no-agent', message: String(e && e.message || e) });
    }
  }).then(function (answer) {
    // Every answer says something of the window.
    if (answer.ok && request.type === 'ping') {
      setAppState(answer.window ? 'running' : 'absent');
    } else if (answer.ok) {
      setAppState('running');
    } else if (answer.error === 'no-window') {
      setAppState('absent');
    } else if (answer.error === 'not-responding') {
      setAppState('not-responding', answer.message);
    } else if (answer.error === 'no-agent') {
      setAppState('no-host', answer.message);
    }
    return answer;
  });
}

function refreshState() {
  return send({ type: 'ping' });
}

// The state, asked for first when nothing is known yet.
function knownState() {
  if (appState !== 'unknown') return Promise.resolve(appState);
  var waited = new Promise(function (resolve) { stateWaiters.push(resolve); });
  if (stateWaiters.length === 1) refreshState();
  return waited;
}

function schemeOf(url) {
  try {
    return new URL(url).protocol;
  } catch (e) {
    return '';
  }
}

function hostOf(url) {
  try {
    return new URL(url).hostname.toLowerCase();
  } catch (e) {
    return '';
  }
}

// The Cookie header the browser would send to this url, and to no other.
function cookieFor(url, storeId) {
  var query = { url: url };
  if (storeId) query.storeId = storeId;
  return api.cookies.getAll(query).then(function (cookies) {
    return cookies.map(function (c) { return c.name + '=' + c.value; }).join('; ');
  }, function () { return ''; });
}

function baseName(path) {
  return String(path || '').split(/[\\/]/).pop();
}

// A site rule names a host ("example.com", which also covers its subdomains) or a url of it.
function siteMatches(host, rule) {
  var site = String(rule).trim().toLowerCase();
  if (site.indexOf('://') >= 0) site = hostOf(site);
  site = site.replace(/^\*?\./, '');
  return site !== '' && (host === site || host.endsWith('.' + site));
}

// A type rule is a file name's ending: "zip", ".iso", "tar.gz".
function typeMatches(fileName, rule) {
  var type = String(rule).trim().toLowerCase().replace(/^\*?\./, '');
  return type !== '' && fileName.toLowerCase().endsWith('.' + type);
}

// Why the browser keeps this download by the user's rules, or '' when it may be taken.
function ruleAgainst(download, settings) {
  if (!settings.capture) return 'taking over downloads is turned off';
  if (DOWNLOAD_SCHEMES.indexOf(schemeOf(download.url)) < 0) {
    return 'only the browser can fetch ' + schemeOf(download.url) + ' urls';
  }
  var minBytes = Number(settings.minSizeKB) * 1024;
  if (minBytes > 0 && download.size >= 0 && download.size < minBytes) {
    return 'smaller than ' + settings.minSizeKB + ' KB';
  }
  var hosts = [hostOf(download.url), hostOf(download.referrer)].filter(Boolean);
  var site = (settings.neverSites || []).filter(function (rule) {
    return hosts.some(function (host) { return siteMatches(host, rule); });
  })[0];
  if (site) return 'a site never taken (' + site + ')';
  var leave = (settings.leaveTypes || []).filter(function (rule) { return typeMatches(download.fileName, rule); })[0];
  if (leave) return 'a file type left to the browser (' + leave + ')';
  var take = (settings.takeTypes || []).filter(function (rule) { return String(rule).trim() !== ''; });
  if (take.length > 0 && !take.some(function (rule) { return typeMatches(download.fileName, rule); })) {
    return 'not a file type taken (' + take.join(', ') + ')';
  }
  return '';
}

// The latest notifications, also for the options page (a browser may close them at once).
var notices = [];

function notify(title, message) {
  var notice = { title: title, message: message, shown: null };
  notices.unshift(notice);
  notices.length = Math.min(notices.length, RECENT_KEPT);
  return api.notifications.create({
    type: 'basic', iconUrl: api.runtime.getURL('icon-128.png'), title: title, message: message
  }).then(function () {
    notice.shown = true;
  }, function (e) {
    // Notifications turned off: nothing else to tell.
    notice.shown = String(e && e.message || e);
  });
}

function remember(download, outcome, reason) {
  recent.unshift({ url: download.url, fileName: download.fileName, outcome: outcome, reason: reason || '' });
  recent.length = Math.min(recent.length, RECENT_KEPT);
}

// Starts a download in the browser that this extension then leaves alone (Chromium's
// items name the extension that started them).
function browserDownload(url, options) {
  var marked = !api.downloads.onDeterminingFilename;
  if (marked) ownDownloads.set(url, (ownDownloads.get(url) || 0) + 1);
  return api.downloads.download(Object.assign({ url: url }, options || {})).catch(function (e) {
    if (marked) forgetOwn(url);
    throw e;
  });
}

// True (once) for a download this extension started itself.
function forgetOwn(url) {
  var count = ownDownloads.get(url) || 0;
  if (count <= 1) ownDownloads.delete(url);
  else ownDownloads.set(url, count - 1);
  return count > 0;
}

function firstOf(id) {
  return api.downloads.search({ id: id }).then(function (found) { return found[0]; });
}

// Firefox's download, paused while its hand-off is answered. Taken: cancelled (or its file
// removed, when it was done before it could be paused) and erased. Kept: resumed, or, when
// the browser cannot resume it, started again with its url, referrer and name.
function firefoxHold(item, download) {
  var paused = item.state === 'in_progress'
    ? api.downloads.pause(item.id).then(function () { return true; }, function () { return false; })
    : Promise.resolve(false);
  return {
    current: function () {
      return paused.then(function () { return firstOf(item.id); });
    },
    drop: function () {
      return paused.then(function () { return firstOf(item.id); }).then(function (now) {
        if (!now) return undefined;
        var gone = now.state === 'complete'
          ? api.downloads.removeFile(item.id).catch(function () {})
          : api.downloads.cancel(item.id);
        return gone.then(function () { return api.downloads.erase({ id: item.id }); });
      });
    },
    release: function () {
      return paused.then(function (wasPaused) {
        if (!wasPaused) return undefined;
        return firstOf(item.id).then(function (now) {
          // Firefox cancels a download that it cannot resume when it is paused.
          if (!now || now.state !== 'interrupted') return undefined;
          if (now.canResume) return api.downloads.resume(item.id);
          return restart(item, download);
        });
      });
    }
  };
}

function restart(item, download) {
  var options = { filename: download.fileName, conflictAction: 'uniquify', saveAs: false };
  if (item.cookieStoreId) options.cookieStoreId = item.cookieStoreId;
  var withReferrer = download.referrer
    ? Object.assign({ headers: [{ name: 'Referer', value: download.referrer }] }, options) : options;
  return api.downloads.cancel(item.id).catch(function () {}).then(function () {
    return browserDownload(download.url, withReferrer).catch(function () {
      return browserDownload(download.url, options);
    });
  }).then(function () {
    return api.downloads.erase({ id: item.id });
  });
}

// Chromium's download, whose file name is not suggested while its hand-off is answered:
// it writes nothing where the user sees it. Taken: cancelled and erased. Kept: named.
function chromiumHold(item, suggest) {
  return {
    current: function () { return Promise.resolve(item); },
    drop: function () {
      return api.downloads.cancel(item.id).then(function () { return api.downloads.erase({ id: item.id }); });
    },
    release: function () {
      suggest();
      return Promise.resolve();
    }
  };
}

// A download the browser began: handed to the manager when the rules allow it and the
// manager runs, and then removed from the browser only once the manager took it. Every
// other way the browser's own goes on. When the rules and the state are known it is
// decided at once (returns false: not held); otherwise held (returns true).
function consider(item, download, holdOf) {
  if (settingsCache) {
    var against = ruleAgainst(download, settingsCache);
    if (against) {
      remember(download, 'kept', against);
      return false;
    }
    if (appState !== 'unknown' && appState !== 'running') {
      remember(download, 'kept', appState === 'no-host' ? 'the download manager\'s host cannot be reached'
        : 'the download manager is not running');
      return false;
    }
  }
  var hold = holdOf();
  Promise.all([settingsLoaded, hold.current()]).then(function (known) {
    // The rules as they are now, which may have changed since they were first read.
    var settings = settingsCache;
    // Firefox may learn the size only once the download has begun.
    if (download.size < 0 && known[1] && known[1].totalBytes >= 0) download.size = known[1].totalBytes;
    var rule = ruleAgainst(download, settings);
    if (rule) return { ok: false, error: 'rule', message: rule };
    return knownState().then(function (state) {
      if (state !== 'running') return { ok: false, error: 'no-window', message: 'the download manager is not running' };
      return cookieFor(download.url, item.cookieStoreId).then(function (cookie) {
        return send({
          type: 'download', url: download.url, referrer: download.referrer, cookie: cookie,
          fileName: download.fileName
        });
      }).then(function (answer) {
        if (!answer.ok) {
          notify('Download not handed over', download.fileName + ': ' + answer.message +
            '. The browser downloads it.');
        }
        return answer;
      });
    });
  }).then(function (answer) {
    // The manager has it: the browser's own must not go on, even when removing it fails.
    if (answer.ok) {
      return hold.drop().then(function () { remember(download, 'taken'); }, function (e) {
        remember(download, 'taken', 'the browser\'s own could not be removed: ' + messageOf(e));
      });
    }
    return hold.release().then(function () { remember(download, 'kept', answer.message); }, function (e) {
      var reason = answer.message + '; the browser could not go on with it: ' + messageOf(e);
      notify('Download not handed over', download.fileName + ': ' + reason);
      remember(download, 'kept', reason);
    });
  }, function (e) {
    // Nothing was handed over.
    return hold.release().catch(function () {}).then(function () { remember(download, 'kept', messageOf(e)); });
  });
  return true;
}

function messageOf(e) {
  return String(e && e.message || e);
}

function downloadOf(item) {
  return {
    url: item.finalUrl || item.url, referrer: item.referrer || '', fileName: baseName(item.filename),
    size: typeof item.totalBytes === 'number' && item.totalBytes >= 0 ? item.totalBytes : -1
  };
}

// Chromium names the file (from the server's headers) before it writes any, and waits for
// the name while the listener holds it; Firefox has named it by the time the download is
// created, and it is paused.
if (api.downloads.onDeterminingFilename) {
  api.downloads.onDeterminingFilename.addListener(function (item, suggest) {
    if (item.byExtensionId === api.runtime.id) return false;
    return consider(item, downloadOf(item), function () { return chromiumHold(item, suggest); });
  });
} else {
  api.downloads.onCreated.addListener(function (item) {
    if (forgetOwn(item.url)) return;
    var download = downloadOf(item);
    consider(item, download, function () { return firefoxHold(item, download); });
  });
}

// The link's download, with the page as referrer. With no download manager to take it,
// the browser downloads it.
function downloadLink(url, pageUrl, storeId) {
  return cookieFor(url, storeId).then(function (cookie) {
    return send({ type: 'download', url: url, referrer: pageUrl || '', cookie: cookie });
  }).then(function (answer) {
    if (answer.ok) return answer;
    var noApp = answer.error === 'no-window' || answer.error === 'no-agent';
    if (noApp && DOWNLOAD_SCHEMES.indexOf(schemeOf(url)) >= 0) {
      return browserDownload(url).then(function () {
        notify('Downloaded by the browser', 'The download manager is not running (' + answer.message +
          '), so the browser downloads ' + url + '.');
        return Object.assign({ fallback: 'browser' }, answer);
      }, function (e) {
        notify('Not downloaded', answer.message + '; the browser could not download it: ' + String(e && e.message || e));
        return answer;
      });
    }
    notify('Not handed to Velmora', url + ': ' + answer.message);
    return answer;
  });
}

// Every link of the tab's page in one hand-off, in page order, each once.
function downloadAllLinks(tab) {
  return api.scripting.executeScript({
    target: { tabId: tab.id },
    func: function () {
      return Array.prototype.map.call(document.links, function (a) {
        return { url: a.href, fileName: a.getAttribute('download') || '' };
      });
    }
  }).then(function (results) {
    var seen = new Set();
    var links = (results[0] && results[0].result || []).filter(function (link) {
      if (LINK_SCHEMES.indexOf(schemeOf(link.url)) < 0 || seen.has(link.url)) return false;
      seen.add(link.url);
      return true;
    });
    if (links.length === 0) return { ok: false, error: 'no-links', message: 'the page has no links' };
    return Promise.all(links.map(function (link) {
      return cookieFor(link.url, tab.cookieStoreId).then(function (cookie) {
        return { url: link.url, referrer: tab.url, cookie: cookie, fileName: link.fileName };
      });
    })).then(function (items) {
      return send({ type: 'downloads', items: items });
    });
  }).then(function (answer) {
    if (!answer.ok) notify('Links not handed to Velmora', answer.message);
    return answer;
  });
}

function toggleCapture() {
  return settingsLoaded.then(function () {
    return api.storage.local.set({ capture: !settingsCache.capture });
  }).then(function () {
    return api.storage.local.get(DEFAULT_SETTINGS);
  }).then(function (chosen) {
    settingsCache = chosen;
    showBadge();
    return { capture: chosen.capture };
  });
}

api.storage.onChanged.addListener(function (changes, area) {
  if (area !== 'local') return;
  settingsCache = Object.assign({}, settingsCache || DEFAULT_SETTINGS);
  Object.keys(changes).forEach(function (key) {
    if (key in DEFAULT_SETTINGS) settingsCache[key] = 'newValue' in changes[key] ? changes[key].newValue : DEFAULT_SETTINGS[key];
  });
  showBadge();
});

api.runtime.onInstalled.addListener(function (details) {
  api.contextMenus.create({ id: 'velmora-link', title: 'Download with Velmora', contexts: ['link'] });
  api.contextMenus.create({ id: 'velmora-page', title: 'Download all links', contexts: ['page'] });
  // The first run shows whether the download manager can be reached.
  if (details.reason === 'install') api.runtime.openOptionsPage();
});

api.contextMenus.onClicked.addListener(function (info, tab) {
  var storeId = tab && tab.cookieStoreId;
  if (info.menuItemId === 'velmora-link') downloadLink(info.linkUrl, info.pageUrl, storeId);
  else downloadAllLinks(tab);
});

api.action.onClicked.addListener(function () { toggleCapture(); });

// A host that could not be reached is tried again now and then; the alarm also brings a
// background that was put to sleep back, with a ping at its start.
api.alarms.create('velmora-state', { periodInMinutes: RETRY_MINUTES });
api.alarms.onAlarm.addListener(function (alarm) {
  if (alarm.name === 'velmora-state' && !port) refreshState();
});

// The options page asks for the manager's state, and through it a test drives the same
// paths the menus and the toolbar button take. Only the extension's own pages are listened to.
api.runtime.onMessage.addListener(function (message, sender, reply) {
  if (sender.id !== api.runtime.id || !sender.url || !sender.url.startsWith(api.runtime.getURL(''))) {
    return false;
  }
  var answer;
  if (message.command === 'send') {
    answer = send(message.request);
  } else if (message.command === 'state') {
    answer = (message.refresh ? refreshState() : Promise.resolve()).then(function () {
      return { state: appState, problem: appProblem, host: HOST, firefox: IS_FIREFOX, settings: settingsCache, recent: recent,
        notices: notices };
    });
  } else if (message.command === 'downloadAllLinks') {
    answer = api.tabs.get(message.tabId).then(downloadAllLinks);
  } else if (message.command === 'downloadLink') {
    answer = downloadLink(message.url, message.pageUrl);
  } else if (message.command === 'toggleCapture') {
    answer = toggleCapture();
  } else {
    return false;
  }
  answer.then(reply, function (e) { reply({ ok: false, error: 'extension', message: String(e) }); });
  return true;
});

// The state is known from the start.
refreshState();
