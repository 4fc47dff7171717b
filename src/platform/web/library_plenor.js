// The browser side of the web backend: the canvas and its drawing, pictures and texts, sound,
// pointer and page events, storage, fetch, notifications. The C++ side (web_*.cpp) calls the
// plenor_js_* functions; the page calls back through the exported plenor_* functions.

var LibraryPlenor = {
  $PLENOR__deps: ['$PLENOR_PAGE'],
  $PLENOR: {
    canvas: null,
    ctx: null,
    ended: false,
    frame: 0,

    // --- start ------------------------------------------------------------------------------
    // Fonts and pictures are made ready before the game's first frame, so that frame is whole.
    // (What this object holds beyond plain values is made here: the library keeps only those.)
    start: function () {
      PLENOR.texts = new Map();
      PLENOR.decoder = typeof TextDecoder !== 'undefined' ? new TextDecoder('utf-8') : null;
      var canvas = Module['canvas'] || document.getElementById('plenor');
      PLENOR.canvas = canvas;
      PLENOR.ctx = canvas.getContext('2d', { alpha: false });
      PLENOR.sizeCanvas();
      PLENOR.listen();
      PLENOR_PAGE.init();
      var waits = [PLENOR.loadFonts(), PLENOR.preloadPictures(), PLENOR.fetchSettings(),
        PLENOR_PAGE.ready()];
      PLENOR.predecodeSounds();
      var go = function () {
        var s = PLENOR.settings;
        var text = s.text === null ? 0 : allocateUTF8(s.text);
        Module['_plenor_start'](s.state, text);
        if (text) _free(text);
      };
      Promise.all(waits).then(go, function (e) {
        err('plenor: could not start: ' + e);
        go();
      });
    },

    // The services' settings the publisher put beside index.html: 1 and the text when there is
    // one, 0 when there is none, 2 when it cannot be told (no network).
    settings: { state: 2, text: null },
    fetchSettings: function () {
      return fetch('settings.json', { cache: 'no-cache', credentials: 'same-origin' })
        .then(function (r) {
          if (r.status === 404) {
            PLENOR.settings = { state: 0, text: null };
            return;
          }
          if (!r.ok) return;
          return r.text().then(function (t) { PLENOR.settings = { state: 1, text: t }; });
        }).catch(function () { });
    },

    loadFonts: function () {
      if (typeof FontFace === 'undefined' || !document.fonts) return Promise.resolve();
      var faces = [
        new FontFace('PlenorSans', 'url(fonts/DejaVuSans.woff2)'),
        new FontFace('PlenorSans', 'url(fonts/DejaVuSans-Bold.woff2)', { weight: 'bold' }),
      ];
      return Promise.all(faces.map(function (f) {
        document.fonts.add(f);
        // Without the font the browser's own sans-serif stands in.
        return f.load().catch(function (e) { err('plenor: font: ' + e); });
      }));
    },

    // --- the canvas -------------------------------------------------------------------------
    deviceSize: { w: 1, h: 1 },

    sizeCanvas: function (entry) {
      var canvas = PLENOR.canvas;
      var w, h;
      if (entry && entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0]) {
        w = entry.devicePixelContentBoxSize[0].inlineSize;
        h = entry.devicePixelContentBoxSize[0].blockSize;
      } else {
        var r = canvas.getBoundingClientRect();
        var dpr = window.devicePixelRatio || 1;
        w = Math.round(r.width * dpr);
        h = Math.round(r.height * dpr);
      }
      w = Math.max(1, w | 0);
      h = Math.max(1, h | 0);
      if (w === PLENOR.deviceSize.w && h === PLENOR.deviceSize.h && canvas.width === w) return;
      PLENOR.deviceSize = { w: w, h: h };
      canvas.width = w;
      canvas.height = h;
      if (Module['calledRun'] && PLENOR.started) Module['_plenor_resize'](w, h);
    },

    // Client (CSS) pixels of a pointer event -> canvas pixels.
    toCanvas: function (e) {
      var r = PLENOR.canvas.getBoundingClientRect();
      return {
        x: (e.clientX - r.left) * PLENOR.canvas.width / (r.width || 1),
        y: (e.clientY - r.top) * PLENOR.canvas.height / (r.height || 1),
      };
    },

    // --- page events ------------------------------------------------------------------------
    pointer: null,  // the one pointer: its id

    listen: function () {
      var canvas = PLENOR.canvas;
      var send = function (action, e) {
        if (!PLENOR.started || PLENOR.ended) return;
        var p = PLENOR.toCanvas(e);
        Module['_plenor_pointer'](action, p.x, p.y);
      };
      canvas.addEventListener('pointerdown', function (e) {
        e.preventDefault();
        PLENOR.unlockAudio();
        if (PLENOR.pointer !== null) return;  // touch, pen and mouse are one finger
        if (e.pointerType === 'mouse' && e.button !== 0) return;
        PLENOR.pointer = e.pointerId;
        try { canvas.setPointerCapture(e.pointerId); } catch (x) { }
        send(0, e);
      });
      canvas.addEventListener('pointermove', function (e) {
        if (PLENOR.pointer === e.pointerId || (PLENOR.pointer === null && e.pointerType === 'mouse'))
          send(1, e);
      });
      var up = function (e) {
        // Some browsers (older Safari) let sound start only at the end of a touch.
        if (e.type === 'pointerup') PLENOR.unlockAudio();
        if (PLENOR.pointer !== e.pointerId) return;
        PLENOR.pointer = null;
        send(2, e);
      };
      canvas.addEventListener('pointerup', up);
      canvas.addEventListener('pointercancel', up);
      canvas.addEventListener('lostpointercapture', up);
      window.addEventListener('blur', function () {
        if (PLENOR.pointer === null || !PLENOR.started) return;
        PLENOR.pointer = null;
        Module['_plenor_pointer_release']();
      });
      // No scrolling, zooming, text selection or context menu over the game; the page's own
      // buttons (Play again) still take their taps.
      var block = function (e) {
        if (e.target && e.target.closest && e.target.closest('button')) return;
        e.preventDefault();
      };
      ['touchstart', 'touchmove', 'touchend', 'gesturestart', 'dblclick', 'contextmenu',
        'selectstart'].forEach(function (type) {
          document.addEventListener(type, block, { passive: false });
        });
      // The browser's key names to the game's; a held arrow or Tab walks on, others act once.
      var keyNames = {
          Escape: 'Escape',
          Enter: 'Return',
          ' ': 'Space',
          Tab: 'Tab',
          ArrowLeft: 'Left',
          ArrowRight: 'Right',
          ArrowUp: 'Up',
          ArrowDown: 'Down'
      };
      var walks = {Left: 1, Right: 1, Up: 1, Down: 1, Tab: 1};
      window.addEventListener('keydown', function (e) {
        PLENOR.unlockAudio();
        if (!PLENOR.started || e.ctrlKey || e.altKey || e.metaKey) return;
        // The page's own buttons (an update, a message) keep their keys.
        if (e.target && e.target.closest && e.target.closest('button')) return;
        var name = keyNames[e.key] || (/^[0-9]$/.test(e.key) ? e.key : null);
        if (!name) return;
        e.preventDefault();
        if (e.repeat && !walks[name]) return;
        var at = allocateUTF8(name);
        Module['_plenor_key'](at, e.shiftKey ? 1 : 0);
        _free(at);
      });
      document.addEventListener('visibilitychange', function () {
        var hidden = document.visibilityState === 'hidden';
        if (!hidden) PLENOR.holdWakeLock();
        if (PLENOR.started) Module['_plenor_visibility'](hidden ? 1 : 0);
        // Hidden, the page draws no frames; a slow timer (browsers slow it down further) still
        // lets a reminder that falls due show while the tab stays open.
        clearInterval(PLENOR.backgroundTimer);
        if (hidden && PLENOR.started) {
          PLENOR.backgroundTimer = setInterval(function () {
            if (!PLENOR.ended) Module['_plenor_background']();
          }, 60000);
        }
      });
      window.addEventListener('pagehide', function () {
        if (PLENOR.started) Module['_plenor_pagehide']();
      });
      window.addEventListener('pageshow', function (e) {
        if (e.persisted && PLENOR.started) Module['_plenor_pageshow'](1);
      });
      if (typeof ResizeObserver !== 'undefined') {
        var ro = new ResizeObserver(function (entries) { PLENOR.sizeCanvas(entries[0]); });
        try {
          ro.observe(canvas, { box: 'device-pixel-content-box' });
        } catch (x) {
          ro.observe(canvas);
        }
      }
      window.addEventListener('resize', function () { PLENOR.sizeCanvas(); });
    },

    // --- pictures ---------------------------------------------------------------------------
    // SVGs are decoded by the browser and rasterised at the size they are drawn, in steps, so
    // they stay crisp at any scale; a few milliseconds of rasterising per frame, then a near
    // size stands in until the next frame.
    sources: {},     // file -> {img, w, h, ready, failed, sizes: Map(bucket -> bitmap), wanted}
    pictures: [],    // id -> source
    rasterBudgetMs: 4,
    rasterSpentMs: 0,
    maxPixels: 24 << 20,
    maxTexts: 256,

    readFile: function (file) {
      try {
        return FS.readFile(file);
      } catch (e) {
        return null;
      }
    },

    source: function (file) {
      var src = PLENOR.sources[file];
      if (src) return src;
      src = PLENOR.sources[file] = { ready: false, failed: false, sizes: new Map(), wanted: new Map() };
      var bytes = PLENOR.readFile(file);
      if (!bytes) {
        src.failed = true;
        err('plenor: cannot load picture ' + file);
        src.promise = Promise.resolve();
        return src;
      }
      var svg = /\.svg$/i.test(file);
      var url = URL.createObjectURL(new Blob([bytes], { type: svg ? 'image/svg+xml' : 'image/png' }));
      var img = new Image();
      src.svg = svg;
      src.img = img;
      img.src = url;
      src.promise = (img.decode ? img.decode() : new Promise(function (ok, bad) {
        img.onload = ok;
        img.onerror = bad;
      })).then(function () {
        src.w = img.naturalWidth || 1;
        src.h = img.naturalHeight || 1;
        src.ready = true;
      }, function () {
        src.failed = true;
        err('plenor: cannot decode picture ' + file);
      });
      return src;
    },

    preloadPictures: function () {
      var files = [];
      var walk = function (dir) {
        var names;
        try { names = FS.readdir(dir); } catch (e) { return; }
        names.forEach(function (n) {
          if (n === '.' || n === '..') return;
          var path = dir + '/' + n;
          var st = FS.stat(path);
          if (FS.isDir(st.mode)) walk(path);
          else if (/\.(svg|png)$/i.test(n)) files.push(path);
        });
      };
      walk('/assets');
      return Promise.all(files.map(function (f) { return PLENOR.source(f).promise; }));
    },

    sizeBucket: function (px) {
      if (!(px > 1)) return 4;
      px = Math.min(px, 1 << 20);
      var n = Math.ceil(px);
      var pow = 1;
      while (pow < n) pow *= 2;
      var step = Math.min(Math.max(pow / 16, 4), 256);
      return Math.ceil(n / step) * step;
    },

    newCanvas: function (w, h) {
      var c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      return c;
    },

    rasterise: function (src, bucket) {
      var t0 = performance.now();
      var wide = src.w >= src.h;
      var w = wide ? bucket : Math.max(1, Math.round(bucket * src.w / src.h));
      var h = wide ? Math.max(1, Math.round(bucket * src.h / src.w)) : bucket;
      var c = PLENOR.newCanvas(w, h);
      c.getContext('2d').drawImage(src.img, 0, 0, w, h);
      var bitmap = { canvas: c, w: w, h: h, used: PLENOR.frame, tints: new Map() };
      src.sizes.set(bucket, bitmap);
      src.wanted.delete(bucket);
      PLENOR.rasterSpentMs += performance.now() - t0;
      return bitmap;
    },

    pictureBitmap: function (src, drawnW, drawnH) {
      if (!src.svg) {
        var png = src.sizes.get(0);
        if (!png) {
          png = { canvas: src.img, w: src.w, h: src.h, used: 0, tints: new Map() };
          src.sizes.set(0, png);
        }
        png.used = PLENOR.frame;
        return png;
      }
      var fit = Math.max(drawnW / src.w, drawnH / src.h);
      var bucket = Math.min(PLENOR.sizeBucket(fit * Math.max(src.w, src.h)), 4096);
      var exact = src.sizes.get(bucket);
      if (exact) {
        exact.used = PLENOR.frame;
        return exact;
      }
      // The nearest size at hand: the smallest larger one, else the largest smaller one.
      var fallback = null, fallbackBucket = 0;
      src.sizes.forEach(function (b, k) {
        if (k > bucket && (!fallback || fallbackBucket < bucket || k < fallbackBucket)) {
          fallback = b;
          fallbackBucket = k;
        } else if (k < bucket && (!fallback || (fallbackBucket < bucket && k > fallbackBucket))) {
          fallback = b;
          fallbackBucket = k;
        }
      });
      var make = !fallback;
      if (!make && PLENOR.rasterSpentMs < PLENOR.rasterBudgetMs) {
        // A size that holds for two frames is worth its own bitmap; one far off is needed now.
        var steady = src.wanted.get(bucket) === PLENOR.frame - 1;
        var poor = fallbackBucket * 3 < bucket * 2 || fallbackBucket > bucket * 2;
        make = steady || poor;
      }
      if (make) return PLENOR.rasterise(src, bucket);
      src.wanted.set(bucket, PLENOR.frame);
      fallback.used = PLENOR.frame;
      PLENOR.standIns = true;
      return fallback;
    },

    // A copy of a white-keyed or coloured bitmap multiplied by a colour, as the engine tints.
    tinted: function (bitmap, r, g, b) {
      if (r >= 0.999 && g >= 0.999 && b >= 0.999) return bitmap.canvas;
      var key = (Math.round(r * 255) << 16) | (Math.round(g * 255) << 8) | Math.round(b * 255);
      var t = bitmap.tints.get(key);
      if (!t) {
        var c = PLENOR.newCanvas(bitmap.w, bitmap.h);
        var x = c.getContext('2d');
        x.drawImage(bitmap.canvas, 0, 0, bitmap.w, bitmap.h);
        x.globalCompositeOperation = 'multiply';
        x.fillStyle = 'rgb(' + (key >> 16) + ',' + ((key >> 8) & 255) + ',' + (key & 255) + ')';
        x.fillRect(0, 0, bitmap.w, bitmap.h);
        x.globalCompositeOperation = 'destination-in';
        x.drawImage(bitmap.canvas, 0, 0, bitmap.w, bitmap.h);
        t = { canvas: c, used: PLENOR.frame };
        bitmap.tints.set(key, t);
      }
      t.used = PLENOR.frame;
      return t.canvas;
    },

    // --- texts ------------------------------------------------------------------------------
    texts: null,  // Map: key -> {canvas, w, h, used, tints} or {none: true}
    measure: null,

    textBitmap: function (text, px, bold, align) {
      var multiline = text.indexOf('\n') >= 0;
      var key = text + '\u0000' + px + (bold ? 'b' : 'r') + (multiline ? align : '');
      var t = PLENOR.texts.get(key);
      if (t) {
        t.used = PLENOR.frame;
        return t.none ? null : t;
      }
      if (!PLENOR.measure) PLENOR.measure = PLENOR.newCanvas(1, 1).getContext('2d');
      var m = PLENOR.measure;
      var font = (bold ? 'bold ' : '') + px + 'px PlenorSans, "DejaVu Sans", sans-serif';
      m.font = font;
      var probe = m.measureText('Hg');
      // DejaVu Sans: ascent 0.928 em, descent 0.236 em.
      var ascent = Math.ceil(probe.fontBoundingBoxAscent || px * 0.928);
      var descent = Math.ceil(probe.fontBoundingBoxDescent || px * 0.236);
      var lineHeight = ascent + descent;
      var lines = text.split('\n');
      var widths = lines.map(function (l) { return Math.ceil(m.measureText(l).width); });
      var w = Math.max(1, Math.max.apply(null, widths));
      var h = Math.max(1, lineHeight * lines.length);
      if (w > 8192 || h > 8192) {
        t = { none: true, used: PLENOR.frame };
      } else {
        var c = PLENOR.newCanvas(w, h);
        var x = c.getContext('2d');
        x.font = font;
        x.fillStyle = '#fff';
        x.textBaseline = 'alphabetic';
        lines.forEach(function (l, i) {
          var left = align === 0 ? 0 : align === 2 ? w - widths[i] : Math.floor((w - widths[i]) / 2);
          x.fillText(l, left, ascent + i * lineHeight);
        });
        t = { canvas: c, w: w, h: h, used: PLENOR.frame, tints: new Map() };
      }
      PLENOR.texts.set(key, t);
      return t.none ? null : t;
    },

    // --- drawing ----------------------------------------------------------------------------
    decoder: null,

    draw: function (numbers, count, textPtr, textLength) {
      var main = PLENOR.ctx, ctx = main;
      var f = HEAPF32;
      var i = numbers >> 2, end = i + count;
      var texts = HEAPU8.subarray(textPtr, textPtr + textLength);
      var screen = null, dirty = null, opened = false;
      PLENOR.frame++;
      PLENOR.rasterSpentMs = 0;
      PLENOR.standIns = false;
      var clipScreen = function () {
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.beginPath();
        ctx.rect(screen[0], screen[1], screen[2], screen[3]);
        ctx.clip();
      };
      var colour = function (r, g, b) {
        return 'rgb(' + Math.round(r * 255) + ',' + Math.round(g * 255) + ',' + Math.round(b * 255) + ')';
      };
      // The page's layer: the first items of the frame as last made, copied in place of them.
      var copyLayer = function () {
        if (!PLENOR.layer) return;
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.globalAlpha = 1;
        ctx.drawImage(PLENOR.layer, 0, 0);
      };
      // Two states saved: the frame's (the repainted part) and, above it, the screen's clip,
      // which item clips replace.
      while (i < end) {
        var op = f[i];
        if (op === 1 || op === 7) {  // begin, repaint
          var w = f[i + 1], h = f[i + 2];
          var backdrop = colour(f[i + 3], f[i + 4], f[i + 5]);
          screen = [f[i + 6], f[i + 7], f[i + 8], f[i + 9]];
          dirty = null;
          i += 10;
          if (op === 7) {
            dirty = [];
            var n = f[i++];
            for (var k = 0; k < n; ++k, i += 4) dirty.push([f[i], f[i + 1], f[i + 2], f[i + 3]]);
          }
          if (opened) {
            main.restore();
            main.restore();
          }
          ctx = main;
          main.save();
          main.setTransform(1, 0, 0, 1, 0, 0);
          main.globalAlpha = 1;
          main.fillStyle = backdrop;
          if (dirty) {
            main.beginPath();
            dirty.forEach(function (r) { main.rect(r[0], r[1], r[2], r[3]); });
            main.clip();
            dirty.forEach(function (r) { main.fillRect(r[0], r[1], r[2], r[3]); });
          } else {
            main.fillRect(0, 0, PLENOR.canvas.width, PLENOR.canvas.height);
          }
          PLENOR.backdrop = backdrop;
          main.save();
          clipScreen();
          opened = true;
        } else if (op === 2) {  // clip
          ctx.restore();
          ctx.save();
          ctx.setTransform(1, 0, 0, 1, 0, 0);
          ctx.beginPath();
          ctx.rect(f[i + 1], f[i + 2], f[i + 3], f[i + 4]);
          ctx.clip();
          i += 5;
        } else if (op === 3) {  // back to the screen
          ctx.restore();
          ctx.save();
          if (screen) clipScreen();
          i += 1;
        } else if (op === 8) {  // the layer
          copyLayer();
          i += 1;
        } else if (op === 9) {  // the layer, made anew
          var cw = PLENOR.canvas.width, ch = PLENOR.canvas.height;
          if (!PLENOR.layer || PLENOR.layer.width !== cw || PLENOR.layer.height !== ch)
            PLENOR.layer = PLENOR.newCanvas(cw, ch);
          ctx = PLENOR.layer.getContext('2d', { alpha: false });
          ctx.save();
          ctx.setTransform(1, 0, 0, 1, 0, 0);
          ctx.globalAlpha = 1;
          ctx.fillStyle = PLENOR.backdrop || '#000';
          ctx.fillRect(0, 0, cw, ch);
          ctx.save();
          if (screen) clipScreen();
          i += 1;
        } else if (op === 10) {  // the layer is made
          ctx.restore();
          ctx.restore();
          ctx = main;
          copyLayer();
          i += 1;
        } else if (op === 4) {  // image
          var src = PLENOR.pictures[f[i + 1]];
          if (src && src.ready) {
            var bitmap = PLENOR.pictureBitmap(src, f[i + 16], f[i + 17]);
            PLENOR.blit(ctx, PLENOR.tinted(bitmap, f[i + 12], f[i + 13], f[i + 14]), bitmap.w,
              bitmap.h, f, i + 2, f[i + 8], f[i + 9], f[i + 10], f[i + 11], f[i + 15], false);
          } else if (src && !src.failed) {
            PLENOR.standIns = true;  // drawn once it is decoded
          }
          i += 18;
        } else if (op === 5) {  // solid quad
          ctx.setTransform(f[i + 1], f[i + 2], f[i + 3], f[i + 4], f[i + 5], f[i + 6]);
          ctx.globalAlpha = Math.min(1, Math.max(0, f[i + 14]));
          ctx.fillStyle = colour(f[i + 11], f[i + 12], f[i + 13]);
          ctx.fillRect(f[i + 7], f[i + 8], f[i + 9], f[i + 10]);
          i += 15;
        } else if (op === 6) {  // text
          var off = f[i + 1], len = f[i + 2];
          var str = PLENOR.decoder ? PLENOR.decoder.decode(texts.subarray(off, off + len))
            : UTF8ArrayToString(texts, off, len);
          var px = f[i + 17], fontSize = f[i + 18], flags = f[i + 19], align = f[i + 20];
          var bold = (flags & 1) !== 0, fit = (flags & 2) !== 0;
          var rx = f[i + 9], ry = f[i + 10], rw = f[i + 11], rh = f[i + 12];
          var t = PLENOR.textBitmap(str, px, bold, align);
          // Local units per pixel of the bitmap: the glyphs' em is fontSize units at px pixels.
          var per = fontSize / px;
          // A text that must fit its box is drawn smaller until it does, never larger.
          for (var tries = 0; fit && t && tries < 4; tries++) {
              var kk = Math.min(Math.abs(rw) / (t.w * per), Math.abs(rh) / (t.h * per));
              if (!(kk < 1)) break;
              var smaller = Math.max(1, Math.floor(px * kk * 0.98));
              if (smaller >= px) break;
              px = smaller;
              t = PLENOR.textBitmap(str, px, bold, align);
          }
          if (t) {
              var sizeX = t.w * per, sizeY = t.h * per;
              var lx = rx + (align === 1 ? (rw - sizeX) / 2 : align === 2 ? rw - sizeX : 0);
              var ly = ry + (rh - sizeY) / 2;
              PLENOR.blit(
                  ctx, PLENOR.tinted(t, f[i + 13], f[i + 14], f[i + 15]), t.w, t.h, f, i + 3, lx,
                  ly, sizeX, sizeY, f[i + 16], true);
          }
          i += 21;
        } else {
          err('plenor: unknown drawing command ' + op);
          break;
        }
      }
      if (ctx !== main) {
        ctx.restore();
        ctx.restore();
      }
      if (opened) {
        main.restore();
        main.restore();
      }
      PLENOR.trim();
    },

    // Draws a w x h bitmap over the local rectangle (x, y, sx, sy), local y up, through the
    // transform at f[at..at+5].
    blit: function (ctx, image, w, h, f, at, x, y, sx, sy, alpha, snap) {
      if (!(alpha * 255 >= 0.5)) return;
      var a = f[at], b = f[at + 1], c = f[at + 2], d = f[at + 3], e = f[at + 4], g = f[at + 5];
      var kx = sx / w, ky = sy / h;
      var ta = a * kx, tb = b * kx, tc = -c * ky, td = -d * ky;
      var te = a * x + c * (y + sy) + e, tf = b * x + d * (y + sy) + g;
      if (snap && Math.abs(tb) < 1e-6 && Math.abs(tc) < 1e-6) {
        te = Math.round(te);
        tf = Math.round(tf);
      }
      ctx.setTransform(ta, tb, tc, td, te, tf);
      ctx.globalAlpha = Math.min(1, alpha);
      ctx.drawImage(image, 0, 0, w, h);
    },

    // Oldest first; what this frame drew stays.
    trim: function () {
      var frame = PLENOR.frame;
      if (PLENOR.texts.size > PLENOR.maxTexts) {
        var old = [];
        PLENOR.texts.forEach(function (t, k) { if (t.used < frame) old.push([t.used, k]); });
        old.sort(function (p, q) { return p[0] - q[0]; });
        for (var n = 0; n < old.length && PLENOR.texts.size > PLENOR.maxTexts; ++n)
          PLENOR.texts.delete(old[n][1]);
      }
      var pixels = 0, victims = [];
      var count = function (owner, map, key, bmp) {
        var px = (bmp.canvas.width || bmp.w || 0) * (bmp.canvas.height || bmp.h || 0);
        pixels += px;
        if (bmp.used < frame) victims.push({ used: bmp.used, map: map, key: key, px: px });
        bmp.tints.forEach(function (t, tk) {
          var tp = t.canvas.width * t.canvas.height;
          pixels += tp;
          if (t.used < frame) victims.push({ used: t.used, map: bmp.tints, key: tk, px: tp });
        });
      };
      Object.keys(PLENOR.sources).forEach(function (file) {
        var src = PLENOR.sources[file];
        if (!src.svg) return;
        src.sizes.forEach(function (bmp, k) { count(src, src.sizes, k, bmp); });
        src.wanted.forEach(function (at, k) { if (at + 1 < frame) src.wanted.delete(k); });
      });
      PLENOR.texts.forEach(function (t, k) { if (!t.none) count(null, PLENOR.texts, k, t); });
      if (pixels <= PLENOR.maxPixels) return;
      victims.sort(function (p, q) { return p.used - q.used; });
      for (var v = 0; v < victims.length && pixels > PLENOR.maxPixels; ++v) {
        victims[v].map.delete(victims[v].key);
        pixels -= victims[v].px;
      }
    },

    // --- sound ------------------------------------------------------------------------------
    // Decoded up front on an offline context (no autoplay warning); played on a real one
    // created at the first touch, which is what lets a page make sound.
    audio: null,
    buffers: {},  // file -> AudioBuffer, or a promise of one
    music: null,

    decodeSound: function (file) {
      var have = PLENOR.buffers[file];
      if (have) return have;
      var bytes = PLENOR.readFile(file);
      var Offline = window.OfflineAudioContext || window.webkitOfflineAudioContext;
      if (!bytes || !Offline) return null;
      var decoder = PLENOR.decoderContext || (PLENOR.decoderContext = new Offline(1, 1, 44100));
      var data = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
      var p = new Promise(function (ok, bad) {
        var r = decoder.decodeAudioData(data, ok, bad);
        if (r && r.then) r.then(ok, bad);
      }).then(function (buffer) {
        PLENOR.buffers[file] = buffer;
        return buffer;
      }, function () {
        err('plenor: cannot decode sound ' + file);
        delete PLENOR.buffers[file];
        return null;
      });
      PLENOR.buffers[file] = p;
      return p;
    },

    predecodeSounds: function () {
      var walk = function (dir) {
        var names;
        try { names = FS.readdir(dir); } catch (e) { return; }
        names.forEach(function (n) {
          if (n === '.' || n === '..') return;
          var path = dir + '/' + n;
          if (FS.isDir(FS.stat(path).mode)) walk(path);
          else if (/\.(wav|ogg)$/i.test(n)) PLENOR.decodeSound(path);
        });
      };
      walk('/assets/Audios');
    },

    unlockAudio: function () {
      var Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) return;
      if (!PLENOR.audio) {
        try {
          PLENOR.audio = new Ctx();
        } catch (e) {
          return;
        }
      }
      if (PLENOR.audio.state !== 'running') PLENOR.audio.resume().catch(function () { });
    },

    play: function (file, volume, loop, music) {
      var ctx = PLENOR.audio;
      // Before the first touch no page may make a sound; what would have played is skipped,
      // not saved up for later.
      if (!ctx || ctx.state !== 'running') return;
      var asked = ctx.currentTime;
      var start = function (buffer) {
        if (!buffer || ctx.currentTime - asked > 0.15) return;
        var src = ctx.createBufferSource();
        src.buffer = buffer;
        src.loop = !!loop;
        var gain = ctx.createGain();
        gain.gain.value = Math.max(0, Math.min(1, volume));
        src.connect(gain);
        gain.connect(ctx.destination);
        src.start();
        if (music) {
          PLENOR.stopMusic();
          PLENOR.music = src;
        }
      };
      var b = PLENOR.decodeSound(file);
      if (b && b.then) b.then(start);
      else start(b);
    },

    stopMusic: function () {
      if (PLENOR.music) {
        try { PLENOR.music.stop(); } catch (e) { }
        PLENOR.music = null;
      }
    },

    // --- keeping the screen on --------------------------------------------------------------
    wantWakeLock: false,
    wakeLock: null,

    holdWakeLock: function () {
      if (!PLENOR.wantWakeLock || PLENOR.wakeLock || !navigator.wakeLock) return;
      if (document.visibilityState !== 'visible') return;
      navigator.wakeLock.request('screen').then(function (lock) {
        PLENOR.wakeLock = lock;
        lock.addEventListener('release', function () { PLENOR.wakeLock = null; });
        if (!PLENOR.wantWakeLock) lock.release();
      }, function () { });
    },

    // --- notifications ----------------------------------------------------------------------
    // The permission is asked from the page's "Remind me to come back" button, once
    // (library_plenor_page.js).
    // A reminder the service worker showed already is not shown again (see remindersClaim).
    notify: function (title, text, tag) {
      var allowed = typeof Notification !== 'undefined' && Notification.permission === 'granted';
      PLENOR.remindersClaim(tag).then(function (mine) {
        if (!mine || !allowed) return;
        var options = { body: text, tag: tag, icon: 'icons/icon-192.png' };
        // Phones show notifications only through the service worker.
        if (navigator.serviceWorker && navigator.serviceWorker.controller) {
          return navigator.serviceWorker.ready.then(function (reg) {
            return reg.showNotification(title, options);
          });
        }
        new Notification(title, options);
      }).catch(function (e) { err('plenor: notification: ' + e); });
      return allowed;
    },

    // --- the service worker's copy of the pending reminders -----------------------------------
    // Database plenor-reminders: 'pending' holds what the game has scheduled ({id, title, text,
    // due}), replaced whole at every schedule and cancel; 'shown' the ids the worker has shown
    // (web/sw.js.in), marked in the transaction that takes them out of 'pending'; the page's own
    // delivery reads the mark in one transaction too, so the page and the worker never both show
    // one. Once the database is open (at the cancel of the game's start), each step's transaction
    // starts at once, within the page's event, as a closing tab's last schedule needs;
    // transactions run in the order they were started.
    remindersDb: null,  // the connection; false when there is none
    remindersWaiting: null,  // steps that came while it opens
    REMINDERS_SYNC: 'plenor-reminders',

    remindersOpen: function () {
      PLENOR.remindersWaiting = [];
      var opened = function (db) {
        PLENOR.remindersDb = db;
        var waiting = PLENOR.remindersWaiting;
        PLENOR.remindersWaiting = null;
        waiting.forEach(function (run) { run(db); });
      };
      try {
        var open = indexedDB.open('plenor-reminders', 1);
        open.onupgradeneeded = function () {
          open.result.createObjectStore('pending', { keyPath: 'id' });
          open.result.createObjectStore('shown', { keyPath: 'id' });
        };
        open.onsuccess = function () { opened(open.result); };
        open.onerror = function () { opened(false); };
      } catch (e) {
        opened(false);
      }
    },

    // Runs step(pending, shown) in a transaction; resolves with the `value` of what it returns.
    reminders: function (step) {
      return new Promise(function (done, fail) {
        var run = function (db) {
          if (!db) return fail(new Error('no IndexedDB'));
          var tx;
          try {
            tx = db.transaction(['pending', 'shown'], 'readwrite');
          } catch (e) {
            return fail(e);
          }
          var result = step(tx.objectStore('pending'), tx.objectStore('shown'));
          tx.oncomplete = function () { done(result.value); };
          tx.onabort = function () { fail(tx.error); };
        };
        if (PLENOR.remindersDb !== null) return run(PLENOR.remindersDb);
        if (PLENOR.remindersWaiting === null) PLENOR.remindersOpen();
        if (PLENOR.remindersWaiting !== null) PLENOR.remindersWaiting.push(run);
        else run(PLENOR.remindersDb);
      });
    },

    // Replaces the copy by blind writes alone, once per event with its last list (a departure
    // cancels and schedules three): a closing tab's one transaction needs no answer to finish.
    // The ids the worker has shown stay until the copy empties (every start and every departure
    // cancels first): it skips them, as the page does.
    remindersNext: null,

    remindersKeep: function (list) {
      var first = PLENOR.remindersNext === null;
      PLENOR.remindersNext = list;
      if (!first) return;
      Promise.resolve().then(function () {
        var last = PLENOR.remindersNext;
        PLENOR.remindersNext = null;
        return PLENOR.reminders(function (pending, shown) {
          pending.clear();
          if (!last.length) shown.clear();
          last.forEach(function (r) { pending.put(r); });
          return {};
        }).then(function () {
          return PLENOR.remindersSync(last.length > 0);
        }, function (e) { err('plenor: reminders not kept for the service worker: ' + e); });
      });
    },

    // True when the page is to show reminder `tag`: the worker has not. Without IndexedDB the
    // worker has no copy, and the page shows everything.
    remindersClaim: function (tag) {
      return PLENOR.reminders(function (pending, shown) {
        var result = { value: true };
        var seen = shown.getKey(tag);
        seen.onsuccess = function () { result.value = seen.result === undefined; };
        pending.delete(tag);
        return result;
      }).catch(function () { return true; });
    },

    // The player has just allowed notifications: reminders that wait may now get their sync.
    remindersAllowed: function () {
      return PLENOR.reminders(function (pending) {
        var result = { value: false };
        var count = pending.count();
        count.onsuccess = function () { result.value = count.result > 0; };
        return result;
      }).then(PLENOR.remindersSync, function () { });
    },

    // While reminders wait, a periodic sync wakes the worker to show the due ones, where the
    // browser grants it (an installed app, mostly) and the player allowed notifications.
    remindersSync: function (wanted) {
      if (!navigator.serviceWorker || !navigator.permissions) return Promise.resolve();
      if (wanted && (typeof Notification === 'undefined' || Notification.permission !== 'granted'))
        return Promise.resolve();
      return navigator.serviceWorker.getRegistration().then(function (reg) {
        if (!reg || !('periodicSync' in reg)) return;
        if (!wanted) return reg.periodicSync.unregister(PLENOR.REMINDERS_SYNC);
        return navigator.permissions.query({ name: 'periodic-background-sync' }).then(function (s) {
          if (s.state !== 'granted') return;
          return reg.periodicSync.register(PLENOR.REMINDERS_SYNC, { minInterval: 12 * 3600 * 1000 });
        });
      }).catch(function () { });
    },

    // --- the end ----------------------------------------------------------------------------
    end: function () {
      PLENOR.ended = true;
      PLENOR.stopMusic();
      // A window the player opened cannot be closed by the page; one it installed can.
      try { window.close(); } catch (e) { }
      var done = document.getElementById('plenor-ended');
      if (done) done.hidden = false;
    },
  },

  plenor_js_start__deps: ['$PLENOR'],
  plenor_js_start: function () {
    PLENOR.start();
  },

  plenor_js_started: function () {
    PLENOR.started = true;
    PLENOR_PAGE.startLoop();
    // A size change while the game was being built.
    Module['_plenor_resize'](PLENOR.canvas.width, PLENOR.canvas.height);
  },

  plenor_js_canvas_size: function (w, h) {
    PLENOR.sizeCanvas();
    HEAP32[w >> 2] = PLENOR.canvas.width;
    HEAP32[h >> 2] = PLENOR.canvas.height;
  },

  plenor_js_load_picture: function (id, file) {
    PLENOR.pictures[id] = PLENOR.source(UTF8ToString(file));
  },

  // 1 when a picture was drawn from a near size of it, which the next frames make exact.
  plenor_js_draw: function (numbers, count, texts, textLength) {
    PLENOR_PAGE.counters.draws++;
    PLENOR.draw(numbers, count, texts, textLength);
    if (!PLENOR.drewFirstFrame) {
      PLENOR.drewFirstFrame = true;
      if (performance.mark) performance.mark('plenor-first-frame');
      var loading = document.getElementById('plenor-loading');
      if (loading) loading.hidden = true;
      if (Module['plenorFirstFrame']) Module['plenorFirstFrame']();
    }
    return PLENOR.standIns ? 1 : 0;
  },

  plenor_js_ended: function () {
    PLENOR.end();
  },

  plenor_js_play: function (file, volume, loop, music) {
    PLENOR.play(UTF8ToString(file), volume, loop, music);
  },

  plenor_js_stop_music: function () {
    PLENOR.stopMusic();
  },

  plenor_js_open_url: function (url) {
    var u = UTF8ToString(url);
    // Only web pages: a javascript: address would run in the game's own page.
    if (!/^https?:\/\//i.test(u)) {
      err('plenor: not opening ' + u);
      return;
    }
    window.open(u, '_blank', 'noopener,noreferrer');
  },

  plenor_js_wake_lock: function (on) {
    PLENOR.wantWakeLock = !!on;
    if (on) PLENOR.holdWakeLock();
    else if (PLENOR.wakeLock) PLENOR.wakeLock.release().catch(function () { });
  },

  // --- storage -----------------------------------------------------------------------------
  // 0: the page may not touch localStorage at all (switched off). Only reading is tried: a full
  // quota refuses writes, and what is stored must still be read.
  plenor_js_storage_usable: function () {
    try {
      localStorage.getItem('plenor.probe');
      return typeof localStorage.length === 'number' ? 1 : 0;
    } catch (e) {
      return 0;
    }
  },

  plenor_js_storage_get: function (key, length) {
    var v;
    try {
      v = localStorage.getItem(UTF8ToString(key));
    } catch (e) {
      v = null;
    }
    if (v === null) return 0;
    HEAP32[length >> 2] = lengthBytesUTF8(v);
    return allocateUTF8(v);
  },

  plenor_js_storage_set: function (key, value, length) {
    try {
      localStorage.setItem(UTF8ToString(key), UTF8ToString(value, length));
      return 1;
    } catch (e) {
      return 0;
    }
  },

  plenor_js_storage_remove: function (key) {
    try {
      localStorage.removeItem(UTF8ToString(key));
    } catch (e) { }
  },

  // This game's keys, one a line: they all start with "plenor." and hold no line break.
  plenor_js_storage_keys: function () {
    var keys = [];
    try {
      for (var i = 0; i < localStorage.length; ++i) {
        var k = localStorage.key(i);
        if (k !== null && k.lastIndexOf('plenor.', 0) === 0 && k.indexOf('\n') < 0) keys.push(k);
      }
    } catch (e) { }
    return allocateUTF8(keys.join('\n'));
  },

  // --- fetch -------------------------------------------------------------------------------
  plenor_js_http_send: function (id, method, url, headers, body, bodyLength, timeoutMs, maxBytes,
    followRedirects) {
    var m = UTF8ToString(method), u = UTF8ToString(url);
    var pairs = UTF8ToString(headers).split('\n');
    var h = {};
    for (var n = 0; n + 1 < pairs.length; n += 2) h[pairs[n]] = pairs[n + 1];
    var payload = bodyLength > 0 && m !== 'GET' && m !== 'HEAD'
      ? HEAPU8.slice(body, body + bodyLength) : undefined;
    var abort = typeof AbortController !== 'undefined' ? new AbortController() : null;
    var timedOut = false;
    var timer = setTimeout(function () {
      timedOut = true;
      if (abort) abort.abort();
    }, Math.max(1, timeoutMs));
    var finish = function (completed, status, bytes, error, response) {
      clearTimeout(timer);
      var ptr = 0, len = 0;
      if (bytes && bytes.length) {
        len = bytes.length;
        ptr = _malloc(len);
        HEAPU8.set(bytes, ptr);
      }
      var e = allocateUTF8(error || '');
      // Another origin's response shows only the headers it exposes (Retry-After among them or not).
      var lines = '';
      if (response && response.headers) {
        response.headers.forEach(function (value, name) {
          if (!/[\r\n]/.test(name + value)) lines += name + '\n' + value + '\n';
        });
      }
      var hs = allocateUTF8(lines);
      Module['_plenor_http_done'](id, completed ? 1 : 0, status, ptr, len, e, hs);
      if (ptr) _free(ptr);
      _free(e);
      _free(hs);
    };
    var failed = function (x) {
      finish(false, 0, null, timedOut ? 'timed out after ' + timeoutMs / 1000 + ' s'
        : 'fetch failed: ' + (x && x.message ? x.message : x));
    };
    fetch(u, {
      method: m,
      headers: h,
      body: payload,
      signal: abort ? abort.signal : undefined,
      // The browser follows at most 20 itself; none means a redirect is a failure. A body is
      // never followed: the browser would repeat a 301, 302 or 303 as a GET without it, and
      // shows the page no redirect's status, so every redirect of an upload fails.
      redirect: m !== 'GET' && m !== 'HEAD' ? 'manual' : followRedirects ? 'follow' : 'error',
      credentials: 'omit',
      cache: 'no-store',
    }).then(function (response) {
      if (response.type === 'opaqueredirect') {
        return finish(false, 0, null, 'redirected, and the browser does not let the page follow ' +
          'with the body');
      }
      var chunks = [], total = 0;
      var tooLong = function () {
        if (abort) abort.abort();
        finish(false, response.status, null, 'the response body is larger than ' + maxBytes + ' bytes');
      };
      var whole = function () {
        var out = new Uint8Array(total), at = 0;
        chunks.forEach(function (c) { out.set(c, at); at += c.length; });
        finish(true, response.status, out, '', response);
      };
      if (!response.body || !response.body.getReader) {
        return response.arrayBuffer().then(function (buf) {
          if (buf.byteLength > maxBytes) return tooLong();
          chunks.push(new Uint8Array(buf));
          total = buf.byteLength;
          whole();
        });
      }
      var reader = response.body.getReader();
      var pump = function () {
        return reader.read().then(function (r) {
          if (r.done) return whole();
          total += r.value.length;
          if (total > maxBytes) return tooLong();
          chunks.push(r.value);
          return pump();
        });
      };
      return pump();
    }).catch(failed);
  },

  // --- notifications -----------------------------------------------------------------------
  plenor_js_notify: function (title, text, tag) {
    return PLENOR.notify(UTF8ToString(title), UTF8ToString(text), UTF8ToString(tag)) ? 1 : 0;
  },

  plenor_js_withdraw_notifications: function () {
    if (!navigator.serviceWorker) return;
    navigator.serviceWorker.getRegistration().then(function (reg) {
      if (!reg || !reg.getNotifications) return;
      return reg.getNotifications().then(function (list) {
        list.forEach(function (n) { if (/^plenor-/.test(n.tag)) n.close(); });
      });
    }).catch(function () { });
  },

  plenor_js_want_notifications: function () {
    try { localStorage.setItem('plenor.notify.wanted', '1'); } catch (e) { }
  },

  plenor_js_keep_reminders: function (reminders) {
    var list;
    try {
      list = JSON.parse(UTF8ToString(reminders));
    } catch (e) {
      return;
    }
    PLENOR.remindersKeep(list);
  },
};

autoAddDeps(LibraryPlenor, '$PLENOR');
mergeInto(LibraryManager.library, LibraryPlenor);
