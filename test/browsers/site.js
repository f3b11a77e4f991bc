'use strict';
// The local web site the browsers visit: a page that sets cookies and links to files, and
// files served as attachments whose bodies never end, so that a download is still running
// when the extension takes it over.
var http = require('http');

var attachmentName = 'Отчёт май.zip';

function page(origin) {
  return '<!doctype html><meta charset="utf-8"><title>Files</title>' +
    '<a id="attachment" href="/files/report">the report</a>' +
    '<a href="/files/second.bin" download="второй.bin">second</a>' +
    '<a href="/other/third%20file.zip">third</a>' +
    '<a href="magnet:?xt=urn:btih:0123456789abcdef&amp;dn=fourth">fourth</a>' +
    '<a href="mailto:someone@example.test">mail</a>' +
    '<a href="' + origin + '/files/second.bin">second again</a>';
}

function start() {
  var open = new Set();
  var server = http.createServer(function (request, response) {
    var origin = 'http://' + request.headers.host;
    if (request.url === '/page') {
      response.writeHead(200, {
        'Content-Type': 'text/html; charset=utf-8',
        'Set-Cookie': ['session=abc123; Path=/', 'scoped=1; Path=/other']
      });
      response.end(page(origin));
      return;
    }
    if (request.url.indexOf('/files/') === 0 || request.url.indexOf('/other/') === 0) {
      response.writeHead(200, {
        'Content-Type': 'application/octet-stream',
        'Content-Disposition': "attachment; filename*=UTF-8''" + encodeURIComponent(attachmentName)
      });
      response.write(Buffer.alloc(1024));
      open.add(response);
      response.on('close', function () { open.delete(response); });
      return;
    }
    response.writeHead(404);
    response.end();
  });
  return new Promise(function (resolve) {
    server.listen(0, '127.0.0.1', function () {
      resolve({
        origin: 'http://127.0.0.1:' + server.address().port,
        close: function () {
          open.forEach(function (response) { response.destroy(); });
          server.close();
        }
      });
    });
  });
}

module.exports = { start: start, attachmentName: attachmentName };
