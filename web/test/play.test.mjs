// Plays the web build in headless Chromium as a child (and a parent) would, in named steps that share
// one browser and one server:
// - the manifest as the browser reads it (no error, installable), the service worker in control;
// - title, Play, the jigsaw picker, puzzle 1, Play, every piece dragged home (three with the mouse,
//   three with a finger while a second finger rests elsewhere), the win jingle, back to the picker in
//   its completed look, which a second tab shows too the next time it shows the picker;
// - a reload still shows puzzle 1 completed, a second tab that starts afresh does not take it away;
// - a start with the network gone; a new build served: a reload brings it whole, never mixed;
// - a pack that cannot come: the screen waits behind the ring with its retry button, and comes;
// - Back: swallowed in the installed game, leaves the page in an ordinary tab; the first tap asks for
//   full screen and the landscape lock; the wake lock is taken again when the page comes back; the
//   start-up log lines are debug lines;
// - a phone-sized page (3 device pixels a CSS pixel) takes a tap on Play, is filled to its edges
//   sideways, upright (the picture asking to turn it, taking no tap) and at a tablet's 4:3;
// - the figures (first frame over throttled links, second visits, the drag's cost) beside the goals.
// The steps in the first tab build on one another: once one of them fails, the rest of them are
// skipped, naming it. A step with a browser context of its own runs all the same. Each step's lines
// (what it checked, what it measured) are printed under its name. Screenshots of each step go to
// build-web/shots/ (a failed step in the first tab leaves NN-failed-*.png).
//   node play.test.mjs      (scripts/web-test.sh builds the game and runs this)
// Chromium is the one on PATH, or the one CHROMIUM names.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { Game, board, ensureDir, findChromium, home, launch, newerBuild, packNames, scatterA, serve, toPicker }
  from './lib.mjs';
import { measure, printFigures } from './measure.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.env.WOB_WEB_BUILD || path.join(here, '..', '..', 'build-web'));
const shotsDir = path.join(buildDir, 'shots');
const desktop = { viewport: { width: 1280, height: 720 }, hasTouch: true };

function check(cond, what) {
  assert.ok(cond, what);
  console.log(`ok: ${what}`);
}
function same(actual, expected, what) {
  assert.equal(actual, expected, what);
  console.log(`ok: ${what}`);
}

function watch(page, errors, consoleLines) {
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('crash', () => errors.push('the page crashed'));
  // ads.json is the host's file: a build served without one answers 404, as it should.
  const hostsOwn = (url) => /\/ads\.json(\?|$)/.test(url);
  page.on('response', (r) => { if (r.status() >= 400 && !hostsOwn(r.url())) errors.push(`HTTP ${r.status()} for ${r.url()}`); });
  page.on('console', (m) => {
    if (m.type() === 'error' && !hostsOwn(m.location().url)) errors.push(`${m.text()} (${m.location().url})`);
    if (consoleLines) consoleLines.push([m.type(), m.text()]);
    if (process.env.WOB_VERBOSE) console.log(`[page] ${m.type()}: ${m.text()}`);
  });
}

// What the steps share: the server and the browser, the page errors seen, the screenshots' count,
// and the first tab's context, page and game (with the second tab, opened early and used later).
let server, url, browser;
const errors = [];
const shots = { taken: 0 };
let context, page, cdp, game, other, otherGame;
const lines = [];

// A game on a page, its screenshots numbered in one row with every other page's.
function playing(p) {
  const g = new Game(p, shotsDir);
  Object.defineProperty(g, 'step', { get: () => shots.taken, set: (n) => { shots.taken = n; } });
  return g;
}

// A browser context for one step alone, closed when the step ends, passed or failed.
async function inContext(options, fn) {
  const c = await browser.newContext(options);
  try {
    await fn(c);
  } finally {
    await c.close();
  }
}

// A step: `needs` is 'tab' for a step that goes on from where the first tab's last step left it,
// 'own' for one with a context of its own, 'all' for one that needs every step before it to have
// passed. A step counts as failed from its start until it has ended well (a step that timed out never
// ends). While a step runs, console.log writes under its name.
const unfinished = [];
let tabBroken = null;
const print = console.log;
let current = null;
console.log = (...args) => (current ? current.diagnostic(args.join(' ').trimStart()) : print(...args));

