'use strict';
// The browser build's page in headless Chromium, under its own Content-Security-Policy, as a phone
// player meets it: a first visit downloads each file once; a still play stage draws nothing and
// its frame loop sleeps; a full localStorage still resumes the saved game and the player is told;
// a second tab takes the game over from the first; an update waits for the main menu; a phone
// held sideways is asked to turn; reduced motion stills the snow; a clean build gives the same
// files. Reads the page's own counters (plenor.counters()) and state (plenor.state()).
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Browser } = require('./cdp');
const serve = require('../../web/serve');
const P = require('./page');

const ROOT = path.join(__dirname, '..', '..');
const WEB = path.join(ROOT, 'build', 'web');
const DOC = 'plenor.pref.PlenorHexaTorvel';

const { check } = P;

// Every page records what its policy refused.
const WATCH_CSP = `window.__refused = [];
  document.addEventListener('securitypolicyviolation',
    (e) => window.__refused.push(e.violatedDirective + ' ' + e.blockedURI));`;

const wait = (ms) => new Promise((r) => setTimeout(r, ms));
const xml = (doc, tag) => {
  const m = doc && doc.match(new RegExp(`<${tag}>([^<]*)</${tag}>`));
  return m ? m[1] : null;
};

async function open(browser, log, context, url, width, height) {
  const page = await browser.newPage((m) => log.push(m), context);
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source: WATCH_CSP });
  await P.setViewport(page, width || 390, height || 844, 3, true);
  if (url) await P.openGame(page, url);
  return page;
}

async function throughTutorial(page) {
  await page.until('plenor.state().tutorialStep === 1', 30000, 'the tutorial');
  await P.dragPiece(page, 0, 37);
  await page.until('plenor.state().tutorialStep === 2', 10000, 'the second tutorial step');
  await P.dragPiece(page, 0, 44);
  await page.until('!plenor.state().tutorial && plenor.state().pieces.length === 3', 10000, 'the game');
}

function findFit(s) {
  for (let p = 0; p < s.pieces.length; ++p) {
    const piece = s.pieces[p];
    if (!piece.visible || piece.greyed) continue;
    for (let c = 0; c < 100; ++c) {
      const r = Math.floor(c / 10), col = c % 10;
      if (piece.shape.every(([dx, dy]) => {
        const rr = r + dy, cc = col + dx;
        return rr >= 0 && rr < 10 && cc >= 0 && cc < 10 && !s.board[rr * 10 + cc];
      })) return { piece: p, cell: c };
    }
  }
  return null;
}

async function drop(page) {
  const before = await page.eval('plenor.state()');
  const fit = findFit(before);
  if (!fit) throw new Error('no piece fits');
  await P.dragPiece(page, fit.piece, fit.cell);
  await page.until(`plenor.state().score > ${before.score}`, 10000, 'the drop to score');
  await P.frames(page, 30);
  return page.eval('plenor.state()');
}

