// The browser side of the web ad client, on the ad network's own web tags: the display ad tag
// (adsbygoogle.js with data-ad-client, one <ins class="adsbygoogle"> unit for the 320 x 50 banner) and
// the Ad Placement API for games (adConfig, adBreak) for the interstitials. Linked with --js-library
// beside wob_web.js; the C++ side (WebAds in platform/web/browser_services.h) decides when to ask.
//
// - The settings are the host's: ads.json beside index.html, {"client": "ca-pub-...", "banner_slot":
//   "...", "interstitials": true, "loader": URL, "test": true}. Without the file nothing is added and
//   nothing is asked; a file that cannot be used is one debug line, and no ads.
// - Every request is child-directed and non-personalised: both tags are set on the ad queue before the
//   loader is added, on the loader's element and on the banner's unit.
// - The loader is added once the game has drawn its first frame and the title's pictures are here, so
//   it never holds back the start; the client counts as supported only once it has loaded.
// - The banner is a box over the canvas that C++ places on the stage's top centre band (scaled with
//   the stage, inside the safe area, hidden while the page is upright). It takes only touches that land
//   in it, and none while a finger that began on the game is down.
// - An interstitial is an adBreak of type 'next' named after the screen it leaves; beforeAd pauses the
//   game and its sound, afterAd and adBreakDone end the pause, and so does a break that never ends.
// - The audio code tells the client when the game's sound is suspended or resumed
//   (Module.wobAdsSound(on)); the ad network then hears adConfig({sound, preloadAdBreaks: 'on'}).

