'use strict';
// A client of the browsers' remote protocols, which share one shape over a WebSocket:
// commands {id, method, params} answered by {id, result} or {id, error}, and events
// {method, params} in between, which the tests have no use for and are dropped (they poll
// for what they wait on). Chromium's DevTools protocol adds a sessionId for a target.
function connect(url) {
  return new Promise(function (resolve, reject) {
    var socket = new WebSocket(url);
    var nextId = 1;
    var waiting = new Map();
    var client = {
      // Resolves with the command's result; rejects with its error.
      send: function (method, params, sessionId) {
        var id = nextId++;
        var message = { id: id, method: method, params: params || {} };
        if (sessionId) message.sessionId = sessionId;
        return new Promise(function (resolveCommand, rejectCommand) {
          waiting.set(id, { resolve: resolveCommand, reject: rejectCommand, method: method });
          socket.send(JSON.stringify(message));
        });
      },
      close: function () { socket.close(); }
    };
    socket.onopen = function () { resolve(client); };
    socket.onerror = function (event) {
      reject(new Error('cannot connect to ' + url + ': ' + (event.message || 'error')));
    };
    socket.onclose = function () {
      waiting.forEach(function (entry) { entry.reject(new Error(entry.method + ': connection closed')); });
      waiting.clear();
    };
    socket.onmessage = function (event) {
      var message = JSON.parse(event.data);
      if (message.id !== undefined && waiting.has(message.id)) {
        var entry = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) {
          var detail = typeof message.error === 'string'
            ? message.error + ': ' + message.message : JSON.stringify(message.error);
          entry.reject(new Error(entry.method + ': ' + detail));
        } else {
          entry.resolve(message.result);
        }
      }
    };
  });
}

module.exports = { connect: connect };
