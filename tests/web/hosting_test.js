'use strict';
// The browser build as a host serves it (web/serve.js, as docs/hosting.md's table says): the
// security headers on every answer, the page's Content-Security-Policy among them with
// frame-ancestors; caching by name (a year, immutable, for each file named by its contents, which
// is every file but the page, its worker, manifest, settings and licences; revalidation for
// those); Brotli and gzip from the build's copies, byte for byte the file; a page that names only
// files of its own build; and in Chromium, that a page of another origin cannot show the game in
// a frame and that the page may use nothing of the browser but what the game needs.
const crypto = require('crypto');
const { execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');
const { Browser } = require('./cdp');
const serve = require('../../web/serve');
const P = require('./page');

const ROOT = path.join(__dirname, '..', '..');
const WEB = path.join(ROOT, 'build', 'web');
const FIXED = ['index.html', 'sw.js', 'manifest.webmanifest', 'settings.json', 'LICENSE',
  'THIRD-PARTY-NOTICES'];
const CONTENT_NAMED = /-([0-9a-f]{16})\.[a-z0-9]+$/;
const YEAR = 'public, max-age=31536000, immutable';
const { check } = P;

function get(url, headers) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers: headers || {} }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

function filesUnder(dir) {
  return fs.readdirSync(dir, { recursive: true })
    .filter((f) => fs.statSync(path.join(dir, f)).isFile())
    .map((f) => f.split(path.sep).join('/')).sort();
}

