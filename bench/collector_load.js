'use strict';
// The collector under load: many installations' event files replayed through nginx
// (deploy/nginx) into the store, one ClickHouse server (deploy/clickhouse/schema.sql) and then
// the cluster of two shards of two replicas (deploy/clickhouse/cluster), each started by
// deploy/clickhouse/cluster/cluster in a temporary folder and stopped after.
//
// The event files are those of real headless games (the game's binary, a few installations
// playing scripted games with pauses), cut into the batches the game sends (each stream's lines
// of one session within 30 s of game time). Every simulated installation replays one of them
// under an installation and session ids of its own, batch after batch, from an address of its
// own among ADDRESSES loopback addresses (127.1.0.0/16), so that nginx's limits per address apply
// as they would to players. CONCURRENCY requests are in flight at any time, spread over WORKERS
// threads, for SECONDS after a warm-up. Once a second a probe line goes through the collector
// and the time until a query of the table (not the Buffer) sees it is the end-to-end delay.
//
// Prints, per store: inserts/s, rows/s, errors by status, the requests' latency, the end-to-end
// delay, and what the rate means in players (a player sends at most two inserts every 30 s);
// then checks that every row taken is in the store once.
//
// Usage: node bench/collector_load.js [single|cluster|both]   (default both)
//   SECONDS (20), CONCURRENCY (256), WORKERS (4), ADDRESSES (2048), INSTALLS (20000),
//   NGINX_WORKERS (4), PLENOR_BINARY (build/release/plenor, else build/debug/plenor)
const { execFileSync, spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');

const ROOT = path.join(__dirname, '..');
const SCRIPT = path.join(ROOT, 'deploy', 'clickhouse', 'cluster', 'cluster');
const num = (name, fallback) => {
  const v = Number(process.env[name] || fallback);
  if (!Number.isFinite(v) || v <= 0) throw new Error(`${name} is no positive number`);
  return v;
};

// --- in a worker: send batches for as long as it is told ------------------------------------

if (!isMainThread) {
  const { url, batches, installs, first, step, addresses, concurrency, base } = workerData;
  const target = new URL(url);
  // One connection per address, kept open, as a player's game keeps one between its batches.
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1, maxFreeSockets: 1 });
  const hex = (n, width) => n.toString(16).padStart(width, '0');
  const next = new Map();  // installation -> its next batch
  let running = true, counting = false;
  const counts = { inserts: 0, rows: 0, errors: {}, latency: new Array(2001).fill(0), takenRows: 0,
    replies: {} };
  parentPort.on('message', (m) => {
    if (m === 'count') counting = true;
    if (m === 'stop') running = false;
  });
  // Installation k replays corpus installation k % n under ids of its own; each time round its
  // corpus, with sessions of their own.
  const body = (k) => {
    const n = next.get(k) || 0;
    next.set(k, n + 1);
    const corpus = batches[k % batches.length];
    const batch = corpus[n % corpus.length];
    const round = Math.floor(n / corpus.length);
    const install = hex(base + k, 12) + '0'.repeat(20);
    return {
      rows: batch.lines.length,
      text: batch.lines.map((l) => l.text.replace(batch.install, install)
        .replace(l.session, hex(base + k, 12) + hex(round, 8) + l.session.slice(20))).join(''),
    };
  };
  let k = first;
  const one = () => new Promise((resolve) => {
    const install = k;
    k += step;
    if (k >= installs) k = first;
    const { rows, text } = body(install);
    const a = install % addresses;
    const localAddress = `127.1.${Math.floor(a / 250)}.${(a % 250) + 1}`;
    const t0 = process.hrtime.bigint();
    const req = http.request({
      host: target.hostname, port: target.port, path: target.pathname, method: 'POST', agent,
      localAddress, headers: { 'Content-Type': 'text/plain', 'Content-Length': Buffer.byteLength(text) },
    }, (res) => {
      const reply = [];
      res.on('data', (c) => { if (res.statusCode !== 200) reply.push(c); });
      res.on('end', () => {
        if (res.statusCode !== 200 && !counts.replies[res.statusCode]) {
          counts.replies[res.statusCode] = Buffer.concat(reply).toString().slice(0, 300);
        }
        if (res.statusCode === 200) counts.takenRows += rows;
        if (counting) {
          const ms = Number(process.hrtime.bigint() - t0) / 1e6;
          counts.latency[Math.min(2000, Math.round(ms))]++;
          if (res.statusCode === 200) {
            counts.inserts++;
            counts.rows += rows;
          } else {
            counts.errors[res.statusCode] = (counts.errors[res.statusCode] || 0) + 1;
          }
        }
        resolve();
      });
    });
    req.on('error', (e) => {
      if (counting) counts.errors[e.code || 'error'] = (counts.errors[e.code || 'error'] || 0) + 1;
      resolve();
    });
    req.end(text);
  });
  const loop = async () => { while (running) await one(); };
  Promise.all(Array.from({ length: concurrency }, loop)).then(() => {
    parentPort.postMessage(counts);
    agent.destroy();
  });
  return;
}