mergeInto(LibraryManager.library, {
  $WOBADS__deps: ['$WOB'],
  $WOBADS__postset: 'WOBADS.init();',
  $WOBADS: {
    defaultLoader: 'https://pagead2.googlesyndication.com/pagead/js/adsbygoogle.js',
    maxBytes: 4096,          // a settings file is a few lines; anything larger is not one
    longestBreakMs: 120000,  // a break that never ends gives the game back after this long
    settings: null,          // ads.json, checked
    loaderAdded: false,
    loaded: false,           // the loader came
    firstFrame: false,
    titlePictures: false,    // the shell pack (the title's pictures) is here
    soundOn: false,          // the game's sound plays (as the audio code last told)
    configured: false,       // adConfig was told (the interstitials were preloaded)
    pausedBy: 0,             // the break that paused the game, or 0
    breaks: 0,
    watchdog: null,
    box: null,               // the banner's box over the canvas
    boxSize: null,           // [w, h] in stage pixels
    record: null,            // Module.wobTest.ads: what the client did, for the browser test

    init: function() {
      var t = Module.wobTest = Module.wobTest || {};
      WOBADS.record = t.ads = {settings: 'none', loader: 'none', banners: [], breaks: [], configs: [], pauses: 0,
                               paused: false, done: []};
      Module.wobAdsSound = WOBADS.sound;
      var first = Module.onFirstFrame;
      Module.onFirstFrame = function() {
        if (first) first();
        WOBADS.firstFrame = true;
        WOBADS.maybeAddLoader();
      };
      var pack = Module.wobOnPack;
      Module.wobOnPack = function(name) {
        if (pack) pack(name);
        if (name !== 'shell') return;
        WOBADS.titlePictures = true;
        WOBADS.maybeAddLoader();
      };
      // A page without packs (a build with its content whole) has its title's pictures at once.
      if (!window.wobPacks || window.wobPacks.list.indexOf('shell') < 0 || window.wobPacks.here('shell'))
        WOBADS.titlePictures = true;
      WOBADS.readSettings();
      // A finger or button that goes down on the game belongs to the game until it lifts, even where
      // it passes over the banner.
      var canvas = document.getElementById('canvas');
      var own = function(on) { if (WOBADS.box) WOBADS.box.style.pointerEvents = on ? 'none' : ''; };
      if (canvas) canvas.addEventListener('pointerdown', function() { own(true); }, true);
      ['pointerup', 'pointercancel'].forEach(function(t) {
        window.addEventListener(t, function() { own(false); }, true);
      });
    },

    say: function(line) { console.debug('ads: ' + line); },

    // The whole of ads.json, at most maxBytes; null when there is none.
    readSettings: function() {
      if (typeof fetch === 'undefined') return;
      var max = WOBADS.maxBytes;
      fetch('ads.json', {cache: 'no-cache', credentials: 'same-origin'}).then(function(res) {
        if (res.status === 404) return null;
        if (!res.ok) throw new Error('HTTP ' + res.status);
        if (+res.headers.get('Content-Length') > max) throw new Error('larger than ' + max + ' bytes');
        var reader = res.body && res.body.getReader();
        if (!reader) return res.text();
        var chunks = [], got = 0;
        var pump = function() {
          return reader.read().then(function(r) {
            if (r.done) {
              var all = new Uint8Array(got), at = 0;
              chunks.forEach(function(c) { all.set(c, at); at += c.length; });
              return new TextDecoder('utf-8', {fatal: true}).decode(all);
            }
            got += r.value.length;
            if (got > max) {
              reader.cancel().catch(function() {});
              throw new Error('larger than ' + max + ' bytes');
            }
            chunks.push(r.value);
            return pump();
          });
        };
        return pump();
      }).then(function(text) {
        if (text === null) return;
        WOBADS.settings = WOBADS.check(JSON.parse(text));
        WOBADS.record.settings = 'read';
        WOBADS.maybeAddLoader();
      }).catch(function(e) {
        WOBADS.record.settings = 'refused';
        WOBADS.say('ads.json: ' + (e && e.message) + '; no ads');
      });
    },

    // The settings as the client uses them, or an error that says what is wrong.
    check: function(o) {
      if (!o || typeof o !== 'object' || Array.isArray(o)) throw new Error('not an object');
      var known = {client: 1, banner_slot: 1, interstitials: 1, loader: 1, test: 1};
      Object.keys(o).forEach(function(k) { if (!known[k]) throw new Error('unknown setting "' + k + '"'); });
      if (typeof o.client !== 'string' || !/^ca-pub-\d{8,24}$/.test(o.client))
        throw new Error('"client" must be the publisher id, "ca-pub-" and digits');
      if (o.banner_slot !== undefined && (typeof o.banner_slot !== 'string' || !/^\d{1,24}$/.test(o.banner_slot)))
        throw new Error('"banner_slot" must be the ad unit\'s digits, as a string');
      ['interstitials', 'test'].forEach(function(k) {
        if (o[k] !== undefined && typeof o[k] !== 'boolean') throw new Error('"' + k + '" must be true or false');
      });
      var loader = WOBADS.defaultLoader;
      if (o.loader !== undefined) {
        if (typeof o.loader !== 'string') throw new Error('"loader" must be a URL');
        var u = new URL(o.loader, location.href);
        // Over HTTPS, or from the game's own host (a local stand-in while testing).
        if (u.protocol !== 'https:' && u.origin !== location.origin) throw new Error('"loader" must be https');
        loader = u.href;
      }
      return {client: o.client, bannerSlot: o.banner_slot || '', interstitials: o.interstitials === true,
              loader: loader, test: o.test === true};
    },

    // The ad queue of the network's tags; what is pushed before the loader comes waits in it.
    queue: function() { return (window.adsbygoogle = window.adsbygoogle || []); },
    push: function(o) {
      try {
        WOBADS.queue().push(o);
      } catch (e) {
        WOBADS.say('the ad loader refused a call: ' + (e && e.message));
      }
    },

    maybeAddLoader: function() {
      var s = WOBADS.settings;
      if (!s || WOBADS.loaderAdded || !WOBADS.firstFrame || !WOBADS.titlePictures) return;
      if (!s.bannerSlot && !s.interstitials) {
        WOBADS.say('ads.json asks for no banner and no interstitials; no ads');
        return;
      }
      WOBADS.loaderAdded = true;
      // Child-directed and non-personalised, before the loader can make its first request.
      var q = WOBADS.queue();
      q.tagForChildDirectedTreatment = 1;
      q.requestNonPersonalizedAds = 1;
      var el = document.createElement('script');
      el.async = true;
      el.src = s.loader;
      el.crossOrigin = 'anonymous';
      el.setAttribute('data-ad-client', s.client);
      el.setAttribute('data-tag-for-child-directed-treatment', '1');
      if (s.test) el.setAttribute('data-adbreak-test', 'on');
      el.onload = function() {
        WOBADS.loaded = true;
        WOBADS.record.loader = 'loaded';
      };
      el.onerror = function() {
        WOBADS.record.loader = 'failed';
        WOBADS.say('the ad loader did not load (' + s.loader + '); no ads');
      };
      WOBADS.record.loader = 'added';
      document.head.appendChild(el);
    },

    ready: function() { return !!(WOBADS.settings && WOBADS.loaded); },

    // Where the banner's box stands: its top left in page pixels, page pixels per stage pixel, and
    // whether the game is shown (not while the page is upright), kept inside the safe area.
    place: function(left, top, scale, shown) {
      var box = WOBADS.box;
      if (!box) return;
      var w = WOBADS.boxSize[0] * scale, h = WOBADS.boxSize[1] * scale;
      var safe = WOBADS.safeArea();
      left = Math.min(Math.max(left, safe.left), innerWidth - safe.right - w);
      top = Math.min(Math.max(top, safe.top), innerHeight - safe.bottom - h);
      box.style.left = left + 'px';
      box.style.top = top + 'px';
      box.style.transform = 'scale(' + scale + ')';
      box.style.visibility = shown ? 'visible' : 'hidden';
    },

    safeArea: function() {
      var probe = WOBADS.probe;
      if (!probe) {
        probe = WOBADS.probe = document.createElement('div');
        probe.style.cssText = 'position:fixed;visibility:hidden;pointer-events:none;left:0;top:0;' +
          'padding:env(safe-area-inset-top) env(safe-area-inset-right) env(safe-area-inset-bottom) ' +
          'env(safe-area-inset-left)';
        document.body.appendChild(probe);
      }
      var cs = getComputedStyle(probe);
      return {top: parseFloat(cs.paddingTop) || 0, right: parseFloat(cs.paddingRight) || 0,
              bottom: parseFloat(cs.paddingBottom) || 0, left: parseFloat(cs.paddingLeft) || 0};
    },

    // The game's sound was suspended (false) or resumed (true), told by the audio code.
    sound: function(on) {
      on = !!on;
      if (on === WOBADS.soundOn) return;
      WOBADS.soundOn = on;
      if (WOBADS.configured) WOBADS.config();
    },

    config: function() {
      var c = {sound: WOBADS.soundOn ? 'on' : 'off', preloadAdBreaks: 'on'};
      WOBADS.record.configs.push(c.sound);
      WOBADS.push(c);
    },

    // The game stands still and silent while break `id` shows its ad (on), or plays again (off: only
    // the break that paused it ends the pause).
    pause: function(on, id) {
      if (on ? WOBADS.pausedBy === id : WOBADS.pausedBy !== id) return;
      WOBADS.pausedBy = on ? id : 0;
      WOBADS.record.paused = WOB.adShowing = on;
      clearTimeout(WOBADS.watchdog);
      var a = WOB.audio;
      if (on) {
        WOBADS.record.pauses++;
        WOBADS.watchdog = setTimeout(function() {
          WOBADS.say('the ad break did not end; the game plays on');
          WOBADS.pause(false, id);
        }, WOBADS.longestBreakMs);
        if (a && a.state === 'running') a.suspend().catch(function() {});
      } else if (a && WOB.audioAsked && document.visibilityState !== 'hidden') {
        a.resume().catch(function() {});
      }
      // Told to the game after the call that made it, never in the middle of one of its handlers.
      Promise.resolve().then(function() { if (Module._wob_ads_paused) Module._wob_ads_paused(on ? 1 : 0); });
    },
  },

  wob_ads_ready__deps: ['$WOBADS'],
  wob_ads_ready: function() { return WOBADS.ready() ? 1 : 0; },

  // The banner unit, w x h stage pixels, asked for on screen `screen`, once; wob_ads_place puts it over
  // the game. 1 when it was added.
  wob_ads_banner__deps: ['$WOBADS'],
  wob_ads_banner: function(w, h, screenPtr) {
    var s = WOBADS.settings;
    if (!WOBADS.ready() || !s.bannerSlot || WOBADS.box) return 0;
    var box = WOBADS.box = document.createElement('div');
    WOBADS.boxSize = [w, h];
    box.id = 'wob-banner';
    box.style.cssText = 'position:fixed;left:0;top:0;width:' + w + 'px;height:' + h + 'px;overflow:hidden;' +
      'transform-origin:0 0;z-index:2;visibility:hidden;touch-action:manipulation;background:transparent';
    var ins = document.createElement('ins');
    ins.className = 'adsbygoogle';
    ins.style.cssText = 'display:inline-block;width:' + w + 'px;height:' + h + 'px';
    ins.setAttribute('data-ad-client', s.client);
    ins.setAttribute('data-ad-slot', s.bannerSlot);
    ins.setAttribute('data-full-width-responsive', 'false');
    ins.setAttribute('data-tag-for-child-directed-treatment', '1');
    if (s.test) ins.setAttribute('data-adtest', 'on');
    box.appendChild(ins);
    var canvas = document.getElementById('canvas');
    canvas.parentNode.insertBefore(box, canvas.nextSibling);
    WOBADS.record.banners.push(UTF8ToString(screenPtr));
    WOBADS.push({});
    return 1;
  },

  wob_ads_place__deps: ['$WOBADS'],
  wob_ads_place: function(left, top, scale, shown) { WOBADS.place(left, top, scale, shown); },

  // The interstitials are preloaded (adConfig); 1 when the settings ask for them.
  wob_ads_preload__deps: ['$WOBADS'],
  wob_ads_preload: function() {
    if (!WOBADS.ready() || !WOBADS.settings.interstitials) return 0;
    WOBADS.configured = true;
    WOBADS.config();
    return 1;
  },

  // An interstitial at the move from screen `name`: returns at once, whatever the network does.
  wob_ads_break__deps: ['$WOBADS'],
  wob_ads_break: function(namePtr) {
    var name = UTF8ToString(namePtr);
    var id = ++WOBADS.breaks;
    WOBADS.record.breaks.push(name);
    WOBADS.push({
      type: 'next',
      name: name,
      beforeAd: function() { WOBADS.pause(true, id); },
      afterAd: function() { WOBADS.pause(false, id); },
      adBreakDone: function(info) {
        WOBADS.record.done.push(name + ':' + ((info && info.breakStatus) || '?'));
        WOBADS.pause(false, id);
      },
    });
  },
});
