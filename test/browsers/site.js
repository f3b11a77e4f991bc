'use strict';
// The local web site the browsers visit: a page that sets cookies and links to files;
// files served as attachments whose bodies never end, so that a download is still running
// when the extension takes it over; and whole files of a given size and name
// (/sized/BYTES/NAME, an attachment unless ?inline), redirects to them (/redirect?to=PATH)
// and a page function that starts a download by script. It notes every request's referrer.
var http = require('http');
var url = require('url');

var attachmentName = 'Отчёт май.zip';

function page(origin) {
  return '<!doctype html><meta charset="utf-8"><title>Files</title>' +
    '<a id="attachment" href="/files/report">the report</a>' +
    '<a href="/files/second.bin" download="второй.bin">second</a>' +
    '<a href="/other/third%20file.zip">third</a>' +
    '<a href="magnet:?xt=urn:btih:0123456789abcdef&amp;dn=fourth">fourth</a>' +
    '<a href="mailto:someone@example.test">mail</a>' +
    '<a href="' + origin + '/files/second.bin">second again</a>' +
    // A download the page's own script starts, a moment after it is asked to.
    '<script>function downloadLater(path) { setTimeout(function () { location.href = path; }, 10); return true; }</script>';
}

function start() {
  var open = new Set();
  // Each request's url with its Referer header, in order.
  var requests = [];
  var server = http.createServer(function (request, response) {
    requests.push({ url: request.url, referer: request.headers.referer || '' });
    var origin = 'http://' + request.headers.host;
    var parsed = url.parse(request.url, true);
    if (request.url === '/page') {
      response.writeHead(200, {
        'Content-Type': 'text/html; charset=utf-8',
        'Set-Cookie': ['session=abc123; Path=/', 'scoped=1; Path=/other']
      });
      response.end(page(origin));
      return;
    }
    var sized = /^\/sized\/(\d+)\/([^/]+)$/.exec(parsed.pathname);
    if (sized) {
      var headers = { 'Content-Type': 'application/octet-stream', 'Content-Length': sized[1] };
      if (!('inline' in parsed.query)) {
        headers['Content-Disposition'] = "attachment; filename*=UTF-8''" + sized[2];
      }
      response.writeHead(200, headers);
      response.end(Buffer.alloc(Number(sized[1]), 0x61));
      return;
    }
    if (parsed.pathname === '/redirect' && parsed.query.to) {
      response.writeHead(302, { Location: parsed.query.to });
      response.end();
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
        requests: requests,
        close: function () {
          open.forEach(function (response) { response.destroy(); });
          server.close();
        }
      });
    });
  });
}

module.exports = { start: start, attachmentName: attachmentName };
