// The browser side of the web platform: the canvas, sound through WebAudio, the slot files in
// IndexedDB, the screen wake lock, quitting, and the small record the browser test reads.
// Linked with --js-library; the C++ side (platform/web/web_*.cpp) owns every decision.

mergeInto(LibraryManager.library, {
  $WOB__postset: 'WOB.init();',
  $WOB: {
    canvas: null,
    ctx: null,
    layer: null,          // the carried piece's canvas, over the game's
    layerCtx: null,
    textures: null,       // image id -> canvas holding its pixels (straight alpha)
    audio: null,          // the AudioContext, made at start (suspended until a touch or click)
    audioAsked: false,    // a touch, click or key asked the context to run
    buffers: null,        // sound asset -> AudioBuffer
    playing: null,        // channel id -> AudioBufferSourceNode
    output: null,         // where every sound goes: the limiter before the speakers
    nextChannel: 1,       // never reused: a stale handle cannot name a newer playback
    restTimer: 0,         // suspends the silent output (restSoon)
    resting: false,       // suspended by the game while silent or hidden: its sound is on all the same
    wake: null,
    wantAwake: false,
    adShowing: false,     // an interstitial covers the game (platform/web/wob_ads.js): no sound
    pendingSounds: null,  // sound asset -> path, for sounds whose pack has not come yet
    changed: [],          // slot files another tab of the game wrote, not yet told to the game

    init: function() {
      WOB.textures = new Map();
      WOB.buffers = new Map();
      WOB.playing = new Map();
      WOB.pendingSounds = new Map();
      // What the browser test (and a curious developer) can read: sounds started, screens entered,
      // writes not yet in IndexedDB, when the first frame was drawn, the wake lock, and the screen
      // waiting for its pictures.
      var t = Module.wobTest = Module.wobTest || {};
      var fresh = {sounds: [], screens: [], screen: '', pendingWrites: 0, firstFrameMs: null, quit: false,
                   awake: false, waitingFor: '', waits: [], slotsFromOtherTabs: 0, audioResumeMs: []};
      for (var k in fresh) if (!(k in t)) t[k] = fresh[k];
      Module.wobFiles = Module.wobFiles || new Map();
      Module.wobAudioState = function() { return WOB.audio ? WOB.audio.state : 'none'; };
      Module.wobAudioTime = function() { return WOB.audio ? WOB.audio.currentTime : 0; };
      // A pack that comes brings sounds the game asked for before it was here.
      var before = Module.wobOnPack;
      Module.wobOnPack = function(name) {
        if (before) before(name);
        WOB.pendingSounds.forEach(function(path, sound) {
          if (WOB.decodeSound(sound, path)) WOB.pendingSounds.delete(sound);
        });
      };
      WOB.listenToOtherTabs();
    },

    // The sounds a win starts together (the last placement's and the jingle) sum past full scale
    // (+2.9 dBFS): a limiting compressor on the output holds the sum under -1 dBFS (-1.9 in
    // Chromium; its attack lets a peak through about 1 dB over its threshold, hence -3) and leaves a
    // sound alone at its own loudness (within 0.3 dB). The compressor adds its make-up gain (0.6 of
    // what its curve takes from full scale, in dB); the trim after it takes that away again.
    limiter: function(a) {
      var threshold = -3, ratio = 20;
      var c = a.createDynamicsCompressor();
      c.threshold.value = threshold;
      c.knee.value = 0;
      c.ratio.value = ratio;
      c.attack.value = 0;
      c.release.value = 0.1;
      var trim = a.createGain();
      trim.gain.value = Math.pow(10, 0.6 * threshold * (1 - 1 / ratio) / 20);
      c.connect(trim);
      trim.connect(a.destination);
      // For the browser test: the highest sample the speakers are sent from now on.
      Module.wobMeasureOutput = function() {
        var meter = a.createAnalyser(), block = new Float32Array(meter.fftSize = 32768);
        trim.connect(meter);
        Module.wobTest.outputPeak = 0;
        setInterval(function() {
          meter.getFloatTimeDomainData(block);
          for (var i = 0; i < block.length; ++i)
            Module.wobTest.outputPeak = Math.max(Module.wobTest.outputPeak, Math.abs(block[i]));
        }, 200);
      };
      return c;
    },

    // Decodes the sound at `path` (in /content) for the asset `name`; false while the file is not
    // there. The packs hold the sounds as MP3 beside the WAV's name (sounds/NAME.mp3).
    decodeSound: function(name, path) {
      var bytes;
      try {
        bytes = FS.readFile(path.replace(/\.wav$/, '.mp3'));
      } catch (e) {
        try {
          bytes = FS.readFile(path);
        } catch (e2) {
          return false;
        }
      }
      var copy = bytes.slice().buffer;
      var done = function(buf) { WOB.buffers.set(name, buf); };
      var fail = function() { console.warn('cannot decode sound ' + name); };
      var p = WOB.audio.decodeAudioData(copy, done, fail);
      if (p && p.catch) p.catch(fail);
      return true;
    },

    // Another tab of the game that completes a jigsaw tells every other one, which takes the slot
    // file and has the game load it again (its picker shows the star the next time it is shown). A
    // tab that was hidden, and may have slept through a message, reads the store again when shown.
    listenToOtherTabs: function() {
      var take = function(name, bytes) {
        var old = Module.wobFiles.get(name);
        if (old && old.length === bytes.length && old.every(function(b, i) { return b === bytes[i]; })) return;
        Module.wobFiles.set(name, bytes);
        WOB.changed.push(name);
        Module.wobTest.slotsFromOtherTabs++;
      };
      var tell = function() {
        if (WOB.changed.length && Module._wob_files_changed) Module._wob_files_changed();
      };
      if (typeof BroadcastChannel !== 'undefined') {
        WOB.tabs = new BroadcastChannel('wobble-puzzles-files');
        WOB.tabs.onmessage = function(e) {
          var m = e.data;
          if (!m || typeof m.name !== 'string' || !(m.bytes instanceof Uint8Array)) return;
          take(m.name, m.bytes);
          tell();
        };
      }
      document.addEventListener('visibilitychange', function() {
        var db = Module.wobDb;
        if (document.visibilityState !== 'visible' || !db) return;
        try {
          var tx = db.transaction('files', 'readonly');
          var cur = tx.objectStore('files').openCursor();
          cur.onsuccess = function() {
            var c = cur.result;
            if (!c) return;
            // A write of this tab still on its way is newer than what the store holds.
            if (typeof c.key === 'string' && c.value instanceof Uint8Array &&
                !(Module.wobUnsaved && Module.wobUnsaved.has(c.key))) take(c.key, c.value);
            c.continue();
          };
          tx.oncomplete = tell;
        } catch (e) {}
      });
    },

    // Draws `n` draws of 8 doubles each at `ptr` (image id, the affine a b c d tx ty from image pixels
    // to canvas pixels, alpha), moved by -ox, -oy.
    drawItems: function(ctx, ptr, n, ox, oy) {
      ctx.imageSmoothingEnabled = true;
      var f = HEAPF64, base = ptr >> 3;
      for (var i = 0; i < n; ++i) {
        var o = base + i * 8;
        var tex = WOB.textures.get(f[o]);
        if (!tex) continue;
        // Plain smoothing down to 0.6 of the art's size (the art is baked at twice the stage), the
        // browser's finer kind (slower by half in every frame) only where the art shrinks further.
        ctx.imageSmoothingQuality = Math.abs(f[o + 1]) + Math.abs(f[o + 2]) < 0.6 ? 'medium' : 'low';
        ctx.globalAlpha = f[o + 7];
        ctx.setTransform(f[o + 1], f[o + 2], f[o + 3], f[o + 4], f[o + 5] - ox, f[o + 6] - oy);
        ctx.drawImage(tex, 0, 0);
      }
    },

    note: function(list, value) {
      list.push(value);
      if (list.length > 200) list.splice(0, list.length - 200);
    },

    // A silent output still costs the audio thread its work: it is suspended once nothing has sounded
    // for a few seconds, and resumed by the next sound.
    restSoon: function() {
      clearTimeout(WOB.restTimer);
      WOB.restTimer = setTimeout(function() {
        var a = WOB.audio;
        if (!a || a.state !== 'running' || WOB.playing.size > 0) return;
        WOB.resting = true;
        a.suspend().catch(function() {});
      }, 3000);
    },

    // Before a sound starts: a resting output resumes. The sound is started at once all the same: a
    // suspended context holds its clock, so the sound plays from its start as the output resumes
    // (the time that takes is noted for the browser test).
    soundAgain: function() {
      clearTimeout(WOB.restTimer);
      var a = WOB.audio;
      if (a.state !== 'suspended' || document.visibilityState === 'hidden' || WOB.adShowing) return;
      var asked = performance.now();
      a.resume().then(function() { WOB.note(Module.wobTest.audioResumeMs, performance.now() - asked); },
        function() {});
    },

    silenced: function() {
      if (WOB.playing.size === 0) WOB.restSoon();
    },

    unlockAudio: function() {
      var a = WOB.audio;
      if (!a) return;
      WOB.audioAsked = true;
      if (a.state !== 'running' && a.resume) a.resume().then(WOB.soundTold, function() {});
      else WOB.soundTold();
    },

    // The ad client hears whether the game's sound plays (platform/web/wob_ads.js).
    soundTold: function() {
      if (Module.wobAdsSound)
        Module.wobAdsSound((WOB.audio.state === 'running' || WOB.resting) && document.visibilityState !== 'hidden');
    },
  },

  // ---- canvas ----

  wob_canvas_init__deps: ['$WOB'],
  wob_canvas_init: function() {
    var c = document.getElementById('canvas');
    WOB.canvas = c;
    // Drawn straight to the screen, past the page's compositing: a browser painting without a GPU
    // otherwise copies the whole canvas in every frame, however little of it changed.
    WOB.ctx = c.getContext('2d', {alpha: false});
    // No menu, no selection, no scrolling or zooming under a child's fingers.
    c.addEventListener('contextmenu', function(e) { e.preventDefault(); });
    c.addEventListener('selectstart', function(e) { e.preventDefault(); });
    document.addEventListener('gesturestart', function(e) { e.preventDefault(); });
    document.addEventListener('touchmove', function(e) { e.preventDefault(); }, {passive: false});
    document.addEventListener('dblclick', function(e) { e.preventDefault(); });
    // The carried piece's own canvas, just over the game's (anything the page puts over the game
    // stays over the piece too). Fingers reach the game's canvas through it.
    var l = document.createElement('canvas');
    l.id = 'carried';
    l.setAttribute('aria-hidden', 'true');
    l.style.cssText = 'position: fixed; left: 0; top: 0; display: none; pointer-events: none; ' +
      'transform-origin: 0 0; will-change: transform;';
    c.insertAdjacentElement('afterend', l);
    WOB.layer = l;
    WOB.layerCtx = l.getContext('2d');
  },

  // The carried layer, w x h canvas pixels, drawn (again) with `n` draws (as wob_draw's) and put at
  // canvas pixel (x, y); `cssPerPx` is the page's CSS pixels per canvas pixel.
  wob_layer_show__deps: ['$WOB', 'wob_layer_move'],
  wob_layer_show: function(ptr, n, x, y, w, h, cssPerPx) {
    var l = WOB.layer, ctx = WOB.layerCtx;
    if (!l) return;
    if (l.width !== w || l.height !== h) {
      l.width = w;
      l.height = h;
    } else {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, w, h);
    }
    l.style.width = (w * cssPerPx) + 'px';
    l.style.height = (h * cssPerPx) + 'px';
    ctx.save();
    WOB.drawItems(ctx, ptr, n, x, y);
    ctx.restore();
    _wob_layer_move(x, y, cssPerPx);
    l.style.display = 'block';
    Module.wobTest.layers = (Module.wobTest.layers || 0) + 1;
  },

  // Only the page's composition moves it: nothing is drawn again. A hundredth of a pixel over: a
  // third of a CSS pixel (3 device pixels to one) is no exact number, and the browser, placing the
  // layer on whole device pixels, would otherwise put it one short of a place it falls just under.
  wob_layer_move: function(x, y, cssPerPx) {
    WOB.layer.style.transform = 'translate(' + ((x + 0.01) * cssPerPx) + 'px, ' + ((y + 0.01) * cssPerPx) + 'px)';
  },

  wob_layer_hide__deps: ['$WOB'],
  // Its pixels go back at once (the next carry makes them again, at the size it needs).
  wob_layer_hide: function() {
    var l = WOB.layer;
    if (!l) return;
    l.style.display = 'none';
    l.width = l.height = 0;
  },

  // Keeps the pixels of image `id` (w x h straight-alpha RGBA at `ptr`) for drawing.
  wob_texture_upload__deps: ['$WOB'],
  wob_texture_upload: function(id, ptr, w, h) {
    var c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    var data = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ptr, w * h * 4).slice(), w, h);
    c.getContext('2d').putImageData(data, 0, 0);
    WOB.textures.set(id, c);
    // An image bitmap draws faster than a canvas (nothing to take a snapshot of): it takes the
    // canvas's place once made, the same pixels.
    if (window.createImageBitmap) {
      createImageBitmap(c).then(function(bm) {
        if (WOB.textures.get(id) === c) {
          WOB.textures.set(id, bm);
          c.width = c.height = 0;
        } else {
          bm.close();
        }
      }, function() {});
    }
  },

  wob_texture_release__deps: ['$WOB'],
  wob_texture_release: function(id) {
    var c = WOB.textures.get(id);
    if (!c) return;
    if (c.close) c.close();  // lets the browser free the pixels now
    else c.width = c.height = 0;
    WOB.textures.delete(id);
  },

  // One frame, drawn only within `nRects` canvas areas (4 ints each at `rects`: x, y, w, h): there the
  // canvas is black, the stage rectangle (device pixels) white, then `n` draws of 8 doubles each at
  // `ptr`: image id, the affine a b c d tx ty (image pixels -> device pixels), alpha.
  wob_draw__deps: ['$WOB'],
  wob_draw: function(ptr, n, sx, sy, sw, sh, rects, nRects) {
    var ctx = WOB.ctx, c = WOB.canvas;
    if (!ctx) return;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.beginPath();
    var r = rects >> 2;
    for (var k = 0; k < nRects; ++k) ctx.rect(HEAP32[r + 4 * k], HEAP32[r + 4 * k + 1], HEAP32[r + 4 * k + 2], HEAP32[r + 4 * k + 3]);
    ctx.clip();
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, c.width, c.height);
    ctx.beginPath();
    ctx.rect(sx, sy, sw, sh);
    ctx.clip();
    ctx.fillStyle = '#fff';  // the stage's own ground, as on the desktop
    ctx.fillRect(sx, sy, sw, sh);
    WOB.drawItems(ctx, ptr, n, 0, 0);
    ctx.restore();
    if (Module.wobTest.firstFrameMs === null) {
      Module.wobTest.firstFrameMs = performance.now();
      if (Module.onFirstFrame) Module.onFirstFrame();
    }
  },

  // ---- sound ----

  wob_audio_init__deps: ['$WOB'],
  wob_audio_init: function() {
    var AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return 0;
    try {
      WOB.audio = new AC();
    } catch (e) {
      return 0;
    }
    WOB.output = WOB.limiter(WOB.audio);
    // Browsers let sound start only from a touch, a click or a key.
    var unlock = function() {
      WOB.unlockAudio();
      if (WOB.audio.state === 'running') {
        ['touchstart', 'touchend', 'mousedown', 'keydown'].forEach(function(t) {
          window.removeEventListener(t, unlock, true);
        });
      }
    };
    ['touchstart', 'touchend', 'mousedown', 'keydown'].forEach(function(t) {
      window.addEventListener(t, unlock, true);
    });
    // A hidden page is silent, as a phone app sent to the background; it sounds again when shown.
    document.addEventListener('visibilitychange', function() {
      var a = WOB.audio;
      if (document.visibilityState === 'hidden') {
        if (a.state === 'running') {
          WOB.resting = true;
          a.suspend().catch(function() {});
        }
        WOB.soundTold();
      } else if (WOB.audioAsked && !WOB.adShowing && WOB.playing.size > 0) {  // the ad's end gives it back
        a.resume().then(WOB.soundTold, function() {});
      } else {
        WOB.soundTold();  // resting: the next sound resumes it
      }
    });
    // Running (a touch allowed it, or a sound woke it), it rests again once silent for a while.
    WOB.audio.addEventListener('statechange', function() {
      if (WOB.audio.state !== 'running') return;
      WOB.resting = false;
      WOB.silenced();
    });
    return 1;
  },

  // Decodes the WAV at `path` (in /content) once, for the asset `name`: now, or when its pack comes.
  wob_sound_load__deps: ['$WOB'],
  wob_sound_load: function(namePtr, pathPtr) {
    var name = UTF8ToString(namePtr), path = UTF8ToString(pathPtr);
    if (!WOB.audio) return;
    if (!WOB.decodeSound(name, path)) WOB.pendingSounds.set(name, path);
  },

  // Plays the asset once; the channel id, or 0 when nothing plays (no audio, not yet allowed to
  // start, or not decoded yet).
  wob_sound_play__deps: ['$WOB'],
  wob_sound_play: function(namePtr) {
    var name = UTF8ToString(namePtr);
    var a = WOB.audio, buf = WOB.buffers.get(name);
    // Before the first touch nothing is queued: a burst of old sounds must not follow it.
    if (!a || !buf || (!WOB.audioAsked && a.state !== 'running')) return 0;
    WOB.soundAgain();
    var src = a.createBufferSource();
    src.buffer = buf;
    src.connect(WOB.output);
    var id = WOB.nextChannel++;
    src.onended = function() {
      WOB.playing.delete(id);
      WOB.silenced();
    };
    WOB.playing.set(id, src);
    src.start();
    WOB.note(Module.wobTest.sounds, name);
    return id;
  },

  wob_sound_stop__deps: ['$WOB'],
  wob_sound_stop: function(id) {
    var src = WOB.playing.get(id);
    if (!src) return;
    WOB.playing.delete(id);
    src.onended = null;
    try { src.stop(); } catch (e) {}
    WOB.silenced();
  },

  wob_sound_stop_all__deps: ['$WOB'],
  wob_sound_stop_all: function() {
    WOB.playing.forEach(function(src) {
      src.onended = null;
      try { src.stop(); } catch (e) {}
    });
    WOB.playing.clear();
    WOB.silenced();
  },

  // ---- the slot files (loaded from IndexedDB by pre.js before the game starts) ----

  wob_store_size: function(namePtr) {
    var b = Module.wobFiles.get(UTF8ToString(namePtr));
    return b ? b.length : -1;
  },

  // At most `max` bytes of the file.
  wob_store_read: function(namePtr, ptr, max) {
    var b = Module.wobFiles.get(UTF8ToString(namePtr));
    if (b) HEAPU8.set(b.subarray(0, max), ptr);
  },

  // Keeps the file in memory and writes it through to IndexedDB (one put: all of it or nothing); a
  // file whose put failed is put again with the next write, so a completion reaches the store once it
  // can. With `onlyIfMissing` nothing that stands in the store is replaced (another tab of the game
  // may have made it, or written a completion, since this one read the store). 0 when there is no
  // IndexedDB here: the file then lasts for this visit only.
  wob_store_write: function(namePtr, ptr, len, onlyIfMissing) {
    var name = UTF8ToString(namePtr);
    var bytes = HEAPU8.slice(ptr, ptr + len);
    Module.wobFiles.set(name, bytes);
    var db = Module.wobDb;
    if (!db) return 0;
    var t = Module.wobTest;
    var unsaved = Module.wobUnsaved = Module.wobUnsaved || new Set();
    var again = Array.from(unsaved).filter(function(n) { return n !== name; });
    if (!onlyIfMissing) unsaved.add(name);  // a first default is made again at the next start
    t.pendingWrites++;
    try {
      var tx = db.transaction('files', 'readwrite');
      var files = tx.objectStore('files');
      again.forEach(function(n) { files.put(Module.wobFiles.get(n), n); });
      if (onlyIfMissing) {
        // An add that finds the name taken fails alone; the rest of the transaction goes on.
        var add = files.add(bytes, name);
        add.onerror = function(e) {
          e.preventDefault();
          e.stopPropagation();
        };
      } else {
        files.put(bytes, name);
      }
      tx.oncomplete = function() {
        t.pendingWrites--;
        unsaved.delete(name);
        again.forEach(function(n) { unsaved.delete(n); });
        // What this tab made as a first default is no news to the others.
        if (!onlyIfMissing && WOB.tabs) WOB.tabs.postMessage({name: name, bytes: bytes});
      };
      tx.onerror = tx.onabort = function() {
        t.pendingWrites--;
        console.warn(name + ': not saved in IndexedDB: ' + (tx.error && tx.error.message));
      };
    } catch (e) {
      t.pendingWrites--;
      console.warn(name + ': not saved in IndexedDB: ' + e.message);
      return 0;
    }
    return 1;
  },

  // ---- the app ----

  // The screen stays on while the game is shown; the browser lets the lock go when the page is
  // hidden, and it is taken again when the page comes back.
  wob_keep_awake__deps: ['$WOB'],
  wob_keep_awake: function(on) {
    WOB.wantAwake = !!on;
    var take = function() {
      if (!WOB.wantAwake || WOB.wake || WOB.asking || !navigator.wakeLock ||
          document.visibilityState !== 'visible') return;
      WOB.asking = true;  // one request at a time: the page may show and hide while one is on its way
      navigator.wakeLock.request('screen').then(function(lock) {
        WOB.asking = false;
        // Given after the game let it go, or after the page was hidden again (which ends it anyway).
        if (!WOB.wantAwake || document.visibilityState !== 'visible') {
          lock.release();
          return;
        }
        WOB.wake = lock;
        Module.wobTest.awake = true;
        Module.wobTest.wakeLocks = (Module.wobTest.wakeLocks || 0) + 1;
        lock.addEventListener('release', function() {
          if (WOB.wake === lock) WOB.wake = null;
          Module.wobTest.awake = !!WOB.wake;
        });
      }).catch(function(e) {
        WOB.asking = false;
        Module.wobTest.awakeRefused = String(e && e.name);
      });
    };
    if (!WOB.wakeWatch) {
      WOB.wakeWatch = true;
      document.addEventListener('visibilitychange', take);  // the lock goes when the page is hidden
    }
    if (on) take();
    else if (WOB.wake) WOB.wake.release();
  },

  wob_quit__deps: ['$WOB', 'wob_sound_stop_all', 'wob_keep_awake'],
  wob_quit: function() {
    _wob_sound_stop_all();
    _wob_keep_awake(0);
    Module.wobTest.quit = true;
    if (Module.onQuit) Module.onQuit();
  },

  // The slot files other tabs wrote since the last call, as "name\n" lines into `dst` (at most `max`
  // bytes); the length written.
  wob_store_changed__deps: ['$WOB'],
  wob_store_changed: function(dst, max) {
    var out = '';
    while (WOB.changed.length && out.length + WOB.changed[0].length + 1 <= max)
      out += WOB.changed.shift() + '\n';
    stringToUTF8(out, dst, max + 1);
    return lengthBytesUTF8(out);
  },

  // The start-up lines of the progress store and the like: for a developer, not for every visit's
  // console.
  wob_log_debug: function(linePtr) { console.debug(UTF8ToString(linePtr)); },

  // The screen `label` shows pictures whose pack has not come: it goes first, and the page shows its
  // ring over the game until wob_wait_end, over page point (x, y) where the control pressed lies
  // (negative: amid the page).
  wob_wait_begin: function(labelPtr, x, y) {
    var label = UTF8ToString(labelPtr);
    Module.wobTest.waitingFor = label;
    Module.wobTest.waits.push(label);
    if (window.wobPacks) window.wobPacks.want(window.wobPacks.missingFor(label));
    if (window.wobShowWait) window.wobShowWait(true, x, y);
  },
  wob_wait_end: function() {
    Module.wobTest.waitingFor = '';
    if (window.wobPacks) window.wobPacks.done();
    if (window.wobShowWait) window.wobShowWait(false);
  },

  wob_note_screen: function(labelPtr) {
    var label = UTF8ToString(labelPtr);
    Module.wobTest.screen = label;
    Module.wobTest.screens.push(label);
  },
});
