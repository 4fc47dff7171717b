'use strict';
// The browser build in a real headless Chromium: builds build/web (scripts/build-web; an up-to-date
// build is left alone), serves it on 127.0.0.1, and plays it on a phone's screen by touches.
// Checks through the page's state function (the driver's state), localStorage and the page's
// events that the game plays, saves when hidden or left, resumes after a reload and starts
// offline from its service worker; that its services run on the browser's storage and take the
// publisher's settings.json, with the remote switches on another origin's static host that
// answers no preflight, and the upload through the collector as deployed (deploy/nginx in front of
// ClickHouse, started by deploy/clickhouse/cluster/cluster --single), which answers none either.
const { execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { Browser } = require('./cdp');
const serve = require('../../web/serve');
const P = require('./page');

const ROOT = path.join(__dirname, '..', '..');
const DOC = 'plenor.pref.PlenorHexaTorvel';

const { check } = P;

const filled = (s) => s.board.map((b, i) => (b ? i : -1)).filter((i) => i >= 0);
const xml = (doc, tag) => {
  const m = doc && doc.match(new RegExp(`<${tag}>([^<]*)</${tag}>`));
  return m ? m[1] : null;
};
const savedBoard = (doc) => {
  const board = doc && doc.match(/<BoardStatus>([\s\S]*?)<\/BoardStatus>/);
  if (!board) return null;
  return [...board[1].matchAll(/<boolean>(true|false)<\/boolean>/g)]
    .map((m, i) => (m[1] === 'true' ? i : -1)).filter((i) => i >= 0);
};
const storedDoc = (page) => page.eval(`localStorage.getItem('${DOC}')`);

// Another origin, as a static host or CDN is: GET and POST answered with
// Access-Control-Allow-Origin: *, OPTIONS (a CORS preflight) refused with 405. Every request is
// kept as {method, url, headers, body}.
function startStaticHost(files) {
  const seen = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers,
        body: Buffer.concat(chunks).toString('utf8') });
      if (req.method === 'OPTIONS') {
        res.writeHead(405, { Allow: 'GET, HEAD, POST' });
        return res.end();
      }
      const cors = { 'Access-Control-Allow-Origin': '*' };
      if (req.method === 'POST') {
        res.writeHead(200, cors);
        return res.end();
      }
      const name = req.url.split('?')[0];
      if (!Object.prototype.hasOwnProperty.call(files, name)) {
        res.writeHead(404, cors);
        return res.end();
      }
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json', ETag: '"v1"' });
      res.end(files[name]);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ server, seen, url: `http://127.0.0.1:${server.address().port}/` })));
}

