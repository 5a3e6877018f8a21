// Before the game starts: the slot files are read from IndexedDB into memory, so the start-up routine
// finds them as a phone finds its files. Without IndexedDB (a private window that refuses it) the game
// starts with none and keeps what it writes for this visit only.
Module.preRun = Module.preRun || [];
Module.preRun.push(function() {
  Module.wobFiles = new Map();
  Module.wobDb = null;
  if (typeof indexedDB === 'undefined') {
    console.warn('no IndexedDB: progress lasts for this visit only');
    return;
  }
  addRunDependency('wob-files');
  var finished = false;
  var finish = function(why) {
    if (finished) return;
    finished = true;
    if (why) console.warn('progress store: ' + why + '; progress lasts for this visit only');
    removeRunDependency('wob-files');
  };
  // A store that never answers (another tab holds an old version open) must not keep the game away.
  var timer = setTimeout(function() { finish('IndexedDB did not answer'); }, 5000);
  var req;
  try {
    req = indexedDB.open('wobble-puzzles', 1);
  } catch (e) {
    clearTimeout(timer);
    finish(e.message);
    return;
  }
  req.onupgradeneeded = function() { req.result.createObjectStore('files'); };
  req.onerror = function() {
    clearTimeout(timer);
    finish(req.error ? req.error.message : 'cannot open IndexedDB');
  };
  req.onsuccess = function() {
    var db = req.result;
    var tx = db.transaction('files', 'readonly');
    var cur = tx.objectStore('files').openCursor();
    cur.onsuccess = function() {
      var c = cur.result;
      if (!c) return;
      var v = c.value;
      if (typeof c.key === 'string' && v instanceof Uint8Array) Module.wobFiles.set(c.key, v);
      c.continue();
    };
    tx.oncomplete = function() {
      clearTimeout(timer);
      if (finished) return;  // too late: the game already started without them
      Module.wobDb = db;
      finish();
    };
    tx.onerror = tx.onabort = function() {
      clearTimeout(timer);
      finish(tx.error ? tx.error.message : 'cannot read IndexedDB');
    };
  };
});