async function escape(page) {
  for (const type of ['keyDown', 'keyUp'])
    await page.send('Input.dispatchKeyEvent', { type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
}

async function toMenu(page) {
  await escape(page);
  await P.frames(page, 40);
  await P.tapButton(page, 'ButtonHome');
  await page.until("plenor.state().stage === 'MAIN'", 10000, 'the main menu');
}

const shown = (page, id) => page.eval(`(() => { const e = document.getElementById('${id}');
  return !!e && !e.hidden && getComputedStyle(e).display !== 'none'; })()`);
const workerReady = (page) => page.until(
  'navigator.serviceWorker.ready.then((r) => !!r.active && !!navigator.serviceWorker.controller)',
  60000, 'the service worker');
const cached = (page) => page.eval(`caches.keys().then((keys) => Promise.all(keys.map((k) =>
  caches.open(k).then((c) => c.keys()).then((l) => [k, l.length]))))`);

async function main() {
  execFileSync(path.join(ROOT, 'scripts', 'build-web'), { stdio: 'inherit' });
  // --- a clean build gives the same files, hence the same version -----------------------------
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'plenor-web-'));
  try {
    execFileSync(path.join(ROOT, 'scripts', 'build-web'), {
      stdio: ['ignore', 'ignore', 'inherit'],
      env: Object.assign({}, process.env, { PLENOR_WEB_OUT: path.join(tmp, 'out'), PLENOR_WEB_OBJ: path.join(tmp, 'obj') }),
    });
    const list = (d) => fs.readdirSync(d, { recursive: true }).filter((f) => fs.statSync(path.join(d, f)).isFile()).sort();
    const ours = list(WEB), theirs = list(path.join(tmp, 'out'));
    const differ = ours.filter((f) => !theirs.includes(f) ||
      !fs.readFileSync(path.join(WEB, f)).equals(fs.readFileSync(path.join(tmp, 'out', f))));
    check(differ.length === 0 && ours.length === theirs.length,
      'a clean build makes the same files and the same version', differ.join(', '));
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }

  const extra = {}, answers = [];
  const { server, url } = await serve.start(WEB, 0, { extra, log: answers });
  const browser = await Browser.launch();
  const log = [];
  const pages = [];
  try {
    // --- a first visit: each file comes once, the worker's copy from what the page fetched ----
    let context = await browser.newContext();
    const first = await open(browser, log, context, url);
    pages.push(first);
    await workerReady(first);
    await first.until(`caches.keys().then((k) => k.length === 1 && caches.open(k[0]))
        .then((c) => c && c.keys()).then((l) => l && l.length > 10)`, 60000, 'the worker\'s copy');
    const fetched = {};
    for (const a of answers) if (a.status === 200) fetched[a.path.split('?')[0]] = (fetched[a.path.split('?')[0]] || 0) + 1;
    const twice = Object.keys(fetched).filter((p) => fetched[p] > 1);
    const wasm = Object.keys(fetched).filter((p) => /^\/plenor-[0-9a-f]{16}\.wasm$/.test(p));
    check(twice.length === 0 && wasm.length === 1 && fetched[wasm[0]] === 1,
      'a first visit downloads each file once, the worker takes the page\'s copies',
      JSON.stringify(fetched));
    check(answers.filter((a) => /\.(wasm|js|data)$/.test(a.path) && a.status === 200)
      .every((a) => a.encoding === 'br'), 'the server sends what compresses with Brotli, which the browser takes');
    check(answers.some((a) => a.path === '/settings.json' && a.status === 200) &&
      !answers.some((a) => a.status === 404), 'settings.json is there: no request fails',
    JSON.stringify(answers.filter((a) => a.status >= 400)));
    const kept = await cached(first);
    check(kept.length === 1 && await first.eval(`caches.open(${JSON.stringify(kept[0][0])})
        .then((c) => c.match('settings.json')).then((r) => !!r)`), 'the worker keeps settings.json');

    // --- a still play stage draws nothing and its frame loop sleeps ---------------------------
    await throughTutorial(first);
    await first.until("plenor.state().banner === 'shown'", 10000, 'the banner');
    await wait(2500);
    const c0 = await first.eval('plenor.counters()');
    await wait(2000);
    const c1 = await first.eval('plenor.counters()');
    check(c1.draws === c0.draws, 'a still play stage makes no canvas call for 2 s',
      `${c1.draws - c0.draws} draws`);
    check(c1.parked && c1.raf === c0.raf, 'and its animation-frame loop sleeps',
      `${c1.raf - c0.raf} animation frames, parked ${c1.parked}, due ` +
      JSON.stringify(await first.eval("plenor.query('work')")));
    await drop(first);
    const c2 = await first.eval('plenor.counters()');
    check(c2.draws > c1.draws, 'a drop wakes it');

    // --- a full localStorage: the saved game still resumes, the player is told ----------------
    const saved = await first.eval('plenor.state()');
    // The stored document written without its indentation, so that the game's next one is
    // larger than what the full quota still holds.
    await first.eval(`(() => { const d = localStorage.getItem('${DOC}');
      localStorage.setItem('${DOC}', d.replace(/>\\s+</g, '><')); return true; })()`);
    await first.eval(`(() => { let i = 0;
      for (const size of [1 << 20, 1 << 14, 256, 1]) {
        const chunk = 'x'.repeat(size);
        try { for (;;) localStorage.setItem('filler.' + i++, chunk); } catch (e) { }
      }
      return i; })()`);
    await first.send('Page.reload');
    await first.until("typeof plenor !== 'undefined' && performance.getEntriesByName('plenor-first-frame').length > 0",
      60000, 'the first frame with a full storage');
    const resumed = await first.until(`(() => { const s = plenor.state();
        return s && s.stage === 'PLAY' && s.pieces.length ? s : null; })()`, 20000, 'the play stage');
    check(!resumed.tutorial && resumed.score === saved.score && resumed.highScore === saved.highScore,
      'with localStorage full the saved game still resumes', JSON.stringify({ score: resumed.score, tutorial: resumed.tutorial }));
    const refused = await drop(first);
    check(typeof refused.saveError === 'string' && refused.saveError.length > 0,
      'a refused save tells the player', refused.saveError);
    if (process.env.PLENOR_SHOTS) await P.screenshot(first, path.join(process.env.PLENOR_SHOTS, 'storage-full.png'));
    await first.eval(`(() => { for (const k of Object.keys(localStorage))
      if (k.startsWith('filler.')) localStorage.removeItem(k); return true; })()`);
    const landed = await drop(first);
    check(landed.saveError === null && xml(await first.eval(`localStorage.getItem('${DOC}')`), 'CurrentScore') ===
      String(landed.score), 'the next save that fits lands and the notice goes');

    // --- two tabs: the second takes over, the first saves and stops ----------------------------
    const second = await open(browser, log, context, null);
    pages.push(second);
    await second.send('Page.navigate', { url });
    await second.until(`(() => { const e = document.getElementById('plenor-other-tab');
        return e && !e.hidden; })()`, 30000, 'the other-tab message');
    check(await second.eval("document.getElementById('plenor-other-tab').textContent.includes('The game is open in another tab')") &&
      await second.eval('plenor.state() === null'), 'a second tab says the game is open in another tab, and waits');
    if (process.env.PLENOR_SHOTS) await P.screenshot(second, path.join(process.env.PLENOR_SHOTS, 'other-tab.png'));
    // Meanwhile another copy stored a higher best: it must survive this tab's saves.
    const best = landed.highScore + 5000;
    await first.eval(`(() => { const d = localStorage.getItem('${DOC}');
      localStorage.setItem('${DOC}', d.replace(/<HighScore>[^<]*<\\/HighScore>/, '<HighScore>${best}</HighScore>'));
      return true; })()`);
    await second.eval("document.getElementById('plenor-take').click(), true");
    await second.until("performance.getEntriesByName('plenor-first-frame').length > 0", 30000, 'the game in the second tab');
    await first.until(`(() => { const e = document.getElementById('plenor-other-tab');
        return e && !e.hidden; })()`, 10000, 'the first tab to stop');
    const stopped0 = await first.eval('plenor.counters()');
    await wait(500);
    const stopped1 = await first.eval('plenor.counters()');
    check(stopped1.frames === stopped0.frames, 'the first tab stopped its game and shows the message');
    const took = await second.until(`(() => { const s = plenor.state();
        return s && s.stage === 'PLAY' && s.pieces.length ? s : null; })()`, 20000, 'the play stage in the second tab');
    check(took.score === landed.score, 'the second tab goes on with the first one\'s saved game',
      `${took.score} vs ${landed.score}`);
    await drop(second);
    check(Number(xml(await second.eval(`localStorage.getItem('${DOC}')`), 'HighScore')) >= best,
      'the best score written never goes below the stored one');

    // --- an update waits for the main menu ----------------------------------------------------
    await workerReady(second);
    const before = (await cached(second)).map((k) => k[0]);
    const worker = fs.readFileSync(path.join(WEB, 'sw.js'), 'utf8');
    extra['/sw.js'] = worker.replace(/const VERSION = '([0-9a-f]+)'/, "const VERSION = '$1next'");
    await second.eval('window.__samePage = true');
    await second.eval(`(() => { document.dispatchEvent(new Event('visibilitychange')); return true; })()`);
    await second.until('navigator.serviceWorker.getRegistration().then((r) => !!(r && r.waiting))', 30000,
      'the new version to wait');
    await wait(1500);
    check(await second.eval('window.__samePage === true'), 'a new version waits while a game is in play');
    await toMenu(second);
    await second.until("typeof window.__samePage === 'undefined' && performance.getEntriesByName('plenor-first-frame').length > 0",
      30000, 'the page on the new version');
    const after = (await cached(second)).map((k) => k[0]);
    check(after.length === 1 && after[0].endsWith('next') && !before.includes(after[0]),
      'at the main menu the new version takes over and the page starts on it', JSON.stringify({ before, after }));
    delete extra['/sw.js'];
    await browser.disposeContext(context);

    // --- a phone held sideways; the screen fits again when it is turned back ------------------
    context = await browser.newContext();
    const phone = await open(browser, log, context, url, 844, 390);
    pages.push(phone);
    check(await shown(phone, 'plenor-rotate'), 'a phone held sideways is asked to turn');
    if (process.env.PLENOR_SHOTS) await P.screenshot(phone, path.join(process.env.PLENOR_SHOTS, 'rotate.png'));
    await P.setViewport(phone, 390, 844, 3, true);
    await P.frames(phone, 10);
    const fitted = await phone.eval(`(() => { const l = plenor.query('layout');
      const c = document.getElementById('plenor'); l.canvasW = c.width; l.canvasH = c.height; return l; })()`);
    check(!(await shown(phone, 'plenor-rotate')) && fitted.screenW === fitted.canvasW &&
      fitted.screenH === fitted.canvasH && fitted.canvasH > fitted.canvasW,
      'turned upright, the hint goes and the game fills the portrait screen', JSON.stringify(fitted));
    await throughTutorial(phone);
    check((await phone.eval('plenor.state()')).pieces.length === 3, 'and plays on');
    check(await phone.eval(`(() => { const c = document.getElementById('plenor');
        return c.getAttribute('role') === 'img' && !!c.getAttribute('aria-label') &&
          !!c.closest('main') && !!document.querySelector('[aria-live]'); })()`),
    'the canvas has a role and a label inside <main>, and a live region speaks');
    await drop(phone);
    await phone.until("/^Score \\d+/.test(document.getElementById('plenor-live').textContent)", 5000,
      'the live region to say the score');
    check(!/user-scalable=no|maximum-scale/.test(await phone.eval("document.querySelector('meta[name=viewport]').content")),
      'pinch zoom is allowed');
    await browser.disposeContext(context);

    // --- reduced motion: the menu's snow stands still -----------------------------------------
    context = await browser.newContext();
    const calm = await browser.newPage((m) => log.push(m), context);
    pages.push(calm);
    await calm.send('Page.addScriptToEvaluateOnNewDocument', { source: WATCH_CSP });
    await calm.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-reduced-motion', value: 'reduce' }] });
    await P.setViewport(calm, 390, 844, 3, true);
    await P.openGame(calm, url);
    await throughTutorial(calm);
    await toMenu(calm);
    await wait(2500);
    const m0 = await calm.eval('plenor.counters()');
    await wait(1500);
    const m1 = await calm.eval('plenor.counters()');
    check(m1.draws === m0.draws, 'with reduced motion the menu\'s snow stands still', `${m1.draws - m0.draws} draws`);
    await browser.disposeContext(context);

    for (const p of pages) {
      let refusedByPolicy = [];
      try { refusedByPolicy = await p.eval('window.__refused || []'); } catch (e) { /* closed */ }
      if (refusedByPolicy.length) check(false, 'the page runs under its policy', refusedByPolicy.join(', '));
    }
    check(/script-src 'self' 'wasm-unsafe-eval'/.test(fs.readFileSync(path.join(WEB, 'index.html'), 'utf8')) &&
      !/unsafe-inline|onclick=|<script>|<style>/.test(fs.readFileSync(path.join(WEB, 'index.html'), 'utf8')),
    'the page ships a strict policy and nothing inline');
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
