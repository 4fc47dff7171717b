// The page around the game's canvas: the frame loop that sleeps while nothing is due, one tab at
// a time, the services' files in IndexedDB, persistent storage, what a screen reader hears,
// reduced motion, the reminders' permission and updates of the page's files. library_plenor.js
// draws, plays and stores the saved game; this one decides when and whether the game runs.

var LibraryPlenorPage = {
  $PLENOR_PAGE: {
    // --- the frame loop ---------------------------------------------------------------------
    // Animation frames only while the game has work; a timer for the game's next routine, input
    // and posted work wake it. The counters are the page's own, for tests and benchmarks.
    counters: null,
    raf: 0,
    timer: 0,
    parked: false,
    running: false,

    init: function () {
      PLENOR_PAGE.counters = {
        frames: 0, raf: 0, wakes: 0, drawn: 0, draws: 0, drawMs: 0, maxDrawMs: 0, parked: false,
      };
      PLENOR_PAGE.files = new Map();
      PLENOR_PAGE.pending = new Map();
      Module['plenorCounters'] = function () {
        var c = PLENOR_PAGE.counters;
        c.parked = PLENOR_PAGE.parked;
        return Object.assign({}, c);
      };
    },

    startLoop: function () {
      PLENOR_PAGE.running = true;
      PLENOR_PAGE.nextFrame();
    },

    nextFrame: function () {
      clearTimeout(PLENOR_PAGE.timer);
      PLENOR_PAGE.timer = 0;
      PLENOR_PAGE.parked = false;
      if (PLENOR_PAGE.raf) return;
      PLENOR_PAGE.raf = requestAnimationFrame(function () {
        PLENOR_PAGE.raf = 0;
        PLENOR_PAGE.tick(true);
      });
    },

    tick: function (fromAnimationFrame) {
      if (!PLENOR_PAGE.running) return;
      var c = PLENOR_PAGE.counters;
      var draws = c.draws;
      var t0 = performance.now();
      var sleep = Module['_plenor_frame'](t0);
      var ms = performance.now() - t0;
      c.frames++;
      if (fromAnimationFrame) c.raf++;
      else c.wakes++;
      if (c.draws !== draws) {
        c.drawn++;
        c.drawMs += ms;
        if (ms > c.maxDrawMs) c.maxDrawMs = ms;
        PLENOR_PAGE.listen();
      }
      if (sleep < 0) {
        PLENOR_PAGE.running = false;
        return;
      }
      if (sleep === 0) {
        PLENOR_PAGE.nextFrame();
        return;
      }
      PLENOR_PAGE.parked = true;
      clearTimeout(PLENOR_PAGE.timer);
      // A hidden page runs no frames; showing it again wakes the loop.
      if (document.visibilityState !== 'hidden' && sleep < 1e6) {
        PLENOR_PAGE.timer = setTimeout(function () {
          PLENOR_PAGE.timer = 0;
          if (document.visibilityState !== 'hidden') PLENOR_PAGE.tick(false);
        }, Math.max(1, sleep * 1000));
      }
    },

    wake: function () {
      if (PLENOR_PAGE.running && PLENOR_PAGE.parked) PLENOR_PAGE.nextFrame();
    },

    // --- one tab at a time ------------------------------------------------------------------
    // The tab that holds the lock plays; another asks it to save and stop, then takes the lock.
    lockName: 'plenor-game',
    releaseLock: null,
    channel: null,

    lock: function () {
      if (!navigator.locks || !navigator.locks.request) return Promise.resolve();
      if (typeof BroadcastChannel !== 'undefined') {
        PLENOR_PAGE.channel = new BroadcastChannel('plenor-tabs');
        PLENOR_PAGE.channel.onmessage = function (e) {
          if (e.data && e.data.type === 'take' && PLENOR_PAGE.releaseLock) PLENOR_PAGE.yieldToOther();
        };
      }
      return new Promise(function (mayPlay) {
        var hold = function () {
          return new Promise(function (release) {
            PLENOR_PAGE.releaseLock = release;
            mayPlay();
          });
        };
        var take = function () {
          PLENOR_PAGE.showOtherTab(false);
          if (PLENOR_PAGE.channel) PLENOR_PAGE.channel.postMessage({ type: 'take' });
          var got = false;
          navigator.locks.request(PLENOR_PAGE.lockName, function () {
            got = true;
            return hold();
          });
          // A tab that does not answer (frozen, or of an older page) loses the lock anyway.
          setTimeout(function () {
            if (!got) navigator.locks.request(PLENOR_PAGE.lockName, { steal: true }, hold);
          }, 3000);
        };
        navigator.locks.request(PLENOR_PAGE.lockName, { ifAvailable: true }, function (lock) {
          if (lock) return hold();
          var asked = false;
          try { asked = sessionStorage.getItem('plenor.take') === '1'; } catch (e) { }
          try { sessionStorage.removeItem('plenor.take'); } catch (e) { }
          if (asked) take();
          else PLENOR_PAGE.showOtherTab(true, take);
          return undefined;
        });
      });
    },

    // Another tab wants the game: this one saves, stops for good, and says where the game is.
    yieldToOther: function () {
      var release = PLENOR_PAGE.releaseLock;
      PLENOR_PAGE.releaseLock = null;
      PLENOR_PAGE.running = false;
      if (PLENOR.started && !PLENOR.ended) Module['_plenor_stop']();
      PLENOR.ended = true;
      PLENOR.stopMusic();
      PLENOR_PAGE.flush(function () { if (release) release(); });
      // This page's game cannot start again: taking it back is a fresh start of the page.
      PLENOR_PAGE.showOtherTab(true, function () {
        try { sessionStorage.setItem('plenor.take', '1'); } catch (e) { }
        location.reload();
      });
    },

    showOtherTab: function (show, onTake) {
      var box = document.getElementById('plenor-other-tab');
      if (!box) return;
      box.hidden = !show;
      var loading = document.getElementById('plenor-loading');
      if (show && loading) loading.hidden = true;
      var button = document.getElementById('plenor-take');
      if (button && onTake) button.onclick = onTake;
    },

    // --- the services' files, in IndexedDB ---------------------------------------------------
    // Read whole before the game starts; the game reads and writes this copy, and every change
    // reaches IndexedDB in a transaction started before the page's event is over. They stay out
    // of localStorage, whose small quota is the saved game's.
    files: null,
    pending: null,
    db: null,
    flushing: false,

    loadFiles: function () {
      return new Promise(function (done) {
        var open;
        try {
          open = indexedDB.open('plenor', 1);
        } catch (e) {
          err('plenor: no IndexedDB, the services\' files last only this visit: ' + e);
          return done();
        }
        open.onupgradeneeded = function () { open.result.createObjectStore('files'); };
        open.onerror = function () {
          err('plenor: no IndexedDB, the services\' files last only this visit: ' + open.error);
          done();
        };
        open.onsuccess = function () {
          var db = PLENOR_PAGE.db = open.result;
          var tx = db.transaction('files', 'readonly');
          var cursor = tx.objectStore('files').openCursor();
          cursor.onsuccess = function () {
            var c = cursor.result;
            if (!c) return;
            PLENOR_PAGE.files.set(String(c.key), String(c.value));
            c.continue();
          };
          tx.oncomplete = function () {
            PLENOR_PAGE.moveOldFiles();
            done();
          };
          tx.onerror = function () { done(); };
        };
      });
    },

    // An earlier page kept the files in localStorage: they move here once.
    moveOldFiles: function () {
      var old = [];
      try {
        for (var i = 0; i < localStorage.length; ++i) {
          var k = localStorage.key(i);
          if (k !== null && k.lastIndexOf('plenor.file.', 0) === 0) old.push(k);
        }
      } catch (e) {
        return;
      }
      if (!old.length) return;
      old.forEach(function (k) {
        if (!PLENOR_PAGE.files.has(k)) PLENOR_PAGE.put(k, localStorage.getItem(k));
      });
      PLENOR_PAGE.flush(function (ok) {
        if (ok) old.forEach(function (k) { localStorage.removeItem(k); });
      });
    },

    put: function (key, value) {
      if (value === null) PLENOR_PAGE.files.delete(key);
      else PLENOR_PAGE.files.set(key, value);
      PLENOR_PAGE.pending.set(key, value);
      if (!PLENOR_PAGE.flushing) {
        PLENOR_PAGE.flushing = true;
        Promise.resolve().then(function () { PLENOR_PAGE.flush(); });
      }
    },

    flush: function (then) {
      PLENOR_PAGE.flushing = false;
      var batch = PLENOR_PAGE.pending;
      if (!PLENOR_PAGE.db || !batch.size) {
        if (then) then(!!PLENOR_PAGE.db);
        return;
      }
      PLENOR_PAGE.pending = new Map();
      var tx;
      try {
        tx = PLENOR_PAGE.db.transaction('files', 'readwrite');
      } catch (e) {
        err('plenor: files not stored: ' + e);
        if (then) then(false);
        return;
      }
      var store = tx.objectStore('files');
      batch.forEach(function (v, k) {
        if (v === null) store.delete(k);
        else store.put(v, k);
      });
      tx.oncomplete = function () { if (then) then(true); };
      tx.onabort = function () {
        err('plenor: files not stored: ' + tx.error);
        if (then) then(false);
      };
    },

    // --- persistent storage -----------------------------------------------------------------
    // Without it the browser may clear the saved game under storage pressure.
    askPersistence: function () {
      var s = navigator.storage;
      if (!s || !s.persist || !s.persisted) return;
      s.persisted().then(function (yes) { return yes || s.persist(); }).catch(function () { });
    },

    // --- what a screen reader hears, and the reminders' button --------------------------------
    heard: { score: null, over: false, stage: null },

    // Called after drawn frames, at most twice a second: the score and the end of a game go to
    // the live region; at the game-over dialog and in the menu the reminders' button shows.
    listen: function () {
      var now = performance.now();
      if (now - (PLENOR_PAGE.listenedAt || 0) < 500) return;
      PLENOR_PAGE.listenedAt = now;
      var a;
      try {
        a = JSON.parse(Module['ccall']('plenor_query', 'string', ['string', 'string'], ['announce', '']));
      } catch (e) {
        return;
      }
      if (!a) return;
      var h = PLENOR_PAGE.heard;
      var say = null;
      if (a.over && !h.over) say = 'Game over. Score ' + a.score + ', best ' + a.best + '.';
      else if (a.score !== null && h.score !== null && a.score !== h.score && !a.over)
        say = 'Score ' + a.score + '.';
      h.score = a.score;
      h.over = a.over;
      h.stage = a.stage;
      if (say) {
        var live = document.getElementById('plenor-live');
        if (live) live.textContent = say;
      }
      PLENOR_PAGE.showReminderButton(a.over || a.stage === 'MAIN');
      if (a.stage === 'MAIN' && !a.over && Module['plenorAtMenu']) Module['plenorAtMenu']();
    },

    // Asked once, when the player presses the button; a refusal is never asked again.
    showReminderButton: function (here) {
      var b = document.getElementById('plenor-remind');
      if (!b) return;
      var may = here && typeof Notification !== 'undefined' && Notification.permission === 'default';
      if (may) {
        try {
          may = localStorage.getItem('plenor.notify.wanted') !== null &&
            localStorage.getItem('plenor.notify.asked') === null;
        } catch (e) {
          may = false;
        }
      }
      b.hidden = !may;
      if (!b.onclick) {
        b.onclick = function () {
          try { localStorage.setItem('plenor.notify.asked', '1'); } catch (e) { }
          b.hidden = true;
          try {
            var r = Notification.requestPermission();
            if (r && r.then) {
              r.then(function (answer) {
                if (answer === 'granted') PLENOR.remindersAllowed();
              }, function () { });
            }
          } catch (e) { }
        };
      }
    },

    // --- the player's data, deleted from the main menu -----------------------------------------
    // The game stops for good and writes nothing more; then everything the page keeps goes (its
    // keys in localStorage and sessionStorage, both IndexedDB databases, the worker's caches, its
    // registration with the periodic sync, the reminders on show) and the page loads again, as on
    // a first visit.
    deleteData: function () {
      PLENOR_PAGE.running = false;
      PLENOR.started = false;
      PLENOR.ended = true;
      PLENOR.stopMusic();
      clearInterval(PLENOR.backgroundTimer);
      var loading = document.getElementById('plenor-loading');
      if (loading) {
        loading.hidden = false;
        loading.firstElementChild.textContent = 'Deleting your data…';
      }
      ['localStorage', 'sessionStorage'].forEach(function (name) {
        try {
          var area = window[name], ours = [];
          for (var i = 0; i < area.length; ++i) {
            var k = area.key(i);
            if (k !== null && k.lastIndexOf('plenor.', 0) === 0) ours.push(k);
          }
          ours.forEach(function (k) { area.removeItem(k); });
        } catch (e) { }
      });
      PLENOR_PAGE.files = new Map();
      PLENOR_PAGE.pending = new Map();
      if (PLENOR_PAGE.db) PLENOR_PAGE.db.close();
      PLENOR_PAGE.db = null;
      if (PLENOR.remindersDb) PLENOR.remindersDb.close();
      PLENOR.remindersDb = false;
      // A database another holder keeps open (the worker, for a moment) goes once it closes; the
      // page does not wait for that for ever.
      var drop = function (name) {
        return new Promise(function (done) {
          setTimeout(done, 5000);
          try {
            var r = indexedDB.deleteDatabase(name);
            r.onsuccess = r.onerror = function () { done(); };
          } catch (e) {
            done();
          }
        });
      };
      var quietly = function (work) {
        try {
          return Promise.resolve(work()).catch(function () { });
        } catch (e) {
          return Promise.resolve();
        }
      };
      Promise.all([
        drop('plenor'),
        drop('plenor-reminders'),
        quietly(function () {
          return caches.keys().then(function (keys) {
            return Promise.all(keys.filter(function (k) { return k.lastIndexOf('plenor-', 0) === 0; })
              .map(function (k) { return caches.delete(k); }));
          });
        }),
        quietly(function () {
          return navigator.serviceWorker.getRegistrations().then(function (all) {
            return Promise.all(all.map(function (reg) {
              return quietly(function () {
                return reg.getNotifications ? reg.getNotifications().then(function (list) {
                  list.forEach(function (n) { n.close(); });
                }) : null;
              }).then(function () {
                return quietly(function () {
                  return reg.periodicSync ? reg.periodicSync.unregister(PLENOR.REMINDERS_SYNC) : null;
                });
              }).then(function () { return reg.unregister(); });
            }));
          });
        }),
      ]).then(function () { location.reload(); });
    },

    // --- start ------------------------------------------------------------------------------
    // What must be settled before the game reads its storage: this tab holds the game, and the
    // services' files are read.
    ready: function () {
      PLENOR_PAGE.askPersistence();
      var motion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;
      if (motion && motion.addEventListener) {
        motion.addEventListener('change', function () {
          if (PLENOR.started) Module['_plenor_reduced_motion'](motion.matches ? 1 : 0);
        });
      }
      // Some phones tell the new size a moment after the turn.
      window.addEventListener('orientationchange', function () {
        setTimeout(function () { PLENOR.sizeCanvas(); }, 200);
      });
      PLENOR.canvas.addEventListener('contextrestored', function () {
        if (PLENOR.started) Module['_plenor_invalidate']();
        PLENOR_PAGE.wake();
      });
      return PLENOR_PAGE.lock().then(PLENOR_PAGE.loadFiles);
    },
  },

  plenor_js_wake: function () {
    PLENOR_PAGE.wake();
  },

  // Asked during a frame (the dialog's button): the deletion starts once the frame is over.
  plenor_js_delete_data: function () {
    // No frame and no page event reaches the game from now on.
    PLENOR_PAGE.running = false;
    PLENOR.started = false;
    setTimeout(function () { PLENOR_PAGE.deleteData(); }, 0);
  },

  plenor_js_stopped: function () {
    PLENOR_PAGE.running = false;
  },

  plenor_js_reduced_motion: function () {
    return window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches ? 1 : 0;
  },

  plenor_js_files_get: function (key, length) {
    var v = PLENOR_PAGE.files.get(UTF8ToString(key));
    if (v === undefined) return 0;
    HEAP32[length >> 2] = lengthBytesUTF8(v);
    return allocateUTF8(v);
  },

  plenor_js_files_set: function (key, value, length) {
    PLENOR_PAGE.put(UTF8ToString(key), UTF8ToString(value, length));
    return 1;
  },

  plenor_js_files_remove: function (key) {
    var k = UTF8ToString(key);
    if (PLENOR_PAGE.files.has(k)) PLENOR_PAGE.put(k, null);
  },

  plenor_js_files_keys: function () {
    var keys = [];
    PLENOR_PAGE.files.forEach(function (v, k) { if (k.indexOf('\n') < 0) keys.push(k); });
    return allocateUTF8(keys.join('\n'));
  },
};

autoAddDeps(LibraryPlenorPage, '$PLENOR_PAGE');
mergeInto(LibraryManager.library, LibraryPlenorPage);
