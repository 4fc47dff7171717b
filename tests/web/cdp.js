'use strict';
// Headless Chromium driven through the DevTools protocol over a pipe (--remote-debugging-pipe):
// no WebSocket and no npm package, only Node and the browser the machine has.
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// The browser: $PLENOR_CHROMIUM, else chromium or google-chrome on PATH. It never downloads one.
function findChromium() {
  const set = process.env.PLENOR_CHROMIUM;
  if (set) return set;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no Chromium found: run scripts/setup (it installs Debian\'s chromium) or set ' +
    'PLENOR_CHROMIUM');
}

class Session {
  constructor(browser, id) {
    this.browser = browser;
    this.id = id;
  }
  send(method, params) { return this.browser.send(method, params, this.id); }
  on(method, fn) { this.browser.listen(this.id, method, fn); }
  // The next event `method` (whose params pass `test`), or a timeout.
  wait(method, test, ms) {
    return this.browser.waitFor(this.id, method, test || (() => true), ms || 30000);
  }
  // Evaluates `expression` in the page; awaits promises; returns the value.
  async eval(expression) {
    const r = await this.send('Runtime.evaluate', {
      expression, awaitPromise: true, returnByValue: true,
    });
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error(`page: ${d.exception && d.exception.description || d.text}`);
    }
    return r.result.value;
  }
  // Polls `expression` until it is truthy.
  async until(expression, ms, what) {
    const end = Date.now() + (ms || 30000);
    for (;;) {
      const v = await this.eval(expression);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what || expression}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
}

class Browser {
  static async launch(options) {
    const b = new Browser();
    b.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'plenor-chromium-'));
    const args = [
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-default-apps', '--mute-audio', '--remote-debugging-pipe',
      `--user-data-dir=${b.profile}`, 'about:blank',
    ];
    // Chromium's sandbox refuses to run as root; elsewhere it stays on.
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    b.proc = spawn((options && options.executable) || findChromium(), args, {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
    });
    b.stderr = '';
    b.proc.stderr.on('data', (d) => { b.stderr = (b.stderr + d).slice(-20000); });
    b.out = b.proc.stdio[3];
    b.in = b.proc.stdio[4];
    b.nextId = 1;
    b.calls = new Map();
    b.listeners = [];
    b.waiters = [];
    let buffered = '';
    b.in.on('data', (chunk) => {
      buffered += chunk.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        b.dispatch(message);
      }
    });
    b.exited = new Promise((resolve) => b.proc.on('exit', resolve));
    b.proc.on('exit', () => {
      for (const [, c] of b.calls) c.reject(new Error('the browser ended: ' + b.stderr.slice(-2000)));
      b.calls.clear();
    });
    await b.send('Target.setDiscoverTargets', { discover: false });
    return b;
  }

  dispatch(m) {
    if (m.id !== undefined) {
      const c = this.calls.get(m.id);
      if (!c) return;
      this.calls.delete(m.id);
      if (m.error) c.reject(new Error(`${c.method}: ${m.error.message}`));
      else c.resolve(m.result);
      return;
    }
    for (const l of this.listeners)
      if (l.session === m.sessionId && l.method === m.method) l.fn(m.params);
    this.waiters = this.waiters.filter((w) => {
      if (w.session !== m.sessionId || w.method !== m.method || !w.test(m.params)) return true;
      clearTimeout(w.timer);
      w.resolve(m.params);
      return false;
    });
  }

  send(method, params, sessionId) {
    const id = this.nextId++;
    const message = { id, method, params: params || {} };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.calls.set(id, { resolve, reject, method });
      this.out.write(JSON.stringify(message) + '\0');
    });
  }

  listen(session, method, fn) { this.listeners.push({ session, method, fn }); }

  waitFor(session, method, test, ms) {
    return new Promise((resolve, reject) => {
      const w = { session, method, test, resolve };
      w.timer = setTimeout(() => {
        this.waiters = this.waiters.filter((x) => x !== w);
        reject(new Error(`timed out waiting for ${method}`));
      }, ms);
      this.waiters.push(w);
    });
  }

  // A new tab, attached; its console goes to `log` when given. In a context of its own (from
  // newContext) it shares no storage, cache or service worker with other tabs.
  async newPage(log, context) {
    const { targetId } = await this.send('Target.createTarget', {
      url: 'about:blank', browserContextId: context,
    });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Session(this, sessionId);
    page.targetId = targetId;
    await page.send('Page.enable');
    await page.send('Runtime.enable');
    if (log) {
      page.on('Runtime.consoleAPICalled', (p) => {
        log(`console.${p.type}: ${p.args.map((a) => a.value !== undefined ? a.value : a.description).join(' ')}`);
      });
      page.on('Runtime.exceptionThrown', (p) => {
        const d = p.exceptionDetails;
        log(`exception: ${d.exception && d.exception.description || d.text}`);
      });
    }
    return page;
  }

  // A session on a target that is there already, such as a service worker.
  async attach(targetId) {
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const session = new Session(this, sessionId);
    session.targetId = targetId;
    return session;
  }

  async newContext() {
    const { browserContextId } = await this.send('Target.createBrowserContext');
    return browserContextId;
  }

  disposeContext(browserContextId) {
    return this.send('Target.disposeBrowserContext', { browserContextId });
  }

  async close() {
    try {
      await Promise.race([this.send('Browser.close'), new Promise((r) => setTimeout(r, 3000))]);
    } catch (e) { /* ended already */ }
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(timer);
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

module.exports = { Browser, findChromium };
