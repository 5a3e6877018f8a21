// Keeps one build of the game for playing offline. Everything the build serves is fetched into a
// cache named by its version (a hash of all of it) before this worker takes over; a newer build
// comes as a new worker with a cache of its own, and the old cache goes only when it takes over, so
// a page is always served one build whole.
'use strict';
var VERSION = '@VERSION@';
var CACHE = 'wobble-puzzles-' + VERSION;
// [url relative to this worker's folder, bytes, SHA-256]: the build's own list of what it serves.
var FILES = @PRECACHE@;

var hex = function(buf) {
  return Array.prototype.map.call(new Uint8Array(buf), function(b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
};
// Whether `bytes` are this build's file: its size and its hash, as the list has them.
var isOurs = function(entry, bytes) {
  if (bytes.byteLength !== entry[1]) return Promise.resolve(false);
  return crypto.subtle.digest('SHA-256', bytes).then(function(d) { return hex(d) === entry[2]; });
};

self.addEventListener('install', function(event) {
  event.waitUntil(caches.open(CACHE).then(function(cache) {
    return Promise.all(FILES.map(function(entry) {
      var url = new URL(entry[0], self.registration.scope).href;
      var keep = function(bytes, type) {
        return cache.put(url, new Response(bytes, {headers: {'Content-Type': type}}));
      };
      // Fetched from the host, past the browser's HTTP cache after a copy that was not ours.
      var fetchOurs = function(again) {
        return fetch(url, {cache: again ? 'reload' : 'no-cache'}).then(function(res) {
          if (!res.ok) throw new Error(url + ': HTTP ' + res.status);
          var type = res.headers.get('Content-Type') || 'application/octet-stream';
          return res.arrayBuffer().then(function(bytes) {
            return isOurs(entry, bytes).then(function(ours) {
              if (ours) return keep(bytes, type);
              if (!again) return fetchOurs(true);
              throw new Error(url + ': not this build\'s file');
            });
          });
        });
      };
      // The page may have kept what it fetched already (the first visit): nothing comes twice, and
      // what it kept stays only when it is this build's.
      return cache.match(url).then(function(hit) {
        if (!hit) return fetchOurs(false);
        return hit.arrayBuffer().then(function(bytes) {
          return isOurs(entry, bytes).then(function(ours) {
            if (ours) return;
            return cache.delete(url).then(function() { return fetchOurs(true); });
          });
        });
      });
    }));
  }).catch(function(e) {
    // A worker that cannot keep the whole build keeps nothing of it.
    return caches.delete(CACHE).then(function() { throw e; });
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
