'use strict';
// Main-thread time of a drawn frame of the browser build at 720 x 1280 in headless Chromium, in
// three scenes that move: the tutorial's hand, the pause dialog sliding in and out, the main
// menu's snow. Two measures: the page's own counters (plenor.counters(): the time its animation
// callbacks took in frames that drew), when the page has them, and the browser's whole main-thread
// task time over the same span divided by the frames drawn, which also holds what the browser
// does after the callback (painting the canvas). A stand-in for the counters, timing every
// animation callback that touched a canvas, is put in the page as well, so that a build without
// them is measured the same way.
// Usage: node bench/web_frame.js   (PLENOR_WEB_DIR names a built folder, else build/web is built)
const { execFileSync } = require('child_process');
const path = require('path');
const { Browser } = require('../tests/web/cdp');
const serve = require('../web/serve');
const P = require('../tests/web/page');

const ROOT = path.join(__dirname, '..');

// Times animation callbacks that drew on a canvas; the bench reads window.__bench.
const STAND_IN = `(() => {
  const b = window.__bench = { on: false, times: [], drew: false };
  const proto = CanvasRenderingContext2D.prototype;
  for (const m of ['drawImage', 'fillRect', 'fillText', 'clearRect', 'putImageData', 'fill']) {
    const real = proto[m];
    proto[m] = function () { b.drew = true; return real.apply(this, arguments); };
  }
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => raf((t) => {
    b.drew = false;
    const t0 = performance.now();
    try { cb(t); } finally { if (b.on && b.drew) b.times.push(performance.now() - t0); }
  });
})();`;

const stats = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const mean = s.reduce((a, b) => a + b, 0) / Math.max(1, s.length);
  return { n: s.length, mean, p95: s[Math.min(s.length - 1, Math.floor(s.length * 0.95))] || 0,
    max: s[s.length - 1] || 0 };
};

async function taskMs(page) {
  const { metrics } = await page.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
}

const counters = (page) => page.eval('window.plenor && plenor.counters ? plenor.counters() : null');

// Records while `act` runs; returns the scene's figures.
async function scene(page, name, act) {
  await page.eval('(() => { __bench.times = []; __bench.on = true; return true; })()');
  const c0 = await counters(page), t0 = await taskMs(page);
  await act();
  const t1 = await taskMs(page), c1 = await counters(page);
  const times = await page.eval('(() => { __bench.on = false; return __bench.times; })()');
  const s = stats(times);
  const row = { name, drawn: s.n, standInMean: s.mean, standInP95: s.p95, standInMax: s.max,
    taskPerDrawn: (t1 - t0) / Math.max(1, s.n) };
  if (c0 && c1) {
    const drawn = c1.drawn - c0.drawn;
    row.drawn = drawn;
    row.counterMean = (c1.drawMs - c0.drawMs) / Math.max(1, drawn);
    row.counterMax = c1.maxDrawMs;
    row.taskPerDrawn = (t1 - t0) / Math.max(1, drawn);
  }
  return row;
}

const wait = (ms) => new Promise((r) => setTimeout(r, ms));

async function key(page, k) {
  for (const type of ['keyDown', 'keyUp'])
    await page.send('Input.dispatchKeyEvent', { type, key: k, code: k, windowsVirtualKeyCode: 27 });
}

async function main() {
  let folder = process.env.PLENOR_WEB_DIR;
  if (!folder) {
    execFileSync(path.join(ROOT, 'scripts', 'build-web'), { stdio: ['ignore', 'ignore', 'inherit'] });
    folder = path.join(ROOT, 'build', 'web');
  }
  const { server, url } = await serve.start(folder, 0);
  const browser = await Browser.launch();
  const rows = [];
  try {
    const context = await browser.newContext();
    const page = await browser.newPage(null, context);
    await page.send('Page.addScriptToEvaluateOnNewDocument', { source: STAND_IN });
    await page.send('Performance.enable');
    await P.setViewport(page, 720, 1280, 1, true);
    await P.openGame(page, url);
    await page.until('plenor.state().tutorialStep === 1', 30000, 'the tutorial');
    await wait(1500);  // the pictures' sizes are made
    rows.push(await scene(page, 'tutorial hand', () => wait(4000)));

    await P.dragPiece(page, 0, 37);
    await page.until('plenor.state().tutorialStep === 2', 10000, 'the second step');
    await P.dragPiece(page, 0, 44);
    await page.until('!plenor.state().tutorial && plenor.state().pieces.length === 3', 10000, 'the game');
    await wait(3000);
    // A first slide makes the dialog's pictures; the measured ones follow.
    await key(page, 'Escape');
    await wait(1200);
    await key(page, 'Escape');
    await wait(1200);
    rows.push(await scene(page, 'dialog slide', async () => {
      for (let i = 0; i < 4; ++i) {
        await key(page, 'Escape');
        await wait(700);
        await key(page, 'Escape');
        await wait(700);
      }
    }));

    await key(page, 'Escape');
    await wait(800);
    await P.tapButton(page, 'ButtonHome');
    await page.until("plenor.state().stage === 'MAIN'", 10000, 'the main menu');
    await wait(1500);
    rows.push(await scene(page, 'menu snow', () => wait(4000)));
  } finally {
    await browser.close();
    server.close();
  }
  const f = (x) => (x === undefined ? '-' : x.toFixed(2));
  console.log('| scene | frames drawn | page counters: mean ms | max ms | stand-in: mean ms | ' +
              'p95 ms | max ms | main-thread task ms per drawn frame |');
  console.log('|---|---|---|---|---|---|---|---|');
  for (const r of rows)
    console.log(`| ${r.name} | ${r.drawn} | ${f(r.counterMean)} | ${f(r.counterMax)} | ` +
                `${f(r.standInMean)} | ${f(r.standInP95)} | ${f(r.standInMax)} | ${f(r.taskPerDrawn)} |`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
