'use strict';
// A small static file server for the web build, on 127.0.0.1 only.
// Usage: node serve.js [FOLDER] [PORT]   (port 0 or none: any free one)
// As a module: start(folder, port, options) -> Promise of {server, url}. For tests,
// options.extra maps paths ("/settings.json") to contents served as if they were in the folder,
// and with options.posts (an array) every POST is answered 204 and kept there as {path,
// headers, body}.
const http = require('http');
const fs = require('fs');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ttf': 'font/ttf',
  '.wav': 'audio/wav',
};

function start(folder, port, options) {
  const root = fs.realpathSync(folder);
  const extra = (options && options.extra) || {};
  const posts = options && options.posts;
  const server = http.createServer((req, res) => {
    if (req.method === 'POST' && posts) {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        posts.push({ path: req.url, headers: req.headers, body: Buffer.concat(chunks).toString('utf8') });
        res.writeHead(204);
        res.end();
      });
      return;
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' });
      res.end();
      return;
    }
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch (e) {
      res.writeHead(400);
      res.end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    if (Object.prototype.hasOwnProperty.call(extra, name)) {
      const body = Buffer.from(extra[name]);
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(name).toLowerCase()] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-cache',
      });
      res.end(req.method === 'HEAD' ? undefined : body);
      return;
    }
    // Nothing outside the folder, whatever the address says.
    const file = path.resolve(root, '.' + path.posix.normalize(name));
    if (file !== root && !file.startsWith(root + path.sep)) {
      res.writeHead(404);
      res.end();
      return;
    }
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('not found\n');
        return;
      }
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
        'Content-Length': st.size,
        'Cache-Control': 'no-cache',
      });
      if (req.method === 'HEAD') {
        res.end();
        return;
      }
      fs.createReadStream(file).pipe(res);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port || 0, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

module.exports = { start };

if (require.main === module) {
  const folder = process.argv[2] || path.join(__dirname, '..', 'build', 'web');
  start(folder, Number(process.argv[3] || 0)).then(({ url }) => {
    console.log(`Serving ${folder} at ${url}`);
  }, (e) => {
    console.error(`error: ${e.message}`);
    process.exit(1);
  });
}
