// How the page loads when the host misbehaves, in headless Chromium:
// - a host that switches builds while a page loads: the page never runs, nor keeps, another build's
//   code; it starts again as one build at most once, and what it keeps for offline play is that
//   build's alone;
// - a pack served broken once (a short body the browser keeps as never changing): it is fetched
//   again from the host and the screen comes;
// - a pack that always fails: the child leaves the ring with Back or the screen's own Back control,
//   and another mode's pack comes beside it, from behind the ring or after leaving it.
//   node loading.test.mjs            (scripts/web-test.sh builds the game and runs this)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Game, launch, newerBuild, serve } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.env.WOB_WEB_BUILD || path.join(here, '..', '..', 'build-web'));
const viewport = { viewport: { width: 1280, height: 720 }, hasTouch: true };

function check(cond, what) {
  if (!cond) throw new Error(`failed: ${what}`);
  console.log(`  ok: ${what}`);
}

const asked = (server, name) => server.requests.filter((r) => r.startsWith(name)).length;
const ringShown = (page) => page.evaluate(() => getComputedStyle(document.getElementById('wait')).display !== 'none');

// A parent opens the game, taps Play, and the jigsaw mode as soon as the menu takes a tap.
async function toJigsawTap(game, server) {
  await game.page.goto(server.url);
  await game.waitScreen('awal', 30000);
  await game.tap('btn_play');
  await game.waitScreen('menu');
  await game.tap('btn_main1');
}

// What every cache of the game holds, by cache: [url, whether the bytes name the cache's version].
// The page, the code and the packs all carry their build's version; icons and the web app manifest
// are the same in every build.
async function cachedFiles(page) {
  return page.evaluate(async () => {
    const out = {};
    for (const key of await caches.keys()) {
      const version = key.replace('wobble-puzzles-', '');
      const cache = await caches.open(key);
      out[key] = [];
      for (const req of await cache.keys()) {
        const bytes = new Uint8Array(await (await cache.match(req)).arrayBuffer());
        const text = new TextDecoder('latin1').decode(bytes);
        const versioned = /\.(pack|js|wasm)\?v=|\/$/.test(req.url);
        out[key].push([req.url, !versioned || text.includes(version)]);
      }
    }
    return out;
  });
}

// A host that switches builds mid-load, as a table: which files come from the other build.
async function switchingHost(browser, server) {
  const other = newerBuild(buildDir);
  const cases = [
    // The whole host switches between the page and its code: one start again, as the new build.
    { what: 'the host switches to another build after the page', fromOther: (rel, n) => rel !== '/index.html' || n > 1, settles: 'other' },
    // The host keeps serving another build's code to this page: it never runs it, and waits.
    { what: 'the host serves another build\'s code to the page', fromOther: (rel) => /wobble-puzzles\.(js|wasm)$/.test(rel), settles: 'refused' },
  ];
  try {
    for (const c of cases) {
      let served = 0, pages = 0;
      server.requests = [];
      server.rootFor = (rel) => {
        if (rel === '/index.html') served++;
        return c.fromOther(rel, served) ? other.dir : buildDir;
      };
      const context = await browser.newContext(viewport);
      const page = await context.newPage();
      page.on('framenavigated', (f) => { if (f === page.mainFrame()) pages++; });
      const game = new Game(page);
      await page.goto(server.url);
      if (c.settles === 'other') {
        await game.waitScreen('awal', 30000);
        const t = await game.hooks();
        check(t.version === other.version && t.packVersions.every((v) => v === other.version) &&
          t.codeVersions.every((v) => v.endsWith(other.version)) && pages === 2,
          `${c.what}: the page starts again once (${pages} page loads) and plays as that build whole`);
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
      } else {
        await page.waitForFunction(() => Module.wobTest.failures >= 3 &&
          performance.getEntriesByType('navigation')[0].type === 'reload', null, { timeout: 30000 });
        const t = await game.hooks();
        check(!t.screen && t.firstFrameMs === null && pages === 2 &&
          await page.evaluate(() => getComputedStyle(document.querySelector('#loading .retry')).display !== 'none'),
          `${c.what}: the page refuses it, starts again once (${pages} page loads), then waits with its retry button`);
      }
      const kept = await cachedFiles(page);
      const foreign = Object.entries(kept).flatMap(([k, files]) => files.filter(([, ours]) => !ours).map(([u]) => `${k}: ${u}`));
      check(foreign.length === 0, `${c.what}: no cache keeps another build's file${foreign.length ? ': ' + foreign.join(', ') : ''}`);
      await context.close();
    }
  } finally {
    server.rootFor = null;
    fs.rmSync(other.dir, { recursive: true, force: true });
  }
}

