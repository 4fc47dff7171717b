'use strict';
// A small static file server for the web build, on 127.0.0.1 only.
// Usage: node serve.js [FOLDER] [PORT]   (port 0 or none: any free one)
// As a module: start(folder, port, options) -> Promise of {server, url}. For tests,
// options.extra maps paths ("/settings.json") to contents served as if they were in the folder,
// and with options.posts (an array) every POST is answered 204 and kept there as {path,
// headers, body}; options.log (an array) gets one {path, status, encoding} per answer.
// It answers as a real host should: gzip when asked for it (not for formats that are compressed
// already), revalidation by ETag, a year's caching for content-named files and none for the rest.
const http = require('http');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const crypto = require('crypto');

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
  '.woff2': 'font/woff2',
  '.wav': 'audio/wav',
  '.ogg': 'audio/ogg',
  '.css': 'text/css; charset=utf-8',
};
const COMPRESSED = new Set(['.png', '.woff2', '.ogg']);
// The build names its large files by their contents (plenor-<16 hex digits>.<ext>).
const CONTENT_NAMED = /-[0-9a-f]{16}\.[a-z0-9]+$/;

// Bodies and their gzip, by file, while the file stays the same.
const bodies = new Map();
function body(file, st) {
  const key = `${st.size} ${st.mtimeMs}`;
  let b = bodies.get(file);
  if (!b || b.key !== key) {
    const raw = fs.readFileSync(file);
    b = { key, raw, etag: '"' + crypto.createHash('sha1').update(raw).digest('hex').slice(0, 20) + '"' };
    bodies.set(file, b);
  }
  return b;
}
function gzipped(b) {
  if (!b.gzip) b.gzip = zlib.gzipSync(b.raw, { level: 9 });
  return b.gzip;
}

function start(folder, port, options) {
  const root = fs.realpathSync(folder);
  const extra = (options && options.extra) || {};
  const posts = options && options.posts;
  const answers = options && options.log;
  const server = http.createServer((req, res) => {
    if (answers) {
      const writeHead = res.writeHead;
      res.writeHead = function (status, headers) {
        answers.push({ path: req.url, status, encoding: (headers && headers['Content-Encoding']) || null });
        return writeHead.apply(this, arguments);
      };
    }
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
      let b;
      try {
        b = body(file, st);
      } catch (e) {
        res.writeHead(500);
        res.end();
        return;
      }
      const ext = path.extname(file).toLowerCase();
      const headers = {
        'Content-Type': TYPES[ext] || 'application/octet-stream',
        'Cache-Control': CONTENT_NAMED.test(file) ? 'public, max-age=31536000, immutable' : 'no-cache',
        ETag: b.etag,
        Vary: 'Accept-Encoding',
      };
      if (req.headers['if-none-match'] === b.etag) {
        res.writeHead(304, headers);
        res.end();
        return;
      }
      let out = b.raw;
      if (!COMPRESSED.has(ext) && /\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
        out = gzipped(b);
        headers['Content-Encoding'] = 'gzip';
      }
      headers['Content-Length'] = out.length;
      res.writeHead(200, headers);
      res.end(req.method === 'HEAD' ? undefined : out);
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
