'use strict';
var api = globalThis.browser || globalThis.chrome;

function show(text) {
  document.getElementById('state').textContent = text;
}

api.runtime.sendMessage({ command: 'send', request: { type: 'ping' } }).then(function (answer) {
  if (!answer.ok) {
    show('The download manager\'s host cannot be reached: ' + answer.message);
  } else {
    show((answer.window ? 'The download manager is running' : 'The download manager is not running') +
      ' (agent ' + answer.version + ').');
  }
});

var box = document.getElementById('capture');
api.storage.local.get({ capture: true }).then(function (chosen) { box.checked = chosen.capture; });
box.addEventListener('change', function () { api.storage.local.set({ capture: box.checked }); });