// --- the main thread --------------------------------------------------------------------------

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function readEnv(dir) {
  const env = {};
  for (const l of fs.readFileSync(path.join(dir, 'stack.env'), 'utf8').split('\n')) {
    const eq = l.indexOf('=');
    if (eq > 0) env[l.slice(0, eq)] = l.slice(eq + 1);
  }
  return env;
}

function query(env, sql, node = 1) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: env[`NODE${node}_HTTP`], path: '/',
      method: 'POST', auth: `${env.ADMIN_USER}:${env.ADMIN_PASSWORD}` }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString();
        if (res.statusCode === 200) resolve(text); else reject(new Error(`${res.statusCode}: ${text}`));
      });
    });
    req.on('error', reject);
    req.end(sql);
  });
}

function binary() {
  if (process.env.PLENOR_BINARY) return process.env.PLENOR_BINARY;
  for (const b of ['release', 'debug']) {
    const p = path.join(ROOT, 'build', b, 'plenor');
    if (fs.existsSync(p)) return p;
  }
  throw new Error('no game binary: build one (cmake --build --preset release) or set PLENOR_BINARY');
}

// The corpus: real games' event files, cut into the game's batches.
function corpus(dir) {
  const doc = path.join(dir, 'doc.xml');
  // A returning player: the tutorial done, at the play stage.
  fs.writeFileSync(doc, '<?xml version="1.0" encoding="utf-8"?>\n<DataGame><FirstOpen>false</FirstOpen></DataGame>\n');
  let end = 'clear';
  for (let c = 0; c < 100; ++c) end += ` ${c}`;
  end += '\nfill';
  for (let c = 0; c < 100; ++c) {
    const r = Math.floor(c / 10), col = c % 10;
    if (col !== (2 * r) % 10 && col !== (2 * r + 5) % 10) end += ` ${c}`;
  }
  end += '\noffer 0:0 1:0 1:90\ndrag 0 0\n';
  let script = 'wait 1\n';
  for (let g = 0; g < 4; ++g) {
    script += `${end}wait ${20 + 7 * g}\nclick ButtonPlay\nwait 5\npause\nwait 2\nresume\nwait ${11 * g}\n`;
  }
  fs.writeFileSync(path.join(dir, 'play.txt'), script);
  const out = [];
  for (let i = 0; i < 6; ++i) {
    const data = path.join(dir, `install-${i}`);
    fs.mkdirSync(data, { recursive: true });
    fs.writeFileSync(path.join(data, 'settings.json'), JSON.stringify({ ads: { enabled: i % 2 === 0 } }));
    for (let run = 0; run < 3; ++run) {
      const r = spawnSync(binary(), ['--headless', '--seed', String(100 * i + run), '--data-dir', data,
        '--set-pref', `PlenorHexaTorvel=${doc}`, '--script', path.join(dir, 'play.txt')],
      { encoding: 'utf8', env: { ...process.env, PLENOR_CLOCK_START: String(1767225600 + 86400 * run) } });
      if (r.status !== 0) throw new Error(`the game failed: ${r.stderr}`);
    }
    const batches = [];
    for (const stream of ['events.jsonl', 'app-events.jsonl']) {
      let batch = null;
      for (const text of fs.readFileSync(path.join(data, 'analytics', stream), 'utf8').split('\n')) {
        if (!text) continue;
        const line = JSON.parse(text);
        if (!batch || batch.session !== line.session || line.ts - batch.ts >= 30000) {
          batch = { session: line.session, ts: line.ts, install: line.install, lines: [] };
          batches.push(batch);
        }
        batch.lines.push({ text: text + '\n', session: line.session });
      }
    }
    // The order the game sends them in: by time.
    batches.sort((a, b) => a.ts - b.ts);
    out.push(batches.map((b) => ({ install: b.install, lines: b.lines })));
  }
  return out;
}