// A pack the host once answered with a short body (a 200, kept by the browser as never changing).
async function brokenOnce(browser, server) {
  let broken = 0;
  server.requests = [];
  server.answer((rel, res, file) => {
    if (!rel.endsWith('/jigsaw1.pack') || broken++ > 0) return false;
    const half = fs.readFileSync(file).subarray(0, 5000);
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': half.length,
      'Cache-Control': 'public, max-age=31536000, immutable' });
    res.end(half);
    return true;
  });
  const context = await browser.newContext(viewport);
  try {
    const page = await context.newPage();
    const game = new Game(page);
    await toJigsawTap(game, server);
    await game.waitScreen('jp_menu1', 30000);
    check(asked(server, '/packs/jigsaw1.pack') >= 2 && broken >= 1,
      `a pack served broken once is fetched again from the host (${asked(server, '/packs/jigsaw1.pack')} requests) and its screen comes`);
  } finally {
    server.answer(null);
    await context.close();
  }
}

// The jigsaw's pack never comes: the child can always leave the ring, and the other modes come.
async function alwaysFailing(browser, server) {
  const rows = [
    { what: 'Back (Escape) while waiting', leave: (game) => game.page.keyboard.press('Escape'), stays: 'menu' },
    { what: 'the screen\'s own Back control while waiting', leave: (game) => game.tap('btn_kembalimenu'), stays: 'awal' },
  ];
  server.fail((p) => p.endsWith('/jigsaw1.pack'));
  try {
    for (const row of rows) {
      const context = await browser.newContext(viewport);
      const page = await context.newPage();
      const game = new Game(page);
      await toJigsawTap(game, server);
      await page.waitForFunction(() => Module.wobTest.waitingFor === 'jp_menu1' && Module.wobTest.failures > 0, null,
        { timeout: 20000 });
      await row.leave(game);
      await game.waitScreen(row.stays, 5000);
      await game.ticks();
      check(!(await ringShown(page)) && (await game.hooks()).waitingFor === '' && (await game.dump()).screen === row.stays,
        `${row.what}: the ring goes and the child is on the ${row.stays === 'menu' ? 'mode menu' : 'title'}`);
      await context.close();
    }

    // From behind the ring, straight to the matching game: its pack comes beside the failing one.
    const context = await browser.newContext(viewport);
    const page = await context.newPage();
    const game = new Game(page);
    // The matching game's pack does not come in the background meanwhile: it comes because the
    // child asked for it.
    let matchingAllowed = false;
    server.fail((p) => p.endsWith('/jigsaw1.pack') || (p.endsWith('/matching.pack') && !matchingAllowed));
    await toJigsawTap(game, server);
    await page.waitForFunction(() => Module.wobTest.waitingFor === 'jp_menu1' && Module.wobTest.failures > 1, null,
      { timeout: 20000 });
    matchingAllowed = true;
    server.requests = [];
    await game.tap('btn_main3');
    await page.waitForFunction(() => /^dp/.test(Module.wobTest.screen), null, { timeout: 20000 });
    check(asked(server, '/packs/matching.pack') >= 1 && !(await ringShown(page)),
      `the matching game tapped from behind the ring comes while the jigsaw's pack keeps failing (${(await game.hooks()).screen})`);
    await context.close();
  } finally {
    server.fail(null);
  }
}

async function main() {
  if (!fs.existsSync(path.join(buildDir, 'site.list'))) throw new Error(`${buildDir} has no site.list: run scripts/web.sh`);
  const started = Date.now();
  const server = await serve(buildDir);
  const browser = await launch();
  try {
    console.log(`loading test: ${server.url}`);
    await switchingHost(browser, server);
    await brokenOnce(browser, server);
    await alwaysFailing(browser, server);
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`loading test passed in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

main().catch((e) => {
  console.error(`loading test: ${e.message}`);
  process.exit(1);
});
