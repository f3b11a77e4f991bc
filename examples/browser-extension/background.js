'use strict';
// Hands links and the browser's own downloads to the download manager through its
// native-messaging host, velmora-agent (docs/native-messaging.md in velmora-new-task).
// The same script runs as Chromium's service worker and as Firefox's background script.
var api = globalThis.browser || globalThis.chrome;

// The name the app gave its host when it installed it (require('velmora-new-task/native-host')).
var HOST = 'com.velmora.downloads';
// A port left idle this long is closed, and the agent ends with it.
var IDLE_MS = 60 * 1000;
// What the manager fetches itself: the browser's own downloads of these are handed over,
// and links of these and magnet links.
var DOWNLOAD_SCHEMES = ['http:', 'https:', 'ftp:'];
var LINK_SCHEMES = DOWNLOAD_SCHEMES.concat(['magnet:']);

// One connectNative port carries every request; each gets an "id", which its answer repeats.
var port = null;
var pending = new Map();
var nextId = 1;
var idleTimer = null;

// The requests still waiting get "no-agent": their answers cannot come any more.
function failPending(message) {
  pending.forEach(function (resolve) {
    resolve({ ok: false, error: 'no-agent', message: message });
  });
  pending.clear();
}

function closePort(reason) {
  if (!port) return;
  var closing = port;
  port = null;
  try {
    closing.disconnect();
  } catch (e) {
    // Gone already.
  }
  failPending(reason);
}

function openPort() {
  if (port) return port;
  port = api.runtime.connectNative(HOST);
  port.onMessage.addListener(function (answer) {
    var resolve = pending.get(answer.id);
    if (!resolve) return;
    pending.delete(answer.id);
    delete answer.id;
    resolve(answer);
  });
  port.onDisconnect.addListener(function (gone) {
    var error = (gone && gone.error) || api.runtime.lastError;
    if (port === gone) port = null;
    failPending(error ? error.message : 'the agent ended');
  });
  return port;
}

// Sends one request to the agent; resolves with its answer, {ok, error, message, ...}.
function send(request) {
  return new Promise(function (resolve) {
    var id = nextId++;
    pending.set(id, resolve);
    clearTimeout(idleTimer);
    idleTimer = setTimeout(function () { closePort('idle'); }, IDLE_MS);
    try {
      openPort().postMessage(Object.assign({}, request, { id: id }));
    } catch (e) {
      pending.delete(id);
      resolve({ ok: false, error: 'no-agent', message: String(e && e.message || e) });
    }
  });
}

function handedOver(url, schemes) {
  try {
    return schemes.indexOf(new URL(url).protocol) >= 0;
  } catch (e) {
    return false;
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

function settings() {
  return api.storage.local.get({ capture: true });
}

// The link's download, with the page as referrer.
function downloadLink(url, pageUrl, storeId) {
  return cookieFor(url, storeId).then(function (cookie) {
    return send({ type: 'download', url: url, referrer: pageUrl || '', cookie: cookie });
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
      if (!handedOver(link.url, LINK_SCHEMES) || seen.has(link.url)) return false;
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
  });
}

function baseName(path) {
  return String(path || '').split(/[\\/]/).pop();
}

// A download the browser began goes to the manager instead, while one is running: the
// browser's own is cancelled and erased from its list only once a window was found.
function captureDownload(item, fileName) {
  if (item.state !== 'in_progress' || !handedOver(item.finalUrl || item.url, DOWNLOAD_SCHEMES)) return;
  settings().then(function (chosen) {
    if (!chosen.capture) return null;
    return send({ type: 'ping' });
  }).then(function (ping) {
    if (!ping || !ping.ok || !ping.window) return null;
    var url = item.finalUrl || item.url;
    return api.downloads.cancel(item.id).then(function () {
      return api.downloads.erase({ id: item.id });
    }).then(function () {
      return cookieFor(url, item.cookieStoreId);
    }).then(function (cookie) {
      return send({
        type: 'download', url: url, referrer: item.referrer || '', cookie: cookie,
        fileName: fileName
      });
    });
  }).then(function (answer) {
    if (answer && !answer.ok) console.warn('velmora: download not handed over:', answer);
  });
}

api.runtime.onInstalled.addListener(function (details) {
  api.contextMenus.create({ id: 'velmora-link', title: 'Download with Velmora', contexts: ['link'] });
  api.contextMenus.create({ id: 'velmora-page', title: 'Download all links', contexts: ['page'] });
  // The first run shows whether the download manager can be reached.
  if (details.reason === 'install') api.runtime.openOptionsPage();
});

api.contextMenus.onClicked.addListener(function (info, tab) {
  var storeId = tab && tab.cookieStoreId;
  var done = info.menuItemId === 'velmora-link'
    ? downloadLink(info.linkUrl, info.pageUrl, storeId)
    : downloadAllLinks(tab);
  done.then(function (answer) {
    if (!answer.ok) console.warn('velmora: not handed over:', answer);
  });
});

// Chromium names the file (from the server's headers) before it writes any; Firefox has
// named it by the time the download is created.
if (api.downloads.onDeterminingFilename) {
  api.downloads.onDeterminingFilename.addListener(function (item, suggest) {
    suggest();
    captureDownload(item, baseName(item.filename));
  });
} else {
  api.downloads.onCreated.addListener(function (item) {
    captureDownload(item, baseName(item.filename));
  });
}

// The options page asks for the manager's state, and through it a test drives the same
// paths the menus take. Only the extension's own pages are listened to.
api.runtime.onMessage.addListener(function (message, sender, reply) {
  if (sender.id !== api.runtime.id || !sender.url || !sender.url.startsWith(api.runtime.getURL(''))) {
    return false;
  }
  var answer;
  if (message.command === 'send') {
    answer = send(message.request);
  } else if (message.command === 'downloadAllLinks') {
    answer = api.tabs.get(message.tabId).then(downloadAllLinks);
  } else if (message.command === 'downloadLink') {
    answer = downloadLink(message.url, message.pageUrl);
  } else {
    return false;
  }
  answer.then(reply, function (e) { reply({ ok: false, error: 'extension', message: String(e) }); });
  return true;
});