function percentile(histogram, p) {
  const total = histogram.reduce((a, b) => a + b, 0);
  let seen = 0;
  for (let ms = 0; ms < histogram.length; ++ms) {
    seen += histogram[ms];
    if (seen >= total * p) return ms;
  }
  return histogram.length - 1;
}

// One probe line a second through the collector; each one's delay is the time until a query of
// the table itself (not its Buffer) sees it.
async function probe(env, url, stopAt, delays) {
  const one = async (n) => {
    const install = `probe${String(n).padStart(27, '0')}`;
    const line = JSON.stringify({ install, session: 'probe', stream: 'analytics', seq: 1,
      ts: Date.now(), name: 'Probe', params: '{}', value: null, app: '0', platform: 'headless' });
    const sent = Date.now();
    const u = new URL(url);
    const status = await new Promise((resolve) => {
      const req = http.request({ host: u.hostname, port: u.port, path: u.pathname, method: 'POST',
        localAddress: '127.2.0.1' }, (res) => { res.resume(); res.on('end', () => resolve(res.statusCode)); });
      req.on('error', () => resolve(0));
      req.end(line + '\n');
    });
    if (status !== 200) return;
    while (Date.now() - sent < 120000) {
      const c = await query(env, `SELECT count() FROM plenor.events WHERE install = '${install}'`)
        .catch(() => '0');
      if (Number(c) > 0) {
        delays.push((Date.now() - sent) / 1000);
        return;
      }
      await sleep(200);
    }
  };
  const probes = [];
  for (let n = 0; Date.now() < stopAt; ++n) {
    probes.push(one(n));
    await sleep(1000);
  }
  return probes;
}