// Waits for `test` (of what the test heard) to hold, within `ms`.
async function waitFor(test, ms, what) {
  for (const end = Date.now() + ms; !test();) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const decode = { br: (b) => zlib.brotliDecompressSync(b), gzip: (b) => zlib.gunzipSync(b) };
const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');

async function main() {
  execFileSync(path.join(ROOT, 'scripts', 'build-web'), { stdio: 'inherit' });
  const all = filesUnder(WEB);
  const site = all.filter((f) => !/\.(br|gz)$/.test(f));
  const copies = all.filter((f) => /\.(br|gz)$/.test(f));
  const page = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
  const meta = page.match(/<meta http-equiv="Content-Security-Policy" content="([^"]*)"/);
  check(!!meta && /object-src 'none'/.test(meta[1]) && /base-uri 'none'/.test(meta[1]),
    'the page keeps its policy as a <meta>, with object-src and base-uri none');
  const policy = `${meta ? meta[1] : ''}; frame-ancestors 'none'`;

  // --- names: each file but the page's own named by its contents, which the page names -------
  const plain = site.filter((f) => !CONTENT_NAMED.test(f));
  check(JSON.stringify(plain) === JSON.stringify([...FIXED].sort()),
    'every file but the page, worker, manifest, settings and licences is named by its contents',
    plain.join(', '));
  const misnamed = site.filter((f) => CONTENT_NAMED.test(f) &&
    !sha(fs.readFileSync(path.join(WEB, f))).startsWith(f.match(CONTENT_NAMED)[1]));
  check(misnamed.length === 0, 'and each such name is the hash of its bytes', misnamed.join(', '));
  const named = [...page.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
  check(named.length >= 5 && named.every((n) => site.includes(n)) &&
    named.filter((n) => n !== 'manifest.webmanifest').every((n) => CONTENT_NAMED.test(n)),
  'the page names files of its own build, by their contents', named.join(', '));
  const manifest = JSON.parse(fs.readFileSync(path.join(WEB, 'manifest.webmanifest'), 'utf8'));
  const shots = manifest.screenshots || [];
  const pngSize = (f) => {
    const b = fs.readFileSync(path.join(WEB, f));
    return `${b.readUInt32BE(16)}x${b.readUInt32BE(20)}`;
  };
  check([...manifest.icons, ...shots].every((i) => site.includes(i.src) && CONTENT_NAMED.test(i.src)),
    'the manifest names its icons and screenshots by their contents');
  check(manifest.lang === 'en' && manifest.dir === 'ltr', 'the manifest has its language and direction');
  check(['narrow', 'wide'].every((form) => shots.some((s) => s.form_factor === form)) &&
    shots.every((s) => site.includes(s.src) && pngSize(s.src) === s.sizes),
  'a narrow and a wide screenshot, each the size it says', JSON.stringify(shots.map((s) => [s.src, s.sizes])));
  const worker = fs.readFileSync(path.join(WEB, 'sw.js'), 'utf8');
  const listed = JSON.parse(worker.match(/^const LIST = (.*);$/m)[1]);
  const kept = [...listed.common, ...Object.values(listed.sounds).flat()].map(([f]) => f);
  check(kept.every((f) => f === './' || site.includes(f)), 'the worker keeps files that are there');

  // --- copies: Brotli and gzip beside what compresses, each the file's bytes ------------------
  const badCopies = copies.filter((c) => {
    const raw = fs.readFileSync(path.join(WEB, c.replace(/\.(br|gz)$/, '')));
    return !decode[c.endsWith('.br') ? 'br' : 'gzip'](fs.readFileSync(path.join(WEB, c))).equals(raw);
  });
  check(copies.length > 10 && badCopies.length === 0, 'the build\'s .br and .gz copies are the files\' bytes',
    badCopies.join(', '));
  const wasm = site.find((f) => /^plenor-[0-9a-f]{16}\.wasm$/.test(f));
  check(!!wasm && copies.includes(`${wasm}.br`) && copies.includes(`${wasm}.gz`) &&
    fs.statSync(path.join(WEB, `${wasm}.br`)).size < fs.statSync(path.join(WEB, `${wasm}.gz`)).size,
  'the WebAssembly is smaller with Brotli than with gzip');

  const { server, url } = await serve.start(WEB, 0);
  const browser = await Browser.launch();
  const log = [];
  try {
    // --- every answer's headers -------------------------------------------------------------
    const wrong = [];
    const security = (h) => h['content-security-policy'] === policy && h['x-content-type-options'] === 'nosniff' &&
      h['referrer-policy'] === 'no-referrer' && h['cross-origin-opener-policy'] === 'same-origin' &&
      /camera=\(\)/.test(h['permissions-policy'] || '');
    for (const f of site) {
      const r = await get(url + f, { 'Accept-Encoding': 'identity' });
      const raw = fs.readFileSync(path.join(WEB, f));
      const h = r.headers;
      const caching = CONTENT_NAMED.test(f) ? YEAR : 'no-cache';
      if (r.status !== 200 || !security(h) || h['cache-control'] !== caching || !h.etag ||
          h['content-encoding'] || !r.body.equals(raw) ||
          (/\.(js|wasm|html|css|json|webmanifest|png|svg|woff2)$/.test(f) && /octet-stream/.test(h['content-type'])))
        wrong.push(`${f}: ${r.status} ${JSON.stringify(h)}`);
    }
    check(wrong.length === 0, `each of the ${site.length} files comes with the policy, nosniff, the other ` +
      'security headers and caching by its name', wrong.join('\n'));
    const missing = await get(url + 'no-such-file.js');
    check(missing.status === 404 && security(missing.headers), 'so does an answer for a file that is not there');
    const immutable = [];
    for (const f of site.filter((n) => CONTENT_NAMED.test(n))) {
      if ((await get(url + f)).headers['cache-control'] !== YEAR) immutable.push(f);
    }
    check(immutable.length === 0 && site.filter((n) => CONTENT_NAMED.test(n)).length > 15,
      'every file named by its contents is kept for a year, immutable', immutable.join(', '));

    // --- Brotli when asked for, else gzip, else as it is ---------------------------------------
    const codings = [];
    for (const c of copies.filter((n) => n.endsWith('.br'))) {
      const f = c.slice(0, -3);
      const raw = fs.readFileSync(path.join(WEB, f));
      for (const [accept, want] of [['gzip, deflate, br', 'br'], ['br;q=0, gzip', 'gzip'],
        ['gzip', 'gzip'], ['identity', undefined]]) {
        const r = await get(url + f, { 'Accept-Encoding': accept });
        const got = r.headers['content-encoding'];
        const body = got ? decode[got](r.body) : r.body;
        if (got !== want || !body.equals(raw) || !/Accept-Encoding/.test(r.headers.vary || ''))
          codings.push(`${f} with ${accept}: ${got}`);
      }
    }
    check(codings.length === 0, 'Brotli is sent when asked for, gzip when only it is, each the file\'s bytes',
      codings.join('\n'));
    const br = await get(url + wasm, { 'Accept-Encoding': 'br' });
    const gz = await get(url + wasm, { 'Accept-Encoding': 'gzip' });
    const again = await get(url + wasm, { 'Accept-Encoding': 'br', 'If-None-Match': br.headers.etag });
    check(br.headers.etag !== gz.headers.etag && again.status === 304 && security(again.headers),
      'each coding has a tag of its own, and revalidates');
    check(br.body.length === fs.statSync(path.join(WEB, `${wasm}.br`)).size,
      'the Brotli sent is the build\'s copy', `${br.body.length} bytes`);

    // --- another origin cannot show the game in a frame ----------------------------------------
    const answers = [];
    const { server: watched, url: watchedUrl } = await serve.start(WEB, 0, { log: answers });
    const framing = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(req.url === '/own' ? '<p>a page of this site</p>'
        : `<iframe src="${watchedUrl}"></iframe><iframe src="/own"></iframe>`);
    });
    await new Promise((r) => framing.listen(0, '127.0.0.1', r));
    try {
      const embedder = await browser.newPage((m) => log.push(m));
      const said = [];
      await embedder.send('Log.enable');
      embedder.on('Log.entryAdded', (e) => said.push(e.entry.text));
      const loaded = [];
      await embedder.send('Network.enable');
      embedder.on('Network.responseReceived', (e) => loaded.push(e.response.url));
      // "localhost" against the game's 127.0.0.1: another origin.
      const at = `http://localhost:${framing.address().port}/`;
      await embedder.send('Page.navigate', { url: at });
      await waitFor(() => loaded.includes(`${at}own`) && said.some((t) => /frame-ancestors/.test(t)),
        20000, 'the framing page, its own frame and the verdict on the game\'s');
      check(said.some((t) => /frame-ancestors 'none'/.test(t) && t.includes(watchedUrl)),
        'a page of another origin that frames the game is refused by frame-ancestors', said.join('\n'));
      check(answers.length === 1 && answers[0].path === '/',
        'the framed page ran nothing: no script, picture or style of it was asked for',
        JSON.stringify(answers.map((a) => a.path)));
    } finally {
      watched.close();
      framing.close();
    }

    // --- what the game's page may use of the browser -------------------------------------------
    const game = await browser.newPage((m) => log.push(m));
    await P.setViewport(game, 390, 844, 3, true);
    await P.openGame(game, url);
    const header = (await get(url)).headers['permissions-policy'];
    check(fs.readFileSync(path.join(ROOT, 'docs', 'hosting.md'), 'utf8').includes(`\`Permissions-Policy: ${header}\``),
      'the hosting table of docs/hosting.md gives the same Permissions-Policy');
    const features = header.split(',').map((f) => f.trim().split('=')[0]);
    const known = await game.eval('document.featurePolicy.features()');
    check(features.every((f) => known.includes(f)), 'the Permissions-Policy names only features the browser knows',
      features.filter((f) => !known.includes(f)).join(', '));
    const allowed = await game.eval(`(${JSON.stringify(features)}).filter((f) => document.featurePolicy.allowsFeature(f))`);
    check(JSON.stringify(allowed.sort()) === JSON.stringify(['autoplay', 'screen-wake-lock']),
      'the page may keep the screen awake and play sound, and nothing else of those', allowed.join(', '));
    check(await game.eval('window.crossOriginIsolated === false && !!plenor.state()'), 'and the game plays');
  } catch (e) {
    check(false, 'the run', e.stack || e);
  } finally {
    await browser.close();
    server.close();
  }
  P.finish(log, 'the pages');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
