'use strict';
// Screenshots of the browser build in headless Chromium, to look at: a phone (390 x 844 at device
// pixel ratio 3) in the tutorial, in a game with the pause dialog open and in the main menu, and
// a landscape desktop window (1440 x 900). Usage: node tests/web/screenshots.js [OUTDIR]  (after scripts/web)
const fs = require('fs');
const path = require('path');
const { Browser } = require('./cdp');
const serve = require('../../web/serve');
const P = require('./page');

const out = process.argv[2] || path.join(__dirname, '..', '..', 'build', 'web-shots');

async function escape(page) {
  for (const type of ['keyDown', 'keyUp'])
    await page.send('Input.dispatchKeyEvent', {
      type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27,
    });
}

async function main() {
  fs.mkdirSync(out, { recursive: true });
  const { server, url } = await serve.start(path.join(__dirname, '..', '..', 'build', 'web'), 0);
  const browser = await Browser.launch();
  try {
    const phone = await browser.newPage();
    await P.setViewport(phone, 390, 844, 3, true);
    await P.openGame(phone, url);
    await phone.until("plenor.state().tutorialStep === 1", 20000, 'the tutorial');
    await P.frames(phone, 60);
    await P.screenshot(phone, path.join(out, 'phone-tutorial.png'));

    // Through the tutorial into a game, one drop, then the pause dialog.
    await P.dragPiece(phone, 0, 37);
    await phone.until('plenor.state().tutorialStep === 2', 10000, 'the second step');
    await P.dragPiece(phone, 0, 44);
    await phone.until('!plenor.state().tutorial && plenor.state().pieces.length === 3', 10000, 'the game');
    await P.frames(phone, 40);
    await escape(phone);
    await P.frames(phone, 60);
    await P.screenshot(phone, path.join(out, 'phone-dialog.png'));
    console.log('dialogs open:', JSON.stringify((await phone.eval('plenor.state()')).dialogs));

    // The dialog's home button leads to the main menu.
    await P.tapButton(phone, 'ButtonHome');
    await phone.until("plenor.state().stage === 'MAIN'", 10000, 'the main menu');
    await P.frames(phone, 90);
    await P.screenshot(phone, path.join(out, 'phone-menu.png'));

    const desktop = await browser.newPage();
    await P.setViewport(desktop, 1440, 900, 1, false);
    await P.openGame(desktop, url);
    await P.frames(desktop, 60);
    await P.screenshot(desktop, path.join(out, 'desktop-landscape.png'));
    console.log(`screenshots in ${out}`);
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