async function run(kind, batches) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `plenor-load-${kind}-`));
  const stack = path.join(dir, 'stack');
  const seconds = num('SECONDS', 20), concurrency = num('CONCURRENCY', 256);
  const workers = num('WORKERS', 4), addresses = num('ADDRESSES', 2048);
  const installs = num('INSTALLS', 20000);
  execFileSync(SCRIPT, ['start', stack, ...(kind === 'single' ? ['--single'] : []), '--owner',
    String(process.pid)], { stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, NGINX_WORKERS: process.env.NGINX_WORKERS || '4' } });
  const env = readEnv(stack);
  try {
    const threads = [];
    const base = crypto.randomBytes(2).readUInt16BE(0) << 12;
    for (let w = 0; w < workers; ++w) {
      threads.push(new Worker(__filename, { workerData: { url: env.COLLECTOR_URL, batches,
        installs, first: w, step: workers, addresses, base,
        concurrency: Math.max(1, Math.round(concurrency / workers)) } }));
    }
    const results = threads.map((t) => new Promise((resolve, reject) => {
      t.on('message', resolve);
      t.on('error', reject);
    }));
    await sleep(3000);  // warm-up: connections made, the Buffer's first flushes
    const load0 = os.loadavg()[0];
    threads.forEach((t) => t.postMessage('count'));
    const started = Date.now();
    const delays = [];
    const probes = await probe(env, env.COLLECTOR_URL, started + seconds * 1000, delays);
    const elapsed = (Date.now() - started) / 1000;
    threads.forEach((t) => t.postMessage('stop'));
    const parts = await Promise.all(results);
    await Promise.all(probes);
    const load1 = os.loadavg()[0];
    const sum = { inserts: 0, rows: 0, errors: {}, latency: new Array(2001).fill(0), takenRows: 0,
      replies: {} };
    for (const p of parts) {
      Object.assign(sum.replies, p.replies);
      sum.inserts += p.inserts;
      sum.rows += p.rows;
      sum.takenRows += p.takenRows;
      for (const [k, v] of Object.entries(p.errors)) sum.errors[k] = (sum.errors[k] || 0) + v;
      p.latency.forEach((v, i) => { sum.latency[i] += v; });
    }
    // Everything taken is in the store: each node's Buffer written out, the queues sent.
    let stored = 0;
    const want = sum.takenRows + delays.length;
    for (let i = 0; i < 300; ++i) {
      for (let n = 1; n <= Number(env.NODES); ++n) await query(env, 'OPTIMIZE TABLE plenor.events_buffer', n);
      stored = Number(await query(env, 'SELECT count() FROM plenor.events FINAL'));
      if (stored >= want) break;
      await sleep(1000);
    }
    const errors = Object.values(sum.errors).reduce((a, b) => a + b, 0);
    const rate = sum.inserts / elapsed;
    delays.sort((a, b) => a - b);
    return {
      kind, seconds: elapsed, concurrency, workers, addresses, nodes: Number(env.NODES),
      insertsPerSecond: rate, rowsPerSecond: sum.rows / elapsed, rowsPerInsert: sum.rows / Math.max(1, sum.inserts),
      errors, errorsBy: sum.errors, replies: sum.replies,
      latencyMs: { p50: percentile(sum.latency, 0.5), p99: percentile(sum.latency, 0.99) },
      delaySeconds: { median: delays[Math.floor(delays.length / 2)] || 0, max: delays[delays.length - 1] || 0,
        probes: delays.length },
      // Every row taken, the probes', and whatever was taken while the count stopped.
      storedRows: stored, takenRows: want,
      playersAt2Per30s: Math.floor(rate * 15), playersAt1Per30s: Math.floor(rate * 30),
      load: { before: load0, after: load1, cores: os.cpus().length },
    };
  } finally {
    execFileSync(SCRIPT, ['stop', stack], { stdio: 'inherit' });
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const which = process.argv[2] || 'both';
  if (!['single', 'cluster', 'both'].includes(which)) throw new Error('usage: collector_load.js [single|cluster|both]');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'plenor-load-corpus-'));
  let batches;
  try {
    batches = corpus(work);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  const all = batches.flat();
  const rows = all.reduce((s, b) => s + b.lines.length, 0);
  console.log(`corpus: ${batches.length} installations' event files, ${all.length} batches, ` +
    `${(rows / all.length).toFixed(1)} lines a batch`);
  const results = [];
  for (const kind of which === 'both' ? ['single', 'cluster'] : [which]) {
    const r = await run(kind, batches);
    results.push(r);
    console.log(`${kind} (${r.nodes} ClickHouse server${r.nodes > 1 ? 's' : ''} behind nginx): ` +
      `${Math.round(r.insertsPerSecond)} inserts/s, ${Math.round(r.rowsPerSecond)} rows/s ` +
      `(${r.rowsPerInsert.toFixed(1)} a batch), ${r.errors} errors ${JSON.stringify(r.errorsBy)}, ` +
      `latency p50 ${r.latencyMs.p50} ms p99 ${r.latencyMs.p99} ms, end-to-end delay median ` +
      `${r.delaySeconds.median.toFixed(1)} s max ${r.delaySeconds.max.toFixed(1)} s ` +
      `(${r.delaySeconds.probes} probes); ${r.storedRows} of ${r.takenRows} rows taken are stored; ` +
      `${r.playersAt2Per30s} players sending 2 inserts every 30 s ` +
      `(${r.playersAt1Per30s} sending 1); load average ${r.load.before.toFixed(1)} -> ` +
      `${r.load.after.toFixed(1)} on ${r.load.cores} cores`);
  }
  for (const r of results) {
    for (const [status, reply] of Object.entries(r.replies)) console.log(`${r.kind}: a ${status}: ${reply.trim()}`);
  }
  console.log(JSON.stringify(results));
  const bad = results.filter((r) => r.storedRows < r.takenRows);
  if (bad.length) {
    console.error(`rows taken but not stored: ${bad.map((r) => r.kind).join(', ')}`);
    process.exit(1);
  }
}

main().catch((e) => {
  console.error(e.stack || e.message);
  process.exit(1);
});
