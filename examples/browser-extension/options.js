'use strict';
var api = globalThis.browser || globalThis.chrome;

var DEFAULT_SETTINGS = { capture: true, minSizeKB: 0, takeTypes: [], leaveTypes: [], neverSites: [] };

function element(id) {
  return document.getElementById(id);
}

// The installer's call for this browser and this extension's id.
function showInstall(host, firefox) {
  var id = api.runtime.id;
  element('extension-id').textContent = id;
  element('install-command').textContent = 'npx velmora-agent --install --name ' + host + ' ' +
    (firefox ? '--allowed-extension ' + id : '--allowed-origin chrome-extension://' + id + '/');
  element('install').hidden = false;
}

function showState(answer) {
  var text;
  element('install').hidden = true;
  if (answer.state === 'running') text = 'The download manager is running.';
  else if (answer.state === 'absent') text = 'The download manager is not running: the browser keeps its downloads.';
  else if (answer.state === 'not-responding') text = 'The download manager does not answer: ' + answer.problem;
  else {
    text = 'The download manager\'s host cannot be reached: ' + answer.problem;
    showInstall(answer.host, answer.firefox);
  }
  element('state').textContent = text;
  var list = element('recent');
  list.textContent = '';
  answer.recent.forEach(function (entry) {
    var item = document.createElement('li');
    item.textContent = (entry.fileName || entry.url) + ': ' +
      (entry.outcome === 'taken' ? 'handed to the download manager' : 'kept by the browser (' + entry.reason + ')');
    list.appendChild(item);
  });
}

api.runtime.sendMessage({ command: 'state', refresh: true }).then(showState);

// A list field holds its entries separated by commas, spaces or line ends.
function entries(text) {
  return text.split(/[\s,]+/).filter(Boolean);
}

var fields = {
  capture: { read: function (e) { return e.checked; }, write: function (e, v) { e.checked = v; } },
  minSizeKB: {
    read: function (e) { return Math.max(0, Math.floor(Number(e.value) || 0)); },
    write: function (e, v) { e.value = v; }
  },
  takeTypes: { read: function (e) { return entries(e.value); }, write: function (e, v) { e.value = v.join(', '); } },
  leaveTypes: { read: function (e) { return entries(e.value); }, write: function (e, v) { e.value = v.join(', '); } },
  neverSites: { read: function (e) { return entries(e.value); }, write: function (e, v) { e.value = v.join('\n'); } }
};

api.storage.local.get(DEFAULT_SETTINGS).then(function (chosen) {
  Object.keys(fields).forEach(function (key) {
    var field = element(key);
    fields[key].write(field, chosen[key]);
    field.addEventListener('change', function () {
      var change = {};
      change[key] = fields[key].read(field);
      api.storage.local.set(change).then(function () { element('saved').textContent = 'Saved.'; });
    });
  });
});

// The toolbar button turns capture on and off while this page is open.
api.storage.onChanged.addListener(function (changes, area) {
  if (area === 'local' && changes.capture) element('capture').checked = changes.capture.newValue;
});
