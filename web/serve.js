'use strict';
// A small static file server for the web build, on 127.0.0.1 only.
// Usage: node serve.js [FOLDER] [PORT]   (port 0 or none: any free one)
// As a module: start(folder, port, options) -> Promise of {server, url}. For tests,
// options.extra maps paths ("/settings.json") to contents served as if they were in the folder,
// and with options.posts (an array) every POST is answered 204 and kept there as {path,
// headers, body}; options.log (an array) gets one {path, status, encoding} per answer.
// It answers as a real host should (docs/hosting.md's table): the page's
// Content-Security-Policy as a header, with frame-ancestors, and the other security headers on
// every answer; Brotli or gzip when asked for them, from the copies the build wrote beside each
// file (not for formats that are compressed already); revalidation by ETag; a year's caching,
// immutable, for files named by their contents and none for the rest.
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
// The build names its files by their contents (NAME-<16 hex digits>.EXT), all but the page, its
// worker, its manifest, settings.json and the licences.
const CONTENT_NAMED = /-[0-9a-f]{16}\.[a-z0-9]+$/;
// The codings this server sends, best first, with the suffix of the build's copies.
const CODINGS = [
  { name: 'br', suffix: '.br', pack: (b) => zlib.brotliCompressSync(b, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }) },
  { name: 'gzip', suffix: '.gz', pack: (b) => zlib.gzipSync(b, { level: 9 }) },
];
// What the page may use of the browser: the screen kept awake, sound; nothing else.
const PERMISSIONS = [
  'accelerometer=()', 'autoplay=(self)', 'camera=()', 'clipboard-read=()', 'clipboard-write=()',
  'display-capture=()', 'encrypted-media=()', 'fullscreen=()', 'gamepad=()', 'geolocation=()',
  'gyroscope=()', 'hid=()', 'idle-detection=()', 'local-fonts=()', 'magnetometer=()',
  'microphone=()', 'midi=()', 'payment=()', 'picture-in-picture=()', 'publickey-credentials-get=()',
  'screen-wake-lock=(self)', 'serial=()', 'usb=()', 'window-management=()', 'xr-spatial-tracking=()',
].join(', ');

// Bodies and their compressed forms, by file, while the file stays the same.
const bodies = new Map();
function body(file, st) {
  const key = `${st.size} ${st.mtimeMs}`;
  let b = bodies.get(file);
  if (!b || b.key !== key) {
    const raw = fs.readFileSync(file);
    b = { key, raw, tag: crypto.createHash('sha1').update(raw).digest('hex').slice(0, 20), packed: {} };
    bodies.set(file, b);
  }
  return b;
}

// The file in `coding`: the build's copy beside it when there is one as new as the file, else
// made here; null when that is no smaller.
function packed(file, st, b, coding) {
  if (!(coding.name in b.packed)) {
    let out = null;
    try {
      const copy = fs.statSync(file + coding.suffix);
      if (copy.isFile() && copy.mtimeMs >= st.mtimeMs) out = fs.readFileSync(file + coding.suffix);
    } catch (e) { /* none beside it */ }
    if (!out) {
      out = coding.pack(b.raw);
      if (out.length >= b.raw.length) out = null;
    }
    b.packed[coding.name] = out;
  }
  return b.packed[coding.name];
}

// The codings an Accept-Encoding header takes, in the server's order.
function accepted(header) {
  const q = {};
  for (const part of (header || '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    if (!name) continue;
    const p = params.map((x) => x.trim()).find((x) => x.startsWith('q='));
    q[name] = p ? Number(p.slice(2)) : 1;
  }
  return CODINGS.filter((c) => (c.name in q ? q[c.name] > 0 : q['*'] > 0));
}

// The page's policy, as its <meta> says it, with what only a header can carry: no other site
// may show the page in a frame. `page` is the text of the page served, when not the folder's.
const policies = new Map();
function policy(root, page) {
  const file = path.join(root, 'index.html');
  let key = page === undefined ? '' : `text ${page}`;
  if (page === undefined) {
    try {
      const st = fs.statSync(file);
      key = `${st.size} ${st.mtimeMs}`;
    } catch (e) { /* no page */ }
  }
  let p = policies.get(root);
  if (!p || p.key !== key) {
    let meta = "default-src 'self'; object-src 'none'; base-uri 'none'";
    try {
      const text = page === undefined ? fs.readFileSync(file, 'utf8') : String(page);
      const m = text.match(/<meta http-equiv="Content-Security-Policy" content="([^"]*)"/);
      if (m) meta = m[1];
    } catch (e) { /* the default above */ }
    p = { key, value: `${meta}; frame-ancestors 'none'` };
    policies.set(root, p);
  }
  return p.value;
}

function securityHeaders(root, page) {
  return {
    'Content-Security-Policy': policy(root, page),
    'X-Content-Type-Options': 'nosniff',
    'Referrer-Policy': 'no-referrer',
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Permissions-Policy': PERMISSIONS,
  };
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
    // Every answer, whatever it is; a page the test serves in place of the folder's brings its
    // own policy.
    const page = Object.prototype.hasOwnProperty.call(extra, '/index.html') ? extra['/index.html'] : undefined;
    for (const [name, value] of Object.entries(securityHeaders(root, page))) res.setHeader(name, value);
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
      let out = b.raw, coding = null;
      if (!COMPRESSED.has(ext)) {
        for (const c of accepted(req.headers['accept-encoding'])) {
          const p = packed(file, st, b, c);
          if (p) {
            out = p;
            coding = c.name;
            break;
          }
        }
      }
      // Each coding of the file is a body of its own, with a tag of its own.
      const etag = `"${b.tag}${coding ? '-' + coding : ''}"`;
      const headers = {
        'Content-Type': TYPES[ext] || 'application/octet-stream',
        'Cache-Control': CONTENT_NAMED.test(file) ? 'public, max-age=31536000, immutable' : 'no-cache',
        ETag: etag,
        Vary: 'Accept-Encoding',
      };
      if (req.headers['if-none-match'] === etag) {
        res.writeHead(304, headers);
        res.end();
        return;
      }
      if (coding) headers['Content-Encoding'] = coding;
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