// The collector and its store, in a temporary folder; stopped by close(), or by the script's own
// watch if this process is killed.
function startCollector() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plenor-web-collector-'));
  const stack = path.join(dir, 's');
  const script = path.join(ROOT, 'deploy', 'clickhouse', 'cluster', 'cluster');
  execFileSync(script, ['start', stack, '--single', '--owner', String(process.pid)],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  const env = {};
  for (const l of fs.readFileSync(path.join(stack, 'stack.env'), 'utf8').split('\n')) {
    const eq = l.indexOf('=');
    if (eq > 0) env[l.slice(0, eq)] = l.slice(eq + 1);
  }
  // A statement as the store's admin, its answer.
  const query = (sql) => new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: env.NODE1_HTTP, path: '/', method: 'POST',
      auth: `${env.ADMIN_USER}:${env.ADMIN_PASSWORD}` }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => (res.statusCode === 200 ? resolve(Buffer.concat(chunks).toString())
        : reject(new Error(`${res.statusCode} ${Buffer.concat(chunks)}`))));
    });
    req.on('error', reject);
    req.end(sql);
  });
  return {
    url: env.COLLECTOR_URL,
    origin: `http://127.0.0.1:${env.NGINX_PORT}`,
    query,
    // What nginx logged: METHOD URI STATUS, the content type and the origin of each request.
    requests: () => (fs.existsSync(env.ACCESS_LOG) ? fs.readFileSync(env.ACCESS_LOG, 'utf8') : '')
      .split('\n').filter(Boolean).map((l) => {
        const m = l.match(/^\S+ (\S+) (\S+) (\d+) \d+ "([^"]*)" "[^"]*" "([^"]*)"/);
        return m ? { method: m[1], url: m[2], status: Number(m[3]), type: m[4], origin: m[5] } : { line: l };
      }),
    close: () => {
      execFileSync(script, ['stop', stack], { stdio: 'ignore' });
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// An offered piece and a board cell that takes it, from the state alone.
function findFit(s) {
  for (let p = 0; p < s.pieces.length; ++p) {
    const piece = s.pieces[p];
    if (!piece.visible || piece.greyed) continue;
    for (let c = 0; c < 100; ++c) {
      const r = Math.floor(c / 10), col = c % 10;
      const fits = piece.shape.every(([dx, dy]) => {
        const rr = r + dy, cc = col + dx;
        return rr >= 0 && rr < 10 && cc >= 0 && cc < 10 && !s.board[rr * 10 + cc];
      });
      if (fits) return { piece: p, cell: c, cells: piece.shape.length };
    }
  }
  return null;
}

async function playOneDrop(page) {
  const before = await page.eval('plenor.state()');
  const fit = findFit(before);
  if (!check(fit !== null, 'an offered piece fits somewhere')) return before;
  await P.dragPiece(page, fit.piece, fit.cell);
  const after = await page.until(`(() => { const s = plenor.state();
      return s.score > ${before.score} ? s : null; })()`, 10000, 'the drop to score');
  await P.frames(page, 30);  // the tray settles
  return page.eval('plenor.state()');
}

// A key pressed and let go, as the browser names it.
async function press(page, key, code) {
  for (const type of ['keyDown', 'keyUp'])
    await page.send('Input.dispatchKeyEvent', { type, key, code });
  await P.frames(page, 2);
}

async function setHidden(page, hidden) {
  await page.eval(`(() => {
    Object.defineProperty(document, 'visibilityState', { value: '${hidden ? 'hidden' : 'visible'}',
                                                         configurable: true });
    Object.defineProperty(document, 'hidden', { value: ${hidden}, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    return true;
  })()`);
}

// The service worker's copy of the pending reminders, read where `session` runs (page or worker);
// null while there is none. It never creates the database.
const COPY = `new Promise((done) => {
  const open = indexedDB.open('plenor-reminders');
  open.onupgradeneeded = () => open.transaction.abort();
  open.onerror = () => done(null);
  open.onsuccess = () => {
    const all = open.result.transaction('pending').objectStore('pending').getAll();
    all.onsuccess = () => { open.result.close(); done(all.result.sort((a, b) => a.due - b.due)); };
  };
})`;
const reminderCopy = (session) => session.eval(COPY);
const SYNC = 'plenor-reminders';
const workerNotifications = (worker) => worker.eval(`self.registration.getNotifications()
  .then((l) => l.map((n) => ({ title: n.title, body: n.body, tag: n.tag })))`);
const syncTags = (page) => page.eval(`navigator.serviceWorker.ready.then((r) => r.periodicSync.getTags())`);
// The page registers or drops the periodic sync once the copy is written: waited for, bounded.
const syncBecomes = (page, wanted) => page.until(`navigator.serviceWorker.ready
  .then((r) => r.periodicSync.getTags()).then((t) => t.includes('${SYNC}') === ${wanted})`, 30000,
`the periodic sync ${wanted ? 'registered' : 'dropped'}`).then(() => true, () => false);
const shiftClock = (page, hours) => page.eval(`(() => { const real = Date.now;
  Date.now = () => real() + ${hours} * 3600 * 1000; return true; })()`);

// Where periodic background sync is granted, the worker shows the reminders that fell due with no
// page open, from the page's copy, and a page still open skips the ones it showed.
// A worker woken by an event starts from nothing; on a loaded machine that takes seconds.
const WORKER_WAIT = 30000;

async function remindersWithNoPageOpen(browser, url, log) {
  const origin = url.replace(/\/$/, '');
  const context = await browser.newContext();
  await browser.send('Browser.grantPermissions', {
    permissions: ['notifications', 'periodicBackgroundSync'], origin, browserContextId: context,
  });
  // A blank tab of no origin of the game's carries the DevTools' ServiceWorker domain once the
  // game's pages are closed.
  const blank = await browser.newPage(null, context);
  const registrations = new Map();
  blank.on('ServiceWorker.workerRegistrationUpdated', (p) => {
    for (const r of p.registrations) if (!r.isDeleted) registrations.set(r.scopeURL, r.registrationId);
  });
  await blank.send('ServiceWorker.enable');
  const leave = async (page) => {
    // Left three days ago by the page's clock: by the real one, the worker's, the reminders of
    // one and two days are due and the one of seven days is not.
    await shiftClock(page, -72);
    await setHidden(page, true);
    return page.until(`${COPY}.then((c) => c && c.length === 3 ? c : null)`, WORKER_WAIT, 'the copy of three reminders');
  };
  const sync = () => blank.send('ServiceWorker.dispatchPeriodicSyncEvent', {
    origin, registrationId: registrations.get(origin + '/'), tag: SYNC,
  });

  let game = await browser.newPage((m) => log.push(m), context);
  await P.setViewport(game, 390, 844, 3, true);
  await P.openGame(game, url);
  await game.until('navigator.serviceWorker.ready.then((r) => !!r.active && !!navigator.serviceWorker.controller)',
    30000, 'the service worker');
  check(JSON.stringify(await syncTags(game)) === '[]', 'no periodic sync while nothing waits');
  const left = await leave(game);
  check(left.every((r) => /^plenor-\d+$/.test(r.id) && r.title && r.text), 'leaving writes the worker\'s copy',
    JSON.stringify(left));
  check(await syncBecomes(game, true), 'and registers the periodic sync');
  const { targetInfos } = await browser.send('Target.getTargets');
  const target = targetInfos.find((t) => t.type === 'service_worker' && t.browserContextId === context);
  if (!check(!!target, 'the service worker is a target')) return;
  const worker = await browser.attach(target.targetId);
  await browser.send('Target.closeTarget', { targetId: game.targetId });
  await worker.until("clients.matchAll({ type: 'window', includeUncontrolled: true }).then((l) => !l.length)",
    WORKER_WAIT, 'every page of the game closed');
  // Closing the tab is a departure too: three new reminders, by the same clock.
  const copy = await worker.until(`${COPY}.then((c) => c && c.length === 3 &&
      !c.some((r) => ${JSON.stringify(left.map((r) => r.id))}.includes(r.id)) ? c : null)`,
  WORKER_WAIT, 'the closing tab\'s reminders');
  await sync();
  const shown = await worker.until(`self.registration.getNotifications().then((l) => l.length >= 2)`, WORKER_WAIT,
    'the worker\'s notifications').then(() => workerNotifications(worker));
  check(JSON.stringify(shown.map((n) => [n.tag, n.title, n.body]).sort()) ===
    JSON.stringify(copy.slice(0, 2).map((r) => [r.id, r.title, r.text]).sort()),
  'with no page open the worker showed the two due reminders, each once', JSON.stringify(shown));
  const rest = await reminderCopy(worker);
  check(rest.length === 1 && rest[0].id === copy[2].id, 'and took them out of the copy', JSON.stringify(rest));

  // The next start takes them all back, as every start does.
  game = await browser.newPage((m) => log.push(m), context);
  await P.setViewport(game, 390, 844, 3, true);
  await P.openGame(game, url);
  await worker.until(`self.registration.getNotifications().then((l) => !l.length)`, WORKER_WAIT,
    'the start to take the notifications back');
  check(JSON.stringify(await game.until(`${COPY}.then((c) => c && !c.length ? c : null)`, WORKER_WAIT, 'the copy emptied')) === '[]' &&
    await syncBecomes(game, false), 'the next start empties the copy and drops the sync');

  // A page left open in the background: what the worker showed (and the player dismissed) is not
  // shown again when the page's own turn comes; the one the worker left is.
  const again = await leave(game);
  await sync();
  await worker.until(`self.registration.getNotifications().then((l) => l.length >= 2)`, WORKER_WAIT,
    'the worker\'s notifications with a page open');
  await worker.eval('self.registration.getNotifications().then((l) => { l.forEach((n) => n.close()); return true; })');
  await shiftClock(game, 72 + 200);
  await setHidden(game, false);
  await game.until('plenor.state().notificationsDelivered.length === 3', WORKER_WAIT, 'the page\'s delivery');
  await worker.until(`self.registration.getNotifications().then((l) => l.length > 0)`, WORKER_WAIT,
    'the page\'s notification');
  const byPage = await workerNotifications(worker);
  check(byPage.length === 1 && byPage[0].tag === again[2].id,
    'the page showed only the reminder the worker had not', JSON.stringify(byPage));
  await browser.disposeContext(context);
}

// Waits through a navigation the page starts itself, when an evaluation may find no page.
async function untilAcrossReload(page, expression, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const v = await page.eval(expression);
      if (v) return v;
    } catch (e) { /* between two documents */ }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// At the main menu, with a game played, reminders kept and the worker in charge: the button asks
// first; deleting empties localStorage, sessionStorage, both databases and the worker's caches,
// unregisters the worker and loads the page again, to a first run under a new install id.
// The install id as the page keeps it: its file's first chunk, named by the file's header.
const INSTALL_ID = `new Promise((done) => {
  const open = indexedDB.open('plenor');
  open.onerror = () => done(null);
  open.onsuccess = () => {
    const files = open.result.transaction('files').objectStore('files');
    const head = files.get('plenor.file.install-id');
    head.onsuccess = () => {
      const generation = head.result && head.result.split(' ')[1];
      if (!generation) { open.result.close(); return done(null); }
      const chunk = files.get('plenor.file.install-id#' + generation + '.0');
      chunk.onsuccess = () => { open.result.close(); done(chunk.result || null); };
    };
  };
})`;

async function deleteMyData(page) {
  const installBefore = await page.eval(INSTALL_ID);
  check(installBefore !== null, 'an install id before');
  check(await page.eval('!!navigator.serviceWorker.controller'), 'the worker serves the page');
  // Marks of the page's own in every store, which nothing but the deletion removes.
  await page.eval(`(async () => {
    localStorage.setItem('plenor.mark', '1');
    sessionStorage.setItem('plenor.mark', '1');
    await (await caches.open('plenor-mark')).put('mark', new Response('1'));
    await new Promise((done) => {
      const open = indexedDB.open('plenor');
      open.onsuccess = () => {
        const tx = open.result.transaction('files', 'readwrite');
        tx.objectStore('files').put('1', 'plenor.file.mark');
        tx.oncomplete = () => { open.result.close(); done(); };
      };
    });
    window.__beforeDeletion = true;
    return true;
  })()`);
  await P.tapButton(page, 'ButtonDeleteData');
  await P.frames(page, 40);
  check(JSON.stringify((await page.eval('plenor.state()')).dialogs) === '["DialogDeleteData"]',
    'the menu asks before deleting');
  await P.tapButton(page, 'ButtonKeep');
  await P.frames(page, 40);
  check((await page.eval('plenor.state()')).dialogs.length === 0 &&
    await page.eval("localStorage.getItem('plenor.mark') === '1'"), 'keep deletes nothing');
  await P.tapButton(page, 'ButtonDeleteData');
  await P.frames(page, 40);
  try {
    await P.tapButton(page, 'ButtonDelete');
  } catch (e) { /* the page may already be loading again */ }
  await untilAcrossReload(page, `!window.__beforeDeletion && typeof plenor !== 'undefined' &&
      performance.getEntriesByName('plenor-first-frame').length > 0`, 60000,
  'the page loaded again after the deletion');
  const first = await untilAcrossReload(page, `(() => { const s = plenor.state();
      return s.tutorial && s.tutorialStep === 1 ? s : null; })()`, 20000, 'a first run');
  check(first.tutorial && first.highScore === 0, 'the page starts as on a first visit: the tutorial');
  const left = await page.eval(`(async () => ({
    local: localStorage.getItem('plenor.mark'),
    session: sessionStorage.getItem('plenor.mark'),
    cache: await caches.has('plenor-mark'),
    file: await new Promise((done) => {
      const open = indexedDB.open('plenor');
      open.onsuccess = () => {
        const get = open.result.transaction('files').objectStore('files').get('plenor.file.mark');
        get.onsuccess = () => { open.result.close(); done(get.result === undefined ? null : get.result); };
      };
      open.onerror = () => done(null);
    }),
    // The worker served every load while it was registered; this one came from the network.
    servedByWorker: performance.getEntriesByType('navigation')[0].workerStart > 0,
  }))()`);
  check(left.local === null && left.session === null, 'localStorage and sessionStorage were cleared',
    JSON.stringify(left));
  check(left.file === null, 'the page\'s IndexedDB was deleted', JSON.stringify(left));
  check(!left.cache && !left.servedByWorker, 'the worker\'s caches and registration went',
    JSON.stringify(left));
  check(xml(await storedDoc(page), 'FirstOpen') === 'true', 'the saved game is a new one');
  const installAfter = await page.until(INSTALL_ID, 10000, 'the new install id');
  check(installAfter !== installBefore, 'a new install id', `${installBefore} ${installAfter}`);
}

async function main() {
  execFileSync(path.join(ROOT, 'scripts', 'build-web'), { stdio: 'inherit' });
  const extra = {}, posts = [];
  const { server, url } = await serve.start(path.join(ROOT, 'build', 'web'), 0, { extra, posts });
  const host = await startStaticHost({
    '/switches.json': JSON.stringify({ show_ad_click_pause: 'true', clone_prob: 'false' }),
  });
  const collector = startCollector();
  const browser = await Browser.launch();
  const log = [];
  try {
    const page = await browser.newPage((m) => log.push(m));
    await P.setViewport(page, 390, 844, 3, true);
    await P.openGame(page, url);
    check(await page.eval(`(() => { const c = document.getElementById('plenor');
        return c.width === 1170 && c.height === 2532; })()`),
    'the canvas fills the phone at its device pixel ratio');

    // --- the tutorial's first drop, by touches ---------------------------------------------
    let s = await page.until(`(() => { const s = plenor.state();
        return s.tutorial && s.tutorialStep === 1 && s.pieces.length === 1 ? s : null; })()`,
    20000, 'the tutorial');
    check(JSON.stringify(filled(s)) === JSON.stringify([40, 41, 42, 43, 44, 45, 46, 48, 49, 56]),
      'the tutorial starts on its board', filled(s));
    await P.dragPiece(page, 0, 37);
    s = await page.eval('plenor.state()');
    check(JSON.stringify(filled(s)) === JSON.stringify([36, 37, 56]), 'row 4 cleared', filled(s));
    check(s.sounds.includes('Audios/Effect/correct'), 'the drop was heard', s.sounds);

    // The second step, then a normal game.
    s = await page.until(`(() => { const s = plenor.state();
        return s.tutorialStep === 2 ? s : null; })()`, 10000, 'the second tutorial step');
    await P.dragPiece(page, 0, 44);
    s = await page.until(`(() => { const s = plenor.state();
        return !s.tutorial && s.pieces.length === 3 ? s : null; })()`, 10000, 'the game after the tutorial');
    // The services run on the browser's storage: a banner from the ad network, event logs.
    const events = s.events.slice();
    s = await page.until(`(() => { const s = plenor.state();
        return s.banner === 'shown' ? s : null; })()`, 10000, 'the banner');
    events.push(...s.events);
    check(events.some((e) => e.startsWith('analytics:')) && events.some((e) => e.startsWith('appevents:')),
      'both analytics services took events', events);
    check(await P.storedFile(page, 'analytics/events.jsonl') !== null &&
      await page.eval("localStorage.getItem('plenor.file.analytics/events.jsonl') === null"),
    'the event log is in IndexedDB, out of the saved game\'s localStorage');
    s = await playOneDrop(page);
    check(s.score > 0, 'a normal drop scores', s.score);

    // --- the keys reach the game --------------------------------------------------------------
    await press(page, '1', 'Digit1');
    await press(page, 'ArrowUp', 'ArrowUp');
    const picked = await page.eval('plenor.state()');
    check(picked.preview.length > 0 || picked.pieces.some((p) => p.greyed),
      'a piece picked by its number shows where it would land', picked.preview);
    await press(page, 'Escape', 'Escape');  // back to the tray
    await P.frames(page, 20);
    check((await page.eval('plenor.state()')).preview.length === 0, 'Esc put the piece back');
    await press(page, 'Escape', 'Escape');
    await P.frames(page, 30);
    check(JSON.stringify((await page.eval('plenor.state()')).dialogs) === '["DialogPause"]',
      'Esc opened the pause dialog');
    await press(page, 'Escape', 'Escape');
    await P.frames(page, 30);
    check((await page.eval('plenor.state()')).dialogs.length === 0, 'Esc closed it');

    // --- every drop saves; hiding the page saves the rest -------------------------------------
    const afterDrop = await storedDoc(page);
    check(afterDrop !== null && xml(afterDrop, 'FirstOpen') === 'false' &&
      xml(afterDrop, 'IsPlay') === 'true' && xml(afterDrop, 'CurrentScore') === String(s.score),
    'the drop saved the game in localStorage', afterDrop && afterDrop.slice(0, 80));
    check(JSON.stringify(savedBoard(afterDrop)) === JSON.stringify(filled(s)), 'and its board');
    // The sound switch waits for the next save, which hiding the page makes.
    await P.tapButton(page, 'ButtonPause');
    await P.frames(page, 40);
    await P.tapButton(page, 'ButtonSound');
    await P.tapButton(page, 'ButtonResume');
    await P.frames(page, 40);
    check(xml(await storedDoc(page), 'IsSound') === 'true', 'the switch alone writes nothing');
    await setHidden(page, true);
    const hiddenDoc = await storedDoc(page);
    check(xml(hiddenDoc, 'IsSound') === 'false' && xml(hiddenDoc, 'CurrentScore') === String(s.score),
      'visibilitychange to hidden saved the document with the game', hiddenDoc && hiddenDoc.slice(0, 80));
    await setHidden(page, false);

    // --- a reload resumes from what was saved -----------------------------------------------
    await page.send('Page.reload');
    await page.until(
      "typeof plenor !== 'undefined' && performance.getEntriesByName('plenor-first-frame').length > 0",
      60000, 'the first frame after the reload');
    const survived = await storedDoc(page);
    check(survived === hiddenDoc, 'the saved document survived the reload in localStorage');
    const resumed = await page.until(`(() => { const s = plenor.state();
        return s.stage === 'PLAY' && s.pieces.length ? s : null; })()`, 20000, 'the play stage');
    check(!resumed.tutorial && resumed.score === s.score &&
      JSON.stringify(filled(resumed)) === JSON.stringify(filled(s)),
    'the game resumed where it was saved', `score ${resumed.score}, board ${filled(resumed)}`);

    // --- leaving the page saves -------------------------------------------------------------
    const moved = await playOneDrop(page);
    check(xml(await storedDoc(page), 'CurrentScore') === String(moved.score),
      'the drop wrote the document');
    await P.tapButton(page, 'ButtonPause');
    await P.frames(page, 40);
    await P.tapButton(page, 'ButtonSound');
    await P.tapButton(page, 'ButtonResume');
    await P.frames(page, 40);
    await page.eval("window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false })), true");
    const left = await storedDoc(page);
    check(xml(left, 'IsSound') === 'true' && xml(left, 'CurrentScore') === String(moved.score),
      'pagehide saved the document with the game');

    // --- installable, and offline after the first visit ----------------------------------------
    const manifest = await page.send('Page.getAppManifest');
    check(manifest.errors.length === 0 && /"standalone"/.test(manifest.data || ''),
      'the manifest reads without errors', JSON.stringify(manifest.errors));
    const installable = await page.send('Page.getInstallabilityErrors');
    check(installable.installabilityErrors.length === 0, 'the browser would install it',
      JSON.stringify(installable.installabilityErrors));
    await page.until('navigator.serviceWorker.ready.then((r) => !!r.active && !!navigator.serviceWorker.controller)',
      30000, 'the service worker');
    await page.send('Network.enable');
    await page.send('Network.emulateNetworkConditions', {
      offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1,
    });
    await page.send('Page.reload');
    await page.until(
      "typeof plenor !== 'undefined' && performance.getEntriesByName('plenor-first-frame').length > 0",
      60000, 'the first frame offline');
    const offline = await page.until(`(() => { const s = plenor.state();
        return s.stage === 'PLAY' && s.pieces.length ? s : null; })()`, 20000, 'the play stage offline');
    check(offline.score === moved.score, 'the game starts offline and resumes');

    // --- the publisher's settings.json beside index.html reaches the services -----------------
    // No ads; the remote switches on another origin that answers no preflight, the upload
    // through the collector, another origin again.
    extra['/settings.json'] = JSON.stringify({
      ads: { enabled: false },
      analytics: { url: collector.url },
      remote: { url: host.url + 'switches.json' },
    });
    // The page's Content-Security-Policy names the sites it may reach, as a build with these
    // settings writes it (-DPLENOR_WEB_SETTINGS); the worker keeps that page under its hash.
    const crypto = require('crypto');
    const sha = (text) => crypto.createHash('sha256').update(text).digest('hex');
    const built = (name) => fs.readFileSync(path.join(ROOT, 'build', 'web', name), 'utf8');
    const page0 = built('index.html');
    const page1 = page0.replace(/connect-src 'self'/,
      `connect-src 'self' ${host.url.replace(/\/$/, '')} ${collector.origin}`);
    if (page1 !== page0) {
      extra['/index.html'] = page1;
      extra['/sw.js'] = built('sw.js').split(sha(page0)).join(sha(page1));
    }
    const context = await browser.newContext();
    const fresh = await browser.newPage((m) => log.push(m), context);
    await P.setViewport(fresh, 390, 844, 3, true);
    await P.openGame(fresh, url);
    await fresh.until('plenor.state().tutorialStep === 1', 20000, 'the tutorial');
    await P.dragPiece(fresh, 0, 37);
    await fresh.until('plenor.state().tutorialStep === 2', 10000, 'the second tutorial step');
    await P.dragPiece(fresh, 0, 44);
    await P.frames(fresh, 120);  // longer than the ad network's latency
    check((await fresh.eval('plenor.state()')).banner !== 'shown', 'ads switched off by settings.json');
    await setHidden(fresh, true);  // a batch goes when the game goes to the background
    const pausedDoc = await storedDoc(fresh);
    check(xml(pausedDoc, 'ShowAdClickPause') === 'true' && xml(pausedDoc, 'IsTorvelProb') === 'false',
      'the remote switches came through fetch into the saved document',
      `${xml(pausedDoc, 'ShowAdClickPause')} ${xml(pausedDoc, 'IsTorvelProb')}`);
    const reminders = (await fresh.eval('plenor.state()')).notifications;
    check(reminders.length > 0 &&
      await P.storedFile(fresh, 'notifications.json') !== null,
    'leaving schedules the reminders in browser storage', JSON.stringify(reminders));
    // Back three days later (the page's calendar moved on), with notifications allowed.
    await fresh.until('navigator.serviceWorker.ready.then((r) => !!r.active && !!navigator.serviceWorker.controller)',
      30000, 'the service worker');
    await browser.send('Browser.grantPermissions', {
      permissions: ['notifications'], origin: url.replace(/\/$/, ''), browserContextId: context,
    });
    await fresh.eval(`(() => { const real = Date.now; Date.now = () => real() + 72 * 3600 * 1000;
      return true; })()`);
    await setHidden(fresh, false);
    await P.frames(fresh, 10);
    const delivered = (await fresh.eval('plenor.state()')).notificationsDelivered;
    const shownByPage = await fresh.eval(`navigator.serviceWorker.getRegistration().then((r) =>
        r ? r.getNotifications().then((l) => l.map((n) => n.title)) : [])`);
    check(delivered.length > 0 && delivered.every((n) => shownByPage.includes(n.title)),
      'a due reminder shows as a browser notification', JSON.stringify({ delivered, shownByPage }));
    await setHidden(fresh, true);
    const deadline = Date.now() + 20000;
    const uploads = () => collector.requests().filter((r) => r.method === 'POST');
    while (!uploads().length && Date.now() < deadline) await P.frames(fresh, 10);
    const upload = uploads()[0];
    check(upload && upload.url === '/v1/events' && upload.status === 200,
      'the events were uploaded through fetch to the collector of another origin, and taken',
      upload ? JSON.stringify(upload) : 'nothing came');
    if (upload) {
      check(upload.type === 'text/plain' && upload.origin === url.replace(/\/$/, ''),
        'the upload is a simple request from the page: text/plain', JSON.stringify(upload));
      // In the store, each line one row, with what names it.
      await collector.query('OPTIMIZE TABLE plenor.events_buffer');
      const rows = (await collector.query("SELECT install, stream, seq, platform, params FROM " +
        "plenor.events FINAL WHERE platform = 'web' FORMAT JSONEachRow")).split('\n')
        .filter(Boolean).map((l) => JSON.parse(l));
      check(rows.length > 0 && rows.every((l) => /^[0-9a-f]{32}$/.test(l.install) && l.stream &&
        /^[0-9]+$/.test(String(l.seq)) && typeof l.params === 'string'),
      'every uploaded line is a row of the store with its install, stream and seq',
      JSON.stringify(rows.slice(0, 2)));
    }
    check(!collector.requests().some((r) => r.method === 'OPTIONS'),
      'no upload needed a preflight', JSON.stringify(collector.requests()));
    const remoteAsked = host.seen.filter((r) => r.method === 'GET' && r.url === '/switches.json');
    // The browser's own Accept is */*; a header of ours would show.
    check(remoteAsked.length > 0 && remoteAsked.every((r) => r.headers.accept === '*/*' &&
      !r.headers['if-none-match'] && !r.headers['if-modified-since'] &&
      !Object.keys(r.headers).some((h) => /^x-/.test(h))),
    'the remote switches were fetched with no header of the game\'s own',
    JSON.stringify(remoteAsked.map((r) => r.headers)));
    check(!host.seen.some((r) => r.method === 'OPTIONS'), 'no request needed a preflight',
      JSON.stringify(host.seen.map((r) => r.method + ' ' + r.url)));
    check(await P.storedFile(fresh, 'settings.json') !== null,
      'the settings are kept for a start without network');

    // --- the menu's store page opens in a new tab (caught here: the test reaches no network) --
    await setHidden(fresh, false);
    await fresh.eval(`(() => { window.__opened = [];
      window.open = function () { window.__opened.push([].slice.call(arguments)); return null; };
      return true; })()`);
    await P.frames(fresh, 10);
    await P.tapButton(fresh, 'ButtonPause');
    await P.frames(fresh, 40);
    await P.tapButton(fresh, 'ButtonHome');
    await fresh.until("plenor.state().stage === 'MAIN'", 10000, 'the main menu');
    await P.frames(fresh, 40);
    await P.tapButton(fresh, 'ButtonRate');
    const opened = await fresh.eval('window.__opened');
    const reported = (await fresh.eval('plenor.state()')).opened;
    check(opened.length === 1 && /^https:\/\//.test(opened[0][0]) && opened[0][1] === '_blank' &&
      /noopener/.test(opened[0][2]) && reported[0] === opened[0][0],
    'the store page opens in a new tab', JSON.stringify({ opened, reported }));

    // --- "Delete my data" from the menu: all of it goes, and the page starts as new -------------
    await deleteMyData(fresh);
    await browser.disposeContext(context);

    // --- reminders with no page open ---------------------------------------------------------
    await remindersWithNoPageOpen(browser, url, log);
  } catch (e) {
    check(false, 'the run', e.stack || e);
  } finally {
    await browser.close();
    server.close();
    host.server.close();
    collector.close();
  }
  P.finish(log, 'the page');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
