// Keeps one build of the game for playing offline. Everything the build serves is fetched into a
// cache named by its version (a hash of all of it) before this worker takes over; a newer build
// comes as a new worker with a cache of its own, and the old cache goes only when it takes over, so
// a page is always served one build whole.
'use strict';
var VERSION = '@VERSION@';
var CACHE = 'wobble-puzzles-' + VERSION;
var FILES = @PRECACHE@;  // relative to this worker's folder

// What came from the host belongs to this build: the page names the version, and each pack carries
// it in its header.
function belongs(url, bytes) {
  if (/\/packs\/[^/]+\.pack\?/.test(url)) {
    var head = new TextDecoder().decode(new Uint8Array(bytes, 0, Math.min(bytes.byteLength, 512)));
    return head.indexOf('"version":"' + VERSION + '"') >= 0;
  }
  if (url === self.registration.scope) return new TextDecoder().decode(bytes).indexOf(VERSION) >= 0;
  return true;
}

self.addEventListener('install', function(event) {
  event.waitUntil(caches.open(CACHE).then(function(cache) {
    return Promise.all(FILES.map(function(f) {
      var url = new URL(f, self.registration.scope).href;
      // The page may have kept what it fetched already (the first visit): nothing comes twice.
      return cache.match(url).then(function(hit) {
        if (hit) return;
        return fetch(url, {cache: 'no-cache'}).then(function(res) {
          if (!res.ok) throw new Error(url + ': HTTP ' + res.status);
          return res.arrayBuffer().then(function(bytes) {
            if (!belongs(url, bytes)) throw new Error(url + ': another build');
            var type = res.headers.get('Content-Type') || 'application/octet-stream';
            return cache.put(url, new Response(bytes, {headers: {'Content-Type': type}}));
          });
        });
      });
    }));
  }));
});

self.addEventListener('activate', function(event) {
  event.waitUntil(caches.keys().then(function(keys) {
    return Promise.all(keys.filter(function(k) { return k.indexOf('wobble-puzzles-') === 0 && k !== CACHE; })
      .map(function(k) { return caches.delete(k); }));
  }).then(function() { return self.clients.claim(); }));
});

// A page that saw this worker waiting asks it to take over before the game starts.
self.addEventListener('message', function(event) {
  if (event.data === 'activate') self.skipWaiting();
});

self.addEventListener('fetch', function(event) {
  var req = event.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then(function(cache) {
    // Any page of the game (the installed game opens "./?app") is this build's page.
    var key = req.mode === 'navigate' ? self.registration.scope : req;
    return cache.match(key).then(function(hit) { return hit || fetch(req); });
  }));
});
