// The page's start: fetches the WebAssembly and the packed assets with a bar of the bytes
// loaded, picks the sounds this browser decodes, starts the game, keeps the offline copy and
// applies a new version at the main menu or the next start. PLENOR_ASSETS comes from
// plenor-data.js, which the build writes.
'use strict';
(function () {
  var assets = window.PLENOR_ASSETS;
  var bar = document.getElementById('plenor-bar');
  var loading = document.getElementById('plenor-loading');
  var sw = 'serviceWorker' in navigator && location.protocol !== 'file:' ? navigator.serviceWorker : null;

  // Opus, else Vorbis, else the small 8-bit WAVs every browser plays.
  var sounds = (function () {
    var a = document.createElement('audio');
    var can = function (t) { return a.canPlayType && a.canPlayType(t) !== ''; };
    if (can('audio/ogg; codecs=opus')) return 'opus';
    if (can('audio/ogg; codecs=vorbis')) return 'vorbis';
    return 'wav';
  })();
  var packs = [assets.packs.images, assets.packs[sounds]];

  var total = assets.wasm.size, loaded = 0;
  packs.forEach(function (p) { total += p.size; });
  var progress = function (n) {
    loaded += n;
    var share = Math.min(100, Math.round(loaded * 100 / total));
    if (bar) bar.style.width = share + '%';
    if (loading) loading.setAttribute('aria-valuenow', String(share));
  };
  // The body as it arrives, counted; the whole of it at the end.
  var counted = function (url) {
    return fetch(url, { credentials: 'same-origin' }).then(function (r) {
      if (!r.ok) throw new Error(url + ': HTTP ' + r.status);
      if (!r.body || !r.body.getReader) {
        return r.arrayBuffer().then(function (b) { progress(b.byteLength); return new Response(b); });
      }
      var reader = r.body.getReader();
      var stream = new ReadableStream({
        pull: function (c) {
          return reader.read().then(function (x) {
            if (x.done) return c.close();
            progress(x.value.byteLength);
            c.enqueue(x.value);
          });
        },
      });
      return new Response(stream, { headers: { 'Content-Type': r.headers.get('Content-Type') || '' } });
    });
  };

  var fail = function (why) {
    if (window.Module && Module.onAbort) Module.onAbort(why);
  };
  var wasm = counted(assets.wasm.file).then(function (r) {
    return WebAssembly.compileStreaming ? WebAssembly.compileStreaming(r)
      : r.arrayBuffer().then(function (b) { return WebAssembly.compile(b); });
  });
  var data = Promise.all(packs.map(function (p) {
    return counted(p.file).then(function (r) { return r.arrayBuffer(); });
  }));

  window.Module = {
    canvas: document.getElementById('plenor'),
    onAbort: function () {
      var m = document.getElementById('plenor-loading');
      m.hidden = false;
      m.textContent = 'The game could not start in this browser.';
    },
    instantiateWasm: function (imports, done) {
      wasm.then(function (module) {
        return WebAssembly.instantiate(module, imports).then(function (instance) {
          done(instance, module);
        });
      }).catch(function (e) { fail(e); });
      return {};
    },
    // The packed files go into the page's file system before the game's main runs.
    preRun: [function () {
      Module.addRunDependency('plenor-assets');
      data.then(function (buffers) {
        buffers.forEach(function (buffer, n) {
          var bytes = new Uint8Array(buffer);
          packs[n].files.forEach(function (f) {
            var slash = f[0].lastIndexOf('/');
            var dir = f[0].slice(0, slash), name = f[0].slice(slash + 1);
            var parts = dir.split('/').filter(Boolean), at = '/';
            parts.forEach(function (p) {
              Module.FS_createPath(at, p, true, true);
              at += (at === '/' ? '' : '/') + p;
            });
            Module.FS_createDataFile(dir, name, bytes.subarray(f[1], f[2]), true, true, true);
          });
        });
        Module.removeRunDependency('plenor-assets');
      }).catch(function (e) { fail(e); });
    }],
    plenorFirstFrame: function () { keepCopy(); },
    plenorAtMenu: function () { applyUpdate(false); },
  };
  if (typeof WebAssembly !== 'object') Module.onAbort();

  // Questions to the running game, for tools and tests: plenor.state() is the JSON of the
  // headless driver's state command; plenor.counters() the page's frame counters.
  window.plenor = {
    query: function (name, argument) {
      if (!Module.calledRun) return null;
      return JSON.parse(Module.ccall('plenor_query', 'string', ['string', 'string'],
                                     [name, argument || '']));
    },
    state: function () { return window.plenor.query('state'); },
    counters: function () { return Module.plenorCounters ? Module.plenorCounters() : null; },
    sounds: sounds,
  };
  document.getElementById('plenor-again').addEventListener('click', function () {
    location.reload();
  });

  // --- the offline copy and updates -----------------------------------------------------------
  // The worker is registered after the first frame, so that its copy takes what the page has
  // fetched from the HTTP cache instead of fetching it again beside the page.
  var registration = null;
  var keepCopy = function () {
    if (!sw) return;
    sw.register('sw.js?sounds=' + sounds).then(function (reg) {
      registration = reg;
      reg.update().catch(function () { });
    }).catch(function (e) { console.warn('plenor: no offline copy: ' + e); });
  };
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'visible' && registration)
      registration.update().catch(function () { });
  });
  // A waiting version takes over and the page starts again on it: at the main menu, where the
  // game is saved and nothing is in play, or before the game has started. The worker serves one
  // version's files, so a page never mixes two.
  var applying = false;
  var applyUpdate = function (atStart) {
    var reg = registration;
    if (applying || !reg || !reg.waiting || !sw.controller) return false;
    applying = true;
    sw.addEventListener('controllerchange', function () { location.reload(); });
    reg.waiting.postMessage({ type: 'activate' });
    if (!atStart && loading) {
      loading.hidden = false;
      loading.firstElementChild.textContent = 'Updating…';
    }
    return true;
  };

  var start = function () {
    var s = document.createElement('script');
    s.src = 'plenor.js';
    document.body.appendChild(s);
  };
  if (sw && sw.controller) {
    sw.getRegistration().then(function (reg) {
      registration = reg || null;
      if (!applyUpdate(true)) start();
    }, start);
  } else {
    start();
  }
})();