function step(name, fn, { needs = 'tab', timeout = 180000 } = {}) {
  it(name, { timeout }, async (t) => {
    if (needs === 'tab' && tabBroken) return t.skip(`"${tabBroken}" failed before it`);
    if (needs === 'all' && unfinished.length) return t.skip(`"${unfinished[0]}" failed before it`);
    current = t;
    unfinished.push(name);
    if (needs === 'tab') tabBroken = name;
    try {
      await fn(t);
    } catch (e) {
      // What the first tab showed then; its pages are let go, not left running beside the next steps.
      if (needs === 'tab' && game) {
        await game.shot(`failed-${name.replace(/\W+/g, '-')}`).catch(() => {});
        await context.close().catch(() => {});
      }
      throw e;
    } finally {
      current = null;
    }
    unfinished.splice(unfinished.indexOf(name), 1);
    if (needs === 'tab') tabBroken = null;
  });
}

describe('the web build in Chromium', () => {
  before(async () => {
    for (const f of ['index.html', 'sw.js', 'manifest.webmanifest', 'wobble-puzzles.js', 'wobble-puzzles.wasm',
      'packs/start.pack'])
      if (!fs.existsSync(path.join(buildDir, f))) throw new Error(`${buildDir}/${f} is missing: run scripts/web.sh`);
    fs.rmSync(shotsDir, { recursive: true, force: true });
    ensureDir(shotsDir);
    server = await serve(buildDir);
    url = server.url;
    browser = await launch();
    print(`web test: ${url} in ${findChromium()}; screenshots in ${shotsDir}`);
  });
  after(async () => {
    console.log = print;
    await browser?.close();
    server?.close();
  });

  step('the title comes; the browser reads the manifest; the console stays quiet', async () => {
    context = await browser.newContext(desktop);
    page = await context.newPage();
    watch(page, errors, lines);
    cdp = await context.newCDPSession(page);
    game = playing(page);
    await page.goto(url);
    await game.waitScreen('awal');
    const load = await page.evaluate(() => ({
      firstFrame: Module.wobTest.firstFrameMs,
      title: performance.now(),
    }));
    console.log(`load (loopback): first frame ${Math.round(load.firstFrame)} ms after navigation; ` +
      `title after the intro at ${Math.round(load.title)} ms`);

    // What the browser makes of the manifest, as it decides whether the game can be installed.
    const manifest = await cdp.send('Page.getAppManifest');
    check(manifest.errors.length === 0 && /"name": "Wobble Puzzles"/.test(manifest.data),
      `the browser reads the manifest without error${manifest.errors.length ? ': ' + JSON.stringify(manifest.errors) : ''}`);
    // A test's browser context is a private one, where nothing installs; that is the one reason allowed.
    const blockers = (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors
      .filter((e) => e.errorId !== 'in-incognito');
    check(blockers.length === 0,
      `the browser finds nothing in the game that stops an install${blockers.length ? ': ' + JSON.stringify(blockers) : ''}`);

    // The console stays quiet on an ordinary visit (a developer finds the start-up lines at the
    // debug level).
    const plain = lines.filter(([t]) => t === 'log' || t === 'info');
    check(plain.length === 0, `nothing on the ordinary console${plain.length ? ': ' + plain.slice(0, 3).join(' | ') : ''}`);
  });

  step('the title shows Play', async () => {
    await page.waitForTimeout(2200);  // the pop-ins end, for the screenshot
    await game.shot('title');
    check((await game.object('btn_play')).visible, 'the title shows Play');
  });

  step('a second tab opens on the title', async () => {
    other = await context.newPage();
    watch(other, errors);
    otherGame = playing(other);
    await other.goto(url);
    await otherGame.waitScreen('awal');
    await page.bringToFront();
  });

  step('Play: full screen, the menu\'s balloon sound, Back does nothing', async () => {
    await game.tap('btn_play');
    await game.waitScreen('menu');
    check(await page.evaluate(() => !!document.fullscreenElement), 'the first tap asked for full screen');
    await page.waitForTimeout(2200);  // the pop-ins end, for the screenshot
    await game.shot('menu');
    const audio = await page.evaluate(() => Module.wobAudioState());
    check((await game.hooks()).sounds.includes('s_balon') && audio === 'running',
      'sound plays (the balloon sound on the menu, the audio running)');
    const awake = await game.hooks();
    console.log(`the screen's wake lock: ${awake.awake ? 'held' : `not given (${awake.awakeRefused || 'no API'})`}`);
    await page.keyboard.press('Escape');
    await page.evaluate(() => document.exitFullscreen && document.fullscreenElement && document.exitFullscreen());
    await page.keyboard.press('Backspace');
    await game.ticks();
    const afterBack = await game.hooks();
    check(afterBack.screen === 'menu' && !afterBack.quit, 'Back (Escape, Backspace) does nothing on the menu');
  });

  step('the service worker is in control with every pack', async () => {
    // Everything has come by now: the service worker has it all and is in control.
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
    const sw = await page.evaluate(async () => ({
      caches: await caches.keys(),
      packs: Object.keys(Module.wobTest.packs),
      version: Module.wobTest.version,
    }));
    check(sw.caches.length === 1 && sw.caches[0] === `wobble-puzzles-${sw.version}`,
      `a service worker is in control, its cache named by the build (${sw.caches.join(', ')})`);
    same(sw.packs.length, packNames(buildDir).length, `every pack came in the background (${sw.packs.join(', ')})`);
  });

  step('the picker: puzzle 1 not completed yet', async () => {
    await game.tap('btn_main1');
    await game.waitScreen('jp_menu1');
    await page.waitForTimeout(2200);  // the pop-ins end, for the screenshot
    await game.shot('picker');
    same((await game.object('btn_puzzle1')).frame, 1, 'puzzle 1 is not completed yet');
  });

  step('puzzle 1 played to its win: each piece home, the jingle, Next', async () => {
    await game.tap('btn_puzzle1');
    await game.waitScreen('js1');
    await page.waitForTimeout(1500);  // Play popping in, for the screenshot
    await game.shot('puzzle1');
    await game.tap('btn_play_1');
    await page.waitForTimeout(2500);  // the scatter
    await game.shot('scattered');

    const soundsBefore = (await game.hooks()).sounds.length;
    await page.evaluate(() => Module.wobMeasureOutput());
    for (let i = 0; i < scatterA.length; ++i) {
      const from = [board.x + scatterA[i][0], board.y + scatterA[i][1]];
      const to = [board.x + home(i)[0], board.y + home(i)[1]];
      if (i < 3) await game.mouseDrag(from, to);
      else await game.touchDrag(cdp, from, to, [40, 440]);
      if (i === 2) await game.shot('half-done');
    }
    await page.waitForTimeout(500);  // the last piece's sound, and the win's jingle begun
    const played = (await game.hooks()).sounds.slice(soundsBefore);
    same(played.filter((s) => s === 's_jadipz').length, scatterA.length,
      `each piece went home with the placed sound (${played.join(' ')})`);
    check(played.includes('yey'), 'the win jingle started');
    await page.waitForTimeout(3000);  // the Next button's pop-in
    await game.shot('won');
    const outputPeak = (await game.hooks()).outputPeak;
    check(outputPeak > 0.5 && outputPeak <= Math.pow(10, -1 / 20),
      `the win's sounds together peak at ${(20 * Math.log10(outputPeak)).toFixed(2)} dBFS on the output (at most -1)`);
    check((await game.object('btn_nextplay1_1')).visible, 'Next shows after the win');
  });

  step('Next: puzzle 1 shows its completed look', async () => {
    await game.tap('btn_nextplay1_1');
    await game.waitScreen('jp_menu1');
    await page.waitForTimeout(2200);  // the pop-ins end, for the screenshot
    await game.shot('picker-completed');
    same((await game.object('btn_puzzle1')).frame, 2, 'puzzle 1 shows its completed look');
    await game.report('the game played');
  });

  step('the second tab shows the win on its picker', async () => {
    await other.bringToFront();
    await toPicker(otherGame);
    await otherGame.shot('other-tab-picker');
    same((await otherGame.object('btn_puzzle1')).frame, 2, 'the other tab shows the win on its picker page');
    await other.close();
    await page.bringToFront();
  });

  step('a reload: puzzle 1 still completed, the start-up lines at the debug level', async () => {
    await page.waitForFunction(() => Module.wobTest.pendingWrites === 0, null, { timeout: 5000 });
    lines.length = 0;
    await page.reload();
    await toPicker(game);
    await game.shot('after-reload');
    check(lines.some(([t, l]) => t === 'debug' && l === 'data p30 sudah ada') &&
      !lines.some(([t]) => t === 'log' || t === 'info'), 'the start-up lines of a second visit are debug lines');
    same((await game.object('btn_puzzle1')).frame, 2, 'after a reload puzzle 1 is still completed');
    same((await game.object('btn_puzzle2')).frame, 1, 'after a reload puzzle 2 is still not completed');
  });

  step('a tab that found the store empty starts afresh and takes nothing away', async () => {
    // A second tab that found the store empty (as one does that read it just before the first tab's
    // files were there) makes the files of a first start: the completion the first tab saved stays.
    const late = await context.newPage();
    watch(late, errors);
    await late.addInitScript(() => {
      const open = IDBObjectStore.prototype.openCursor;
      IDBObjectStore.prototype.openCursor = function() { return open.call(this, IDBKeyRange.only('(none)')); };
    });
    const lateGame = new Game(late, shotsDir);
    await late.goto(url);
    await toPicker(lateGame);
    same((await lateGame.object('btn_puzzle1')).frame, 1, 'a tab that found the store empty starts afresh');
    await late.waitForFunction(() => Module.wobTest.pendingWrites === 0, null, { timeout: 5000 });
    await late.close();
    await page.reload();
    await toPicker(game);
    same((await game.object('btn_puzzle1')).frame, 2, 'its first start did not take puzzle 1 away');
    await game.report('after the reload');
  });

  step('with the network gone the game starts, puzzle 1 remembered', async () => {
    await context.setOffline(true);
    try {
      await page.reload();
      await toPicker(game);
      await game.shot('offline');
      same((await game.object('btn_puzzle1')).frame, 2, 'with the network gone the game starts and remembers puzzle 1');
    } finally {
      await context.setOffline(false);
    }
  });

  step('a new build on the host: the old one plays whole, a reload brings the new one whole', async () => {
    // The page that runs carries on whole as the old one; the next start comes up as the new one, whole.
    const next = newerBuild(buildDir);
    server.root = next.dir;
    try {
      await page.reload();
      await game.waitScreen('awal');
      const during = await game.hooks();
      check(during.version === next.old && during.packVersions.every((v) => v === next.old),
        'while the new build comes, the old one plays whole');
      // The new worker takes over at the next start (or at once, when it is ready before the game has
      // drawn its first frame): the page reloads itself into the new build.
      for (const until = Date.now() + 30000; ; await page.waitForTimeout(300)) {
        if (Date.now() > until) assert.fail('the new build never came');
        const state = await page.evaluate(async () => ({
          version: window.Module && Module.wobTest && Module.wobTest.version,
          waiting: !!(await navigator.serviceWorker.getRegistration())?.waiting,
        })).catch(() => ({}));
        if (state.version === next.version) break;
        if (state.waiting) await page.reload().catch(() => null);
      }
      await game.waitScreen('awal');
      await page.waitForFunction((n) => Object.keys(Module.wobTest.packs).length === n, packNames(buildDir).length,
        { timeout: 30000 });
      const after = await page.evaluate(async () => ({
        versions: Module.wobTest.packVersions,
        caches: await caches.keys(),
        script: performance.getEntriesByType('resource').filter((r) => /wobble-puzzles\.(js|wasm)/.test(r.name))
          .map((r) => r.name.split('?v=')[1]),
      }));
      check(after.versions.every((v) => v === next.version) && after.script.every((v) => v === next.version),
        `a reload brings the new build whole (page, code and all ${after.versions.length} packs)`);
      check(after.caches.length === 1 && after.caches[0] === `wobble-puzzles-${next.version}`,
        'the old build\'s cache is gone');
    } finally {
      server.root = buildDir;
      fs.rmSync(next.dir, { recursive: true, force: true });
    }
  });

  step('Back in the installed game is swallowed', async () => {
    // The installed game opens "./?app"; its Back is the device's Back key: the game stays.
    await page.goto(url + '?app');
    await toPicker(game);
    await page.evaluate(() => history.back());
    await page.waitForTimeout(500);  // the Back handled (or not)
    await game.ticks();
    const backed = await game.hooks();
    check(page.url().endsWith('?app') && backed.screen === 'jp_menu1' && backed.backSwallowed === 1,
      'the system\'s Back in the installed game is swallowed, the game stays on its screen');
    await context.close();
  });

  step('Back in an ordinary tab leaves the game\'s page', () => inContext(desktop, async (tab) => {
    const tabPage = await tab.newPage();
    watch(tabPage, errors);
    const tabGame = new Game(tabPage, shotsDir);
    await tabPage.goto(url);
    await tabGame.waitScreen('awal');
    await tabPage.goBack();
    same(tabPage.url(), 'about:blank', 'in an ordinary tab Back leaves the game\'s page');
  }), { needs: 'own' });

  step('a start pack that does not come: the retry button, then the game starts by itself',
    () => inContext(desktop, async (cold) => {
      const coldPage = await cold.newPage();
      watch(coldPage, []);
      const coldGame = playing(coldPage);
      server.fail((p) => p.endsWith('/start.pack'));
      try {
        await coldPage.goto(url);
        await coldPage.waitForFunction(() => Module.wobTest.failures > 0, null, { timeout: 20000 });
        await coldPage.waitForTimeout(200);  // the card shows its retry button, for the screenshot
        await coldGame.shot('start-failed');
        check(await coldPage.evaluate(() => getComputedStyle(document.querySelector('#loading .retry')).display !== 'none'),
          'a start pack that does not come leaves the loading card with a retry button');
      } finally {
        server.fail(null);
      }
      await coldGame.waitScreen('awal', 30000);
      check(true, 'the game then starts by itself');
    }), { needs: 'own' });

  step('a host serving two builds at once: one reload, then the retry button', () => inContext(desktop, async (mix) => {
    // A host that answers with two builds at once (this page, another build's packs) never gets a
    // game of both: the page starts again once, then waits with its retry button.
    const mixed = newerBuild(buildDir);
    server.rootFor = (rel) => (rel.startsWith('/packs/') ? mixed.dir : buildDir);
    try {
      const mixPage = await mix.newPage();
      watch(mixPage, []);
      await mixPage.goto(url);
      await mixPage.waitForFunction(() => performance.getEntriesByType('navigation')[0].type === 'reload' &&
        Module.wobTest.failures > 0, null, { timeout: 20000 });
      await mixPage.waitForTimeout(1500);  // time enough for a second reload, which must not come
      const mixState = await mixPage.evaluate(() => ({
        screen: Module.wobTest.screen, reloads: Module.wobTest.reloads,
        retry: getComputedStyle(document.querySelector('#loading .retry')).display !== 'none',
      }));
      check(mixState.screen === '' && mixState.reloads === 0 && mixState.retry,
        'a host serving two builds at once: one reload, then the retry button, never a mixed game');
    } finally {
      server.rootFor = null;
      fs.rmSync(mixed.dir, { recursive: true, force: true });
    }
  }), { needs: 'own' });

  step('a pack that does not come: the ring with its retry button, then the picker',
    () => inContext(desktop, async (flaky) => {
      // The screen that needs it waits behind a ring with a retry button, tries again by itself, and
      // comes once the network is back.
      const flakyPage = await flaky.newPage();
      watch(flakyPage, []);  // the failed downloads are this step's point
      const flakyGame = playing(flakyPage);
      server.fail((p) => p.endsWith('/jigsaw1.pack'));
      try {
        await flakyPage.goto(url);
        await flakyGame.waitScreen('awal');
        await flakyGame.tap('btn_play');
        await flakyGame.waitScreen('menu');
        await flakyGame.tap('btn_main1');
        await flakyPage.waitForFunction(() => Module.wobTest.failures > 0 && Module.wobTest.waitingFor === 'jp_menu1',
          null, { timeout: 20000 });
        await flakyPage.waitForTimeout(300);  // the ring filling a little, for the screenshot
        await flakyGame.shot('waiting-retry');
        const waitShown = await flakyPage.evaluate(() => {
          const w = document.getElementById('wait');
          const b = w.querySelector('.retry');
          return getComputedStyle(w).display !== 'none' && getComputedStyle(b).display !== 'none';
        });
        check(waitShown && (await flakyGame.hooks()).screen === 'menu',
          'a screen whose pack failed waits behind the ring with a retry button, never an error');
        const failures = (await flakyGame.hooks()).failures;
        await flakyPage.waitForFunction((n) => Module.wobTest.failures > n, failures, { timeout: 20000 });
        check(true, 'the download is tried again by itself');
      } finally {
        server.fail(null);
      }
      await flakyPage.click('#wait .retry');
      await flakyGame.waitScreen('jp_menu1', 20000);
      await flakyPage.waitForTimeout(2200);  // the pop-ins end, for the screenshot
      await flakyGame.shot('after-retry');
      check((await flakyGame.object('btn_puzzle1')).visible &&
        (await flakyPage.evaluate(() => getComputedStyle(document.getElementById('wait')).display)) === 'none',
        'after the retry the picker comes, the ring gone');
    }), { needs: 'own' });

  // A phone held sideways: 844 x 390 CSS pixels at 3 device pixels each, the scene beside the stage.
  const phone = { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
  step('a phone: its device pixels, a tap on Play, filled to its edges sideways, upright and at 4:3',
    () => inContext(phone, async (c) => {
      const phonePage = await c.newPage();
      watch(phonePage, errors);
      const onPhone = playing(phonePage);
      await phonePage.goto(url);
      await onPhone.waitScreen('awal');
      const canvas = await phonePage.evaluate(() => {
        const el = document.getElementById('canvas');
        return [el.width, el.height];
      });
      check(canvas[0] === 2532 && canvas[1] === 1170, `the canvas has the phone's device pixels (${canvas[0]} x ${canvas[1]})`);
      await onPhone.tap('btn_play');
      await onPhone.waitScreen('menu');
      await phonePage.waitForTimeout(2200);  // the pop-ins end, for the screenshot
      await onPhone.shot('phone-menu');
      check((await onPhone.object('btn_main1')).visible, 'a tap on the phone lands on Play (the menu shows)');
      const [wideBlack, wideSampled] = await onPhone.blackEdges();
      same(wideBlack, 0, `the wide phone page is filled to its edges (${wideBlack} of ${wideSampled} edge pixels black)`);
      // Held upright: the picture asking to turn the phone fills the page, and a tap reaches nothing.
      await phonePage.setViewportSize({ width: 390, height: 844 });
      await phonePage.waitForTimeout(300);  // the page turned: the turn picture in its place
      await onPhone.shot('phone-upright');
      const [uprightBlack, uprightSampled] = await onPhone.blackEdges();
      same(uprightBlack, 0, `the upright page is filled to its edges (${uprightBlack} of ${uprightSampled} edge pixels black)`);
      await onPhone.tap('btn_main1');
      await phonePage.waitForTimeout(300);  // time enough for a tap taken to show its screen
      same((await onPhone.dump()).screen, 'menu', 'a tap on the upright page reaches nothing');
      // Turned back, the game goes on where it was.
      await phonePage.setViewportSize({ width: 844, height: 390 });
      await phonePage.waitForTimeout(300);  // turned back: the game in its place again
      await onPhone.tap('btn_main1');
      await onPhone.waitScreen('jp_menu1');
      await onPhone.shot('phone-turned-back');
      // A tablet's 4:3 page: the scene around the stage above and below it.
      await phonePage.setViewportSize({ width: 768, height: 576 });
      await phonePage.waitForTimeout(300);  // the page laid out for the new size
      const [tallBlack, tallSampled] = await onPhone.blackEdges();
      same(tallBlack, 0, `the 4:3 page is filled to its edges (${tallBlack} of ${tallSampled} edge pixels black)`);
      await onPhone.shot('tablet-picker');
    }), { needs: 'own' });

  // A tablet whose browser gives the screen's wake lock and the landscape lock (both stand-ins here,
  // as a headless browser has neither a screen to keep on nor one to turn).
  step('a tablet: the wake lock held, let go when hidden, taken again; the first tap asks for landscape',
    () => inContext({ viewport: { width: 1024, height: 768 }, hasTouch: true }, async (tablet) => {
      await tablet.addInitScript(() => {
        const asked = window.wobAsked = { wake: 0, orientation: [] };
        let hidden = false;
        Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true,
          get: () => (hidden ? 'hidden' : 'visible') });
        Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
        const held = [];
        Object.defineProperty(navigator, 'wakeLock', { configurable: true, value: {
          request: (type) => {
            asked.wake++;
            const lock = Object.assign(new EventTarget(), { type, released: false });
            lock.release = () => {
              if (!lock.released) {
                lock.released = true;
                lock.dispatchEvent(new Event('release'));
              }
              return Promise.resolve();
            };
            if (hidden) return Promise.reject(new DOMException('the page is hidden', 'NotAllowedError'));
            held.push(lock);
            return Promise.resolve(lock);
          },
        } });
        if (screen.orientation) screen.orientation.lock = (o) => { asked.orientation.push(o); return Promise.resolve(); };
        // As the browser does it: a hidden page loses its wake lock.
        window.wobSetHidden = (h) => {
          hidden = h;
          if (h) held.splice(0).forEach((l) => l.release());
          document.dispatchEvent(new Event('visibilitychange'));
        };
      });
      const tabletPage = await tablet.newPage();
      watch(tabletPage, errors);
      const onTablet = playing(tabletPage);
      await tabletPage.goto(url);
      await onTablet.waitScreen('awal');
      await tabletPage.waitForFunction(() => Module.wobTest.awake, null, { timeout: 5000 });
      same(await tabletPage.evaluate(() => window.wobAsked.wake), 1, 'the screen is kept on while the game shows');
      await tabletPage.evaluate(() => window.wobSetHidden(true));
      check(!(await onTablet.hooks()).awake, 'a hidden page holds no wake lock');
      await tabletPage.evaluate(() => window.wobSetHidden(false));
      await tabletPage.waitForFunction(() => Module.wobTest.awake, null, { timeout: 5000 });
      same(await tabletPage.evaluate(() => window.wobAsked.wake), 2, 'the wake lock is taken again when the page comes back');
      await onTablet.tap('btn_play');
      await onTablet.waitScreen('menu');
      await tabletPage.waitForFunction(() => window.wobAsked.orientation.length > 0, null, { timeout: 5000 });
      const turned = await tabletPage.evaluate(() => ({ fs: !!document.fullscreenElement, o: window.wobAsked.orientation }));
      check(turned.fs && turned.o.join() === 'landscape', 'the first tap asks for full screen and the landscape lock');
      await tabletPage.waitForTimeout(1500);  // the pop-ins end, for the screenshot
      await onTablet.shot('tablet-menu');
    }), { needs: 'own' });

  step('no page errors on any page', () => {
    check(errors.length === 0, `no page errors${errors.length ? ': ' + errors.join(' | ') : ''}`);
  }, { needs: 'own' });

  step('the figures beside their goals', async () => {
    console.log('one run each; scripts/web-test.sh --measure takes the median of three:');
    printFigures(await measure(browser, url, { runs: 1 }));
  }, { needs: 'all' });
});
