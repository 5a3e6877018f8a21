// Plays the web build in headless Chromium as a child (and a parent) would:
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
// Screenshots of each step go to build-web/shots/.
//   node play.test.mjs            (scripts/web-test.sh builds the game and runs this)
// Chromium is the one on PATH, or the one CHROMIUM names.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Game, board, ensureDir, findChromium, home, launch, newerBuild, packNames, scatterA, serve, toPicker } from './lib.mjs';
import { measure, printFigures } from './measure.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.env.WOB_WEB_BUILD || path.join(here, '..', '..', 'build-web'));
const shotsDir = path.join(buildDir, 'shots');

function check(cond, what) {
  if (!cond) throw new Error(`failed: ${what}`);
  console.log(`  ok: ${what}`);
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
    if (process.env.WOB_VERBOSE) console.log(`  [page] ${m.type()}: ${m.text()}`);
  });
}

async function main() {
  for (const f of ['index.html', 'sw.js', 'manifest.webmanifest', 'wobble-puzzles.js', 'wobble-puzzles.wasm',
    'packs/start.pack'])
    if (!fs.existsSync(path.join(buildDir, f))) throw new Error(`${buildDir}/${f} is missing: run scripts/web.sh`);
  fs.rmSync(shotsDir, { recursive: true, force: true });
  ensureDir(shotsDir);

  const started = Date.now();
  const server = await serve(buildDir);
  const url = server.url;
  const browser = await launch();
  const errors = [];
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, hasTouch: true });
    const page = await context.newPage();
    const lines = [];
    watch(page, errors, lines);
    const cdp = await context.newCDPSession(page);
    const game = new Game(page, shotsDir);

    console.log(`web test: ${url} in ${findChromium()}`);
    await page.goto(url);
    await game.waitScreen('awal');
    const load = await page.evaluate(() => ({
      firstFrame: Module.wobTest.firstFrameMs,
      title: performance.now(),
    }));
    console.log(`  load (loopback): first frame ${Math.round(load.firstFrame)} ms after navigation; ` +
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

    await page.waitForTimeout(2200);
    await game.shot('title');
    check((await game.object('btn_play')).visible, 'the title shows Play');

    // A second tab, open on the title while the first one plays.
    const other = await context.newPage();
    watch(other, errors);
    const otherGame = new Game(other, shotsDir);
    await other.goto(url);
    await otherGame.waitScreen('awal');
    await page.bringToFront();

    await game.tap('btn_play');
    await game.waitScreen('menu');
    check(await page.evaluate(() => !!document.fullscreenElement), 'the first tap asked for full screen');
    await page.waitForTimeout(2200);
    await game.shot('menu');
    const before = await page.evaluate(() => Module.wobAudioState());
    check((await game.hooks()).sounds.includes('s_balon') && before === 'running',
      'sound plays (the balloon sound on the menu, the audio running)');
    const awake = await game.hooks();
    console.log(`  the screen's wake lock: ${awake.awake ? 'held' : `not given (${awake.awakeRefused || 'no API'})`}`);
    await page.keyboard.press('Escape');
    await page.evaluate(() => document.exitFullscreen && document.fullscreenElement && document.exitFullscreen());
    await page.keyboard.press('Backspace');
    await game.ticks();
    const afterBack = await game.hooks();
    check(afterBack.screen === 'menu' && !afterBack.quit, 'Back (Escape, Backspace) does nothing on the menu');

    // Everything has come by now: the service worker has it all and is in control.
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
    const sw = await page.evaluate(async () => ({
      caches: await caches.keys(),
      packs: Object.keys(Module.wobTest.packs),
      version: Module.wobTest.version,
    }));
    check(sw.caches.length === 1 && sw.caches[0] === `wobble-puzzles-${sw.version}`,
      `a service worker is in control, its cache named by the build (${sw.caches.join(', ')})`);
    check(sw.packs.length === packNames(buildDir).length, `every pack came in the background (${sw.packs.join(', ')})`);

    await game.tap('btn_main1');
    await game.waitScreen('jp_menu1');
    await page.waitForTimeout(2200);
    await game.shot('picker');
    check((await game.object('btn_puzzle1')).frame === 1, 'puzzle 1 is not completed yet');

    await game.tap('btn_puzzle1');
    await game.waitScreen('js1');
    await page.waitForTimeout(1500);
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
    await page.waitForTimeout(500);
    const played = (await game.hooks()).sounds.slice(soundsBefore);
    check(played.filter((s) => s === 's_jadipz').length === scatterA.length,
      `each piece went home with the placed sound (${played.join(' ')})`);
    check(played.includes('yey'), 'the win jingle started');
    await page.waitForTimeout(3000);  // the Next button's pop-in
    await game.shot('won');
    const outputPeak = (await game.hooks()).outputPeak;
    check(outputPeak > 0.5 && outputPeak <= Math.pow(10, -1 / 20),
      `the win's sounds together peak at ${(20 * Math.log10(outputPeak)).toFixed(2)} dBFS on the output (at most -1)`);
    check((await game.object('btn_nextplay1_1')).visible, 'Next shows after the win');

    await game.tap('btn_nextplay1_1');
    await game.waitScreen('jp_menu1');
    await page.waitForTimeout(2200);
    await game.shot('picker-completed');
    check((await game.object('btn_puzzle1')).frame === 2, 'puzzle 1 shows its completed look');
    await game.report('the game played');

    await other.bringToFront();
    await toPicker(otherGame);
    otherGame.step = game.step;
    await otherGame.shot('other-tab-picker');
    game.step = otherGame.step;
    check((await otherGame.object('btn_puzzle1')).frame === 2, 'the other tab shows the win on its picker page');
    await other.close();
    await page.bringToFront();

    await page.waitForFunction(() => Module.wobTest.pendingWrites === 0, null, { timeout: 5000 });
    lines.length = 0;
    await page.reload();
    await toPicker(game);
    await game.shot('after-reload');
    check(lines.some(([t, l]) => t === 'debug' && l === 'data p30 sudah ada') &&
      !lines.some(([t]) => t === 'log' || t === 'info'), 'the start-up lines of a second visit are debug lines');
    check((await game.object('btn_puzzle1')).frame === 2, 'after a reload puzzle 1 is still completed');
    check((await game.object('btn_puzzle2')).frame === 1, 'after a reload puzzle 2 is still not completed');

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
    check((await lateGame.object('btn_puzzle1')).frame === 1, 'a tab that found the store empty starts afresh');
    await late.waitForFunction(() => Module.wobTest.pendingWrites === 0, null, { timeout: 5000 });
    await late.close();
    await page.reload();
    await toPicker(game);
    check((await game.object('btn_puzzle1')).frame === 2, 'its first start did not take puzzle 1 away');
    await game.report('after the reload');

    // No network: the game starts all the same, with its progress.
    await context.setOffline(true);
    await page.reload();
    await toPicker(game);
    await game.shot('offline');
    check((await game.object('btn_puzzle1')).frame === 2, 'with the network gone the game starts and remembers puzzle 1');
    await context.setOffline(false);

    // A new build on the host: the page that runs carries on whole as the old one; the next start
    // comes up as the new one, whole.
    const next = newerBuild(buildDir);
    server.root = next.dir;
    await page.reload();
    await game.waitScreen('awal');
    const during = await game.hooks();
    check(during.version === next.old && during.packVersions.every((v) => v === next.old),
      'while the new build comes, the old one plays whole');
    // The new worker takes over at the next start (or at once, when it is ready before the game has
    // drawn its first frame): the page reloads itself into the new build.
    for (const until = Date.now() + 30000; ; await page.waitForTimeout(300)) {
      if (Date.now() > until) throw new Error('failed: the new build never came');
      const state = await page.evaluate(async () => ({
        version: window.Module && Module.wobTest && Module.wobTest.version,
        waiting: !!(await navigator.serviceWorker.getRegistration())?.waiting,
      })).catch(() => ({}));
      if (state.version === next.version) break;
      if (state.waiting) await page.reload().catch(() => null);
    }
    await game.waitScreen('awal');
    await page.waitForFunction((n) => Object.keys(Module.wobTest.packs).length === n, packNames(buildDir).length, { timeout: 30000 });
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
    server.root = buildDir;
    fs.rmSync(next.dir, { recursive: true, force: true });

    // Back in the installed game (it opens "./?app") is the device's Back key: the game stays.
    await page.goto(url + '?app');
    await toPicker(game);
    await page.evaluate(() => history.back());
    await page.waitForTimeout(500);
    await game.ticks();
    const backed = await game.hooks();
    check(page.url().endsWith('?app') && backed.screen === 'jp_menu1' && backed.backSwallowed === 1,
      'the system\'s Back in the installed game is swallowed, the game stays on its screen');
    await context.close();

    // In an ordinary tab Back leaves the game's page, as on any web page.
    const tab = await browser.newContext({ viewport: { width: 1280, height: 720 }, hasTouch: true });
    const tabPage = await tab.newPage();
    watch(tabPage, errors);
    const tabGame = new Game(tabPage, shotsDir);
    await tabPage.goto(url);
    await tabGame.waitScreen('awal');
    await tabPage.goBack();
    check(tabPage.url() === 'about:blank', 'in an ordinary tab Back leaves the game\'s page');
    await tab.close();

    // The start pack does not come: the loading card shows its retry button, and once the network is
    // back the game starts by itself.
    const cold = await browser.newContext({ viewport: { width: 1280, height: 720 }, hasTouch: true });
    const coldPage = await cold.newPage();
    watch(coldPage, []);
    const coldGame = new Game(coldPage, shotsDir);
    coldGame.step = game.step;
    server.fail((p) => p.endsWith('/start.pack'));
    await coldPage.goto(url);
    await coldPage.waitForFunction(() => Module.wobTest.failures > 0, null, { timeout: 20000 });
    await coldPage.waitForTimeout(200);
    await coldGame.shot('start-failed');
    check(await coldPage.evaluate(() => getComputedStyle(document.querySelector('#loading .retry')).display !== 'none'),
      'a start pack that does not come leaves the loading card with a retry button');
    server.fail(null);
    await coldGame.waitScreen('awal', 30000);
    check(true, 'the game then starts by itself');
    await cold.close();
    game.step = coldGame.step;

    // A host that answers with two builds at once (this page, another build's packs) never gets a
    // game of both: the page starts again once, then waits with its retry button.
    const mixed = newerBuild(buildDir);
    server.rootFor = (rel) => (rel.startsWith('/packs/') ? mixed.dir : buildDir);
    const mix = await browser.newContext({ viewport: { width: 1280, height: 720 }, hasTouch: true });
    const mixPage = await mix.newPage();
    watch(mixPage, []);
    await mixPage.goto(url);
    await mixPage.waitForFunction(() => performance.getEntriesByType('navigation')[0].type === 'reload' &&
      Module.wobTest.failures > 0, null, { timeout: 20000 });
    await mixPage.waitForTimeout(1500);
    const mixState = await mixPage.evaluate(() => ({
      screen: Module.wobTest.screen, reloads: Module.wobTest.reloads,
      retry: getComputedStyle(document.querySelector('#loading .retry')).display !== 'none',
    }));
    check(mixState.screen === '' && mixState.reloads === 0 && mixState.retry,
      'a host serving two builds at once: one reload, then the retry button, never a mixed game');
    server.rootFor = null;
    await mix.close();
    fs.rmSync(mixed.dir, { recursive: true, force: true });

    // A pack that does not come: the screen that needs it waits behind a ring with a retry button,
    // tries again by itself, and comes once the network is back.
    const flaky = await browser.newContext({ viewport: { width: 1280, height: 720 }, hasTouch: true });
    const flakyPage = await flaky.newPage();
    watch(flakyPage, []);  // the failed downloads are this part's point
    const flakyGame = new Game(flakyPage, shotsDir);
    flakyGame.step = game.step;
    server.fail((p) => p.endsWith('/jigsaw1.pack'));
    await flakyPage.goto(url);
    await flakyGame.waitScreen('awal');
    await flakyGame.tap('btn_play');
    await flakyGame.waitScreen('menu');
    await flakyPage.waitForTimeout(400);
    await flakyGame.tap('btn_main1');
    await flakyPage.waitForFunction(() => Module.wobTest.failures > 0 && Module.wobTest.waitingFor === 'jp_menu1',
      null, { timeout: 20000 });
    await flakyPage.waitForTimeout(300);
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
    server.fail(null);
    await flakyPage.click('#wait .retry');
    await flakyGame.waitScreen('jp_menu1', 20000);
    await flakyPage.waitForTimeout(2200);
    await flakyGame.shot('after-retry');
    check((await flakyGame.object('btn_puzzle1')).visible &&
      (await flakyPage.evaluate(() => getComputedStyle(document.getElementById('wait')).display)) === 'none',
      'after the retry the picker comes, the ring gone');
    await flaky.close();
    game.step = flakyGame.step;

    // A phone held sideways: 844 x 390 CSS pixels at 3 device pixels each, the scene beside the stage.
    const phone = await browser.newContext({ viewport: { width: 844, height: 390 }, deviceScaleFactor: 3,
      isMobile: true, hasTouch: true });
    const phonePage = await phone.newPage();
    watch(phonePage, errors);
    const onPhone = new Game(phonePage, shotsDir);
    onPhone.step = game.step;
    await phonePage.goto(url);
    await onPhone.waitScreen('awal');
    const canvas = await phonePage.evaluate(() => {
      const c = document.getElementById('canvas');
      return [c.width, c.height];
    });
    check(canvas[0] === 2532 && canvas[1] === 1170, `the canvas has the phone's device pixels (${canvas[0]} x ${canvas[1]})`);
    await onPhone.tap('btn_play');
    await onPhone.waitScreen('menu');
    await phonePage.waitForTimeout(2200);
    await onPhone.shot('phone-menu');
    check((await onPhone.object('btn_main1')).visible, "a tap on the phone lands on Play (the menu shows)");
    const [wideBlack, wideSampled] = await onPhone.blackEdges();
    check(wideBlack === 0, `the wide phone page is filled to its edges (${wideBlack} of ${wideSampled} edge pixels black)`);
    // Held upright: the picture asking to turn the phone fills the page, and a tap reaches nothing.
    await phonePage.setViewportSize({ width: 390, height: 844 });
    await phonePage.waitForTimeout(300);
    await onPhone.shot('phone-upright');
    const [uprightBlack, uprightSampled] = await onPhone.blackEdges();
    check(uprightBlack === 0, `the upright page is filled to its edges (${uprightBlack} of ${uprightSampled} edge pixels black)`);
    await onPhone.tap('btn_main1');
    await phonePage.waitForTimeout(300);
    check((await onPhone.dump()).screen === 'menu', 'a tap on the upright page reaches nothing');
    // Turned back, the game goes on where it was.
    await phonePage.setViewportSize({ width: 844, height: 390 });
    await phonePage.waitForTimeout(300);
    await onPhone.tap('btn_main1');
    await onPhone.waitScreen('jp_menu1');
    await onPhone.shot('phone-turned-back');
    // A tablet's 4:3 page: the scene around the stage above and below it.
    await phonePage.setViewportSize({ width: 768, height: 576 });
    await phonePage.waitForTimeout(300);
    const [tallBlack, tallSampled] = await onPhone.blackEdges();
    check(tallBlack === 0, `the 4:3 page is filled to its edges (${tallBlack} of ${tallSampled} edge pixels black)`);
    await onPhone.shot('tablet-picker');
    await phone.close();

    // A tablet whose browser gives the screen's wake lock and the landscape lock (both stand-ins here,
    // as a headless browser has neither a screen to keep on nor one to turn): the lock is held while
    // the game shows, goes when the page is hidden, and is taken again when it comes back; the first
    // tap asks for full screen held sideways.
    const tablet = await browser.newContext({ viewport: { width: 1024, height: 768 }, hasTouch: true });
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
    const onTablet = new Game(tabletPage, shotsDir);
    onTablet.step = onPhone.step;
    await tabletPage.goto(url);
    await onTablet.waitScreen('awal');
    await tabletPage.waitForFunction(() => Module.wobTest.awake, null, { timeout: 5000 });
    check((await tabletPage.evaluate(() => window.wobAsked.wake)) === 1, 'the screen is kept on while the game shows');
    await tabletPage.evaluate(() => window.wobSetHidden(true));
    check(!(await onTablet.hooks()).awake, 'a hidden page holds no wake lock');
    await tabletPage.evaluate(() => window.wobSetHidden(false));
    await tabletPage.waitForFunction(() => Module.wobTest.awake, null, { timeout: 5000 });
    check((await tabletPage.evaluate(() => window.wobAsked.wake)) === 2, 'the wake lock is taken again when the page comes back');
    await onTablet.tap('btn_play');
    await onTablet.waitScreen('menu');
    await tabletPage.waitForFunction(() => window.wobAsked.orientation.length > 0, null, { timeout: 5000 });
    const turned = await tabletPage.evaluate(() => ({ fs: !!document.fullscreenElement, o: window.wobAsked.orientation }));
    check(turned.fs && turned.o.join() === 'landscape', 'the first tap asks for full screen and the landscape lock');
    await tabletPage.waitForTimeout(1500);
    await onTablet.shot('tablet-menu');
    await tablet.close();

    check(errors.length === 0, `no page errors${errors.length ? ': ' + errors.join(' | ') : ''}`);

    console.log('figures (one run each; scripts/web-test.sh --measure takes the median of three):');
    printFigures(await measure(browser, url, { runs: 1 }));
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`web test passed in ${((Date.now() - started) / 1000).toFixed(1)} s; screenshots in ${shotsDir}`);
}

main().catch((e) => {
  console.error(`web test: ${e.message}`);
  process.exit(1);
});
