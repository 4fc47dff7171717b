'use strict';
// The game's page as tests, screenshots and benchmarks use it: open it at a viewport, wait for
// its first frame, ask it questions, play it with touches.
const fs = require('fs');

async function setViewport(page, width, height, scale, mobile) {
  await page.send('Emulation.setDeviceMetricsOverride', {
    width, height, deviceScaleFactor: scale, mobile: !!mobile,
  });
  await page.send('Emulation.setTouchEmulationEnabled', { enabled: !!mobile, maxTouchPoints: 5 });
}

// Navigates and waits until the game has drawn its first frame.
async function openGame(page, url, ms) {
  await page.send('Page.navigate', { url });
  await page.until(
    "typeof plenor !== 'undefined' && performance.getEntriesByName('plenor-first-frame').length > 0",
    ms || 60000, 'the first frame');
}

// Waits `n` of the page's animation frames.
function frames(page, n) {
  return page.eval(`new Promise((done) => {
    let left = ${n};
    const step = () => (--left <= 0 ? done(true) : requestAnimationFrame(step));
    requestAnimationFrame(step);
  })`);
}

// Game screen pixels (origin bottom left) -> the page's CSS pixels.
async function toPage(page, points) {
  return page.eval(`(() => {
    const l = plenor.query('layout');
    const c = document.getElementById('plenor');
    const r = c.getBoundingClientRect();
    const k = r.width / c.width;
    return ${JSON.stringify(points)}.map(([x, y]) =>
      [r.left + (l.offsetX + x * l.scale) * k, r.top + (l.offsetY + (l.screenH - y) * l.scale) * k]);
  })()`);
}

async function touch(page, type, x, y) {
  await page.send('Input.dispatchTouchEvent', {
    type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1, radiusX: 4, radiusY: 4, force: 1 }],
  });
}

// Drags offered piece `piece` so that its cell 0 ends over board cell `cell`, by touches, the
// way the driver's drag does; then waits for the cells to land.
async function dragPiece(page, piece, cell) {
  const path = await page.eval(`plenor.query('drag_path', '${piece} ${cell}')`);
  if (!path || path.error) throw new Error(`no drag path: ${JSON.stringify(path)}`);
  const [start, end] = await toPage(page, [path.start, path.end]);
  await touch(page, 'touchStart', start[0], start[1]);
  await frames(page, 1);
  const steps = 8;
  for (let i = 1; i <= steps; ++i) {
    const t = i / steps;
    await touch(page, 'touchMove', start[0] + (end[0] - start[0]) * t, start[1] + (end[1] - start[1]) * t);
    await frames(page, 2);
  }
  await frames(page, 20);
  // A hair off the last point, so that the browser sends this move at all.
  await touch(page, 'touchMove', end[0] + 0.01, end[1]);
  await frames(page, 1);
  await touch(page, 'touchEnd');
  await frames(page, 12);
}

// Taps the active button named `name` with a touch.
async function tapButton(page, name) {
  const found = await page.eval(`plenor.query('button', ${JSON.stringify(name)})`);
  if (!found || found.error) throw new Error(`no button ${name}: ${JSON.stringify(found)}`);
  const [[x, y]] = await toPage(page, [found.at]);
  await touch(page, 'touchStart', x, y);
  await frames(page, 2);
  await touch(page, 'touchEnd');
  await frames(page, 2);
}

// A services' file as the page keeps it in IndexedDB (the header entry), or null.
function storedFile(page, name) {
  return page.eval(`new Promise((done) => {
    const open = indexedDB.open('plenor');
    open.onerror = () => done(null);
    open.onsuccess = () => {
      const get = open.result.transaction('files').objectStore('files').get('plenor.file.' + ${JSON.stringify(name)});
      get.onsuccess = () => { open.result.close(); done(get.result === undefined ? null : get.result); };
      get.onerror = () => done(null);
    };
  })`);
}

async function screenshot(page, file) {
  const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
  fs.writeFileSync(file, Buffer.from(data, 'base64'));
}

// A test's verdicts, one line each; the failures are counted for the end.
let failures = 0;
function check(ok, what, detail) {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}${ok || detail === undefined ? '' : ` (${detail})`}`);
  if (!ok) failures++;
  return ok;
}

// The last verdict, that the pages logged no errors (the browser's own noise aside); exits 1
// with the whole log if any check failed.
function finish(log, pages) {
  const noise = /Failed to connect to the bus|AudioContext/;
  const problems = log.filter((l) => /^exception|console\.error/.test(l) && !noise.test(l));
  check(problems.length === 0, `${pages} logged no errors`, problems.join('\n'));
  if (failures) {
    console.log('--- page log ---\n' + log.join('\n'));
    process.exit(1);
  }
}

module.exports = {
  setViewport, openGame, frames, toPage, touch, dragPiece, tapButton, storedFile, screenshot,
  check, finish,
};
