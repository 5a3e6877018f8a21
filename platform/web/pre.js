// Before the game starts: the start pack (the manifest and the intro's pictures, fetched by the page
// while this script came) is put into /content, and the slot files are read from IndexedDB into
// memory, so the start-up routine finds them as a phone finds its files. The other packs are put
// into /content as they come, while the game runs.
Module.preRun = Module.preRun || [];
Module.preRun.push(function() {
  var packs = window.wobPacks;
  if (!packs) {
    console.error('wobble-puzzles.js needs its page (index.html), which fetches the content');
    return;
  }
  Module.wobPacksHere = [];
  packs.list.forEach(function(name, i) {
    if (i === 0) addRunDependency('wob-pack-' + name);
    packs.when(name, function(files) {
      files.forEach(function(f) {
        var path = '/content/' + f[0];
        FS.mkdirTree(path.substring(0, path.lastIndexOf('/')));
        FS.writeFile(path, f[1], {canOwn: true});
      });
      Module.wobPacksHere.push(name);
      if (Module.wobOnPack) Module.wobOnPack(name);
      if (i === 0) removeRunDependency('wob-pack-' + name);
    });
  });
});

// Without IndexedDB (a private window that refuses it) the game starts with no slot files and keeps
// what it writes for this visit only.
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
