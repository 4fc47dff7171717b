'use strict';
// Time from navigation to the first frame the game draws, in headless Chromium, on a phone's
// screen over a slow phone link (1.6 Mbit/s down, 750 kbit/s up, 150 ms round trip, the server
// compressing with gzip): a first visit (nothing cached) and a later one (the service worker's
// copy). Then the share of the main thread the page keeps busy while the play stage sits still,
// with the CPU slowed down three times. Prints the median and the range of several runs.
// Usage: node bench/web_first_frame.js [RUNS]
// (builds build/web first with scripts/build-web when it is not up to date; PLENOR_WEB_DIR names
// another built folder to measure instead, as it is)
const { execFileSync } = require('child_process');
const path = require('path');
const { Browser } = require('../tests/web/cdp');
const serve = require('../web/serve');
const P = require('../tests/web/page');

const ROOT = path.join(__dirname, '..');
const runs = Math.max(1, Number(process.argv[2] || 5));
const LINK = {
  offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8,
};
const IDLE_SECONDS = 5;
const CPU_RATIO = 3;

const firstFrame = (page) => page.eval(
  "performance.getEntriesByName('plenor-first-frame')[0].startTime");

function summary(name, values, unit, digits) {
  const v = [...values].sort((a, b) => a - b);
  const median = v[Math.floor(v.length / 2)];
  const f = (x) => x.toFixed(digits || 0);
  console.log(`${name}: median ${f(median)} ${unit}, from ${f(v[0])} to ${f(v[v.length - 1])} ` +
              `${unit} over ${v.length} runs`);
}

async function slowLink(page) {
  await page.send('Network.enable');
  await page.send('Network.emulateNetworkConditions', LINK);
}

async function taskSeconds(page) {
  const { metrics } = await page.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value;
}

// Through the tutorial into a game, then the main thread's busy share while nothing moves.
async function idleShare(page) {
  await page.until('plenor.state().tutorialStep === 1', 30000, 'the tutorial');
  await P.dragPiece(page, 0, 37);
  await page.until('plenor.state().tutorialStep === 2', 10000, 'the second step');
  await P.dragPiece(page, 0, 44);
  await page.until('!plenor.state().tutorial && plenor.state().pieces.length === 3', 10000, 'the game');
  await new Promise((r) => setTimeout(r, 4000));  // the banner comes, the tray settles
  await page.send('Emulation.setCPUThrottlingRate', { rate: CPU_RATIO });
  await page.send('Performance.enable');
  const t0 = await taskSeconds(page), w0 = Date.now();
  await new Promise((r) => setTimeout(r, IDLE_SECONDS * 1000));
  const share = (await taskSeconds(page) - t0) / ((Date.now() - w0) / 1000);
  await page.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  return share * 100;
}

async function main() {
  let folder = process.env.PLENOR_WEB_DIR;
  if (!folder) {
    execFileSync(path.join(ROOT, 'scripts', 'build-web'), { stdio: ['ignore', 'ignore', 'inherit'] });
    folder = path.join(ROOT, 'build', 'web');
  }
  const { server, url } = await serve.start(folder, 0);
  const browser = await Browser.launch();
  const cold = [], warm = [], idle = [];
  try {
    for (let i = 0; i < runs; ++i) {
      const context = await browser.newContext();
      const page = await browser.newPage(null, context);
      await P.setViewport(page, 390, 844, 3, true);
      await slowLink(page);
      await P.openGame(page, url, 180000);
      cold.push(await firstFrame(page));
      await page.until('navigator.serviceWorker.ready.then((r) => !!r.active)', 180000, 'the service worker');
      // The worker's copy is whole once it is active; give a worker that copies later its time.
      await page.until(`caches.keys().then((k) => Promise.all(k.map((n) => caches.open(n)
          .then((c) => c.keys())))).then((l) => l.some((x) => x.length > 5))`, 180000, 'the copy');
      await page.send('Page.reload');
      await page.until("performance.getEntriesByName('plenor-first-frame').length > 0", 180000,
        'the first frame of the later visit');
      warm.push(await firstFrame(page));
      if (i < 3) idle.push(await idleShare(page));
      await browser.disposeContext(context);
    }
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`link: ${LINK.downloadThroughput * 8 / 1e6} Mbit/s down, ${LINK.latency} ms, gzip`);
  summary('first visit, navigation to first frame', cold, 'ms');
  summary('later visit (service worker), navigation to first frame', warm, 'ms');
  summary(`play stage standing still, main thread busy at CPU ratio ${CPU_RATIO}`, idle, '%', 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
