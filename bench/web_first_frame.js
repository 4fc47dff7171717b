'use strict';
// Time from navigation to the first frame the game draws, in headless Chromium, on a phone's
// screen: a first visit (nothing cached) and a later one (the service worker's copy). Prints the
// median and the range of several runs. Usage: node bench/web_first_frame.js [RUNS]
// (builds build/web first with scripts/build-web when it is not up to date)
const { execFileSync } = require('child_process');
const path = require('path');
const { Browser } = require('../tests/web/cdp');
const serve = require('../web/serve');
const P = require('../tests/web/page');

const ROOT = path.join(__dirname, '..');
const runs = Math.max(1, Number(process.argv[2] || 7));

const firstFrame = (page) => page.eval(
  "performance.getEntriesByName('plenor-first-frame')[0].startTime");

function summary(name, values) {
  const v = [...values].sort((a, b) => a - b);
  const median = v[Math.floor(v.length / 2)];
  console.log(`${name}: median ${median.toFixed(0)} ms, from ${v[0].toFixed(0)} to ` +
              `${v[v.length - 1].toFixed(0)} ms over ${v.length} runs`);
}

async function main() {
  execFileSync(path.join(ROOT, 'scripts', 'build-web'), { stdio: ['ignore', 'ignore', 'inherit'] });
  const { server, url } = await serve.start(path.join(ROOT, 'build', 'web'), 0);
  const browser = await Browser.launch();
  const cold = [], warm = [];
  try {
    for (let i = 0; i < runs; ++i) {
      const context = await browser.newContext();
      const page = await browser.newPage(null, context);
      await P.setViewport(page, 390, 844, 3, true);
      await P.openGame(page, url);
      cold.push(await firstFrame(page));
      await page.until('navigator.serviceWorker.ready.then((r) => !!r.active)', 30000, 'the service worker');
      await page.send('Page.reload');
      await page.until("performance.getEntriesByName('plenor-first-frame').length > 0", 60000,
        'the first frame of the later visit');
      warm.push(await firstFrame(page));
      await browser.disposeContext(context);
    }
  } finally {
    await browser.close();
    server.close();
  }
  summary('first visit, navigation to first frame', cold);
  summary('later visit (service worker), navigation to first frame', warm);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
