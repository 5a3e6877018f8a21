// The web build's ads in headless Chromium, with a local stand-in for the ad network's loader
// (ad-standin.js: records every call, loads nothing from outside) and the host's ads.json:
// - without ads.json: no loader, no call, the game plays as ever;
// - with it: the child-directed and non-personalised tags are set before the loader comes; nothing
//   before the title; one banner unit on the stage's top centre band at 4:3, 16:9 and 21:9 (hidden
//   upright), clear of every control, taking no touch outside its box nor a piece carried over it;
//   an adBreak of type 'next' at exactly the transitions the headless game asks for on the same round
//   (ad-route.script), the game moving on at once when the break ends without an ad; the game paused
//   and silent between beforeAd and afterAd, and adBreakDone alone ending the pause; a stand-in that
//   never answers leaves the game moving on; adConfig told when the sound is suspended and resumed;
//   the service worker caches no ad traffic, and the game starts offline as before;
// - a malformed or oversized ads.json, a loader that does not load: one debug line, no ads, the game
//   plays.
//   node ads.test.mjs        (scripts/web-test.sh builds the game and runs this)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Game, ensureDir, launch, serve } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const buildDir = path.resolve(process.env.WOB_WEB_BUILD || path.join(root, 'build-web'));
const nativeGame = path.resolve(process.env.WOB_NATIVE_GAME || path.join(root, 'build', 'wobble-puzzles'));
const shotsDir = path.join(buildDir, 'shots', 'ads');
const routeFile = path.join(here, 'ad-route.script');

const client = 'ca-pub-0000000000000000';
const goodSettings = { client, banner_slot: '1234567890', interstitials: true, loader: '/standin/adsbygoogle.js' };
const band = { x: 240, y: 0, w: 320, h: 50 };  // the stage's top centre, kept clear of controls

function check(cond, what) {
  if (!cond) throw new Error(`failed: ${what}`);
  console.log(`  ok: ${what}`);
}

// The screens the headless game asks for an interstitial on, one per ask, on the route.
function headlessInterstitials() {
  if (!fs.existsSync(nativeGame)) throw new Error(`${nativeGame} is missing: build the native game (scripts/web-test.sh does)`);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'wob-ads-route-'));
  try {
    const trace = execFileSync(nativeGame, ['--headless', '--data-dir', data, '--script', routeFile], { encoding: 'utf8' });
    let screen = '';
    const shows = [];
    for (const line of trace.split('\n').filter(Boolean)) {
      const ev = JSON.parse(line);
      if (ev.ev === 'error') throw new Error(`the route fails headless: ${ev.text}`);
      if (ev.ev === 'screen') screen = ev.label;
      if (ev.ev === 'ad' && ev.op === 'show') shows.push(screen);
    }
    return shows;
  } finally {
    fs.rmSync(data, { recursive: true, force: true });
  }
}

// The host's folder beside the build: ads.json (as given; none for null) and the stand-in loader.
function hostFiles(dir, settings) {
  fs.rmSync(path.join(dir, 'ads.json'), { force: true });
  if (settings !== null) fs.writeFileSync(path.join(dir, 'ads.json'), typeof settings === 'string' ? settings : JSON.stringify(settings));
}

class Visit {
  constructor(browser, url, viewport = { width: 1280, height: 720 }) {
    Object.assign(this, { browser, url, viewport });
    this.errors = [];
    this.debug = [];
  }
  async open({ hidable = false } = {}) {
    this.context = await this.browser.newContext({ viewport: this.viewport, hasTouch: true });
    if (hidable) {
      // A page the test can hide and show again, as a phone does when the child presses Home.
      await this.context.addInitScript(() => {
        let hidden = false;
        Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true,
          get: () => (hidden ? 'hidden' : 'visible') });
        Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
        window.wobSetHidden = (h) => {
          hidden = h;
          document.dispatchEvent(new Event('visibilitychange'));
        };
      });
    }
    this.page = await this.context.newPage();
    this.page.on('pageerror', (e) => this.errors.push(String(e)));
    this.page.on('console', (m) => {
      if (m.type() === 'debug' && m.text().startsWith('ads:')) this.debug.push(m.text());
      if (m.type() === 'error' && !/\/(ads\.json|standin\/)/.test(m.location().url)) this.errors.push(m.text());
    });
    this.game = new Game(this.page, shotsDir);
    await this.page.goto(this.url);
    await this.game.waitScreen('awal');
    return this;
  }
  async close() { await this.context.close(); }
  ads() { return this.page.evaluate(() => Module.wobTest.ads); }
  standIn() { return this.page.evaluate(() => window.wobStandIn || null); }
  calls(what) { return this.page.evaluate((w) => (window.wobStandIn ? wobStandIn.calls.filter((c) => c.what === w) : []), what); }
  async frames() { return this.page.evaluate(() => Module._wob_frame_count()); }
  // The banner's box in stage coordinates, and whether it shows.
  async banner() {
    const [ox, oy] = await this.game.toPage(0, 0);
    const [sx] = await this.game.toPage(1, 0);
    const box = await this.page.evaluate(() => {
      const units = document.querySelectorAll('ins.adsbygoogle');
      const b = document.getElementById('wob-banner');
      if (!b) return { units: units.length };
      const r = b.getBoundingClientRect();
      return { units: units.length, x: r.x, y: r.y, w: r.width, h: r.height, shown: getComputedStyle(b).visibility === 'visible' };
    });
    if (box.x === undefined) return box;
    const s = sx - ox;
    return { ...box, stage: { x: (box.x - ox) / s, y: (box.y - oy) / s, w: box.w / s, h: box.h / s }, page: box };
  }
}

const near = (a, b) => Math.abs(a - b) < 0.6;
const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

// The banner stands on the band, over the canvas, at this page's shape; no visible control of the
// screen shown lies under it, and a touch just outside its box lands on the game.
async function bannerOnBand(v, what) {
  const b = await v.banner();
  check(b.units === 1 && b.shown && near(b.stage.x, band.x) && near(b.stage.y, band.y) && near(b.stage.w, band.w) &&
    near(b.stage.h, band.h), `${what}: one banner unit on the top centre band ` +
    `(${b.stage ? [b.stage.x, b.stage.y, b.stage.w, b.stage.h].map((n) => n.toFixed(1)).join(', ') : 'none'})`);
  const dump = await v.game.dump();
  const under = dump.objects.filter((o) => o.visible && /^btn/.test(o.name) &&
    overlaps({ x: o.bounds[0], y: o.bounds[1], w: o.bounds[2], h: o.bounds[3] }, band)).map((o) => o.name);
  const outside = await v.page.evaluate((p) => {
    const at = [[p.x - 3, p.y + p.h / 2], [p.x + p.w + 3, p.y + p.h / 2], [p.x + p.w / 2, p.y + p.h + 3],
      [p.x + 2, p.y + p.h + 3], [p.x + p.w - 2, p.y + p.h + 3]];
    return at.map(([x, y]) => document.elementFromPoint(x, y)).filter((e) => e && e.id !== 'canvas')
      .map((e) => e.id || e.tagName);
  }, b.page);
  check(under.length === 0 && outside.length === 0,
    `${what}: no control under it (${under.join(', ') || 'none'}), touches outside it reach the game (${outside.join(', ') || 'all'})`);
}

// Plays the route as a child would: its taps with a finger, its `play` with the hinted moves, its waits.
async function playRoute(v, onScreen) {
  const lines = fs.readFileSync(routeFile, 'utf8').split('\n').map((l) => l.replace(/#.*/, '').trim()).filter(Boolean);
  let started = false;
  for (const line of lines) {
    const [cmd, arg] = line.split(/\s+/);
    if (cmd === 'wait') {
      if (started) await v.page.waitForTimeout(Number(arg) * 1000);
    } else if (cmd === 'tap') {
      started = true;
      const before = (await v.game.hooks()).screen;
      await v.game.tap(arg);
      await v.game.ticks(4);
      const after = (await v.game.hooks()).screen;
      if (after !== before && onScreen) await onScreen(after);
    } else if (cmd === 'play') {
      const where = (await v.game.hooks()).screen;
      for (let moves = 0; moves < 60 && (await v.game.hooks()).screen === where; ++moves) {
        const h = JSON.parse(await v.page.evaluate(() => Module.ccall('wob_hint', 'string', [], [])));
        if (!h) break;
        await v.game.mouseDrag([h[0], h[1]], [h[2], h[3]]);
        await v.page.waitForTimeout(350);  // the drop settles (a piece snaps home, the next pops in)
      }
    } else {
      throw new Error(`the route's ${cmd} is not played in the browser`);
    }
  }
}

// From the jigsaw picker to puzzle 2, and its Play, which asks for an interstitial.
async function playPuzzle2(v) {
  await v.game.tap('btn_puzzle2');
  await v.game.waitScreen('js2');
  await v.game.tap('btn_play_2');
}

// Back to the picker once the scatter has ended.
async function backToPicker(v) {
  await v.page.waitForTimeout(2500);  // the scatter ends
  await v.game.tap('btn_kembalijs_2');
  await v.game.waitScreen('jp_menu1');
}

async function main() {
  if (!fs.existsSync(path.join(buildDir, 'index.html'))) throw new Error(`${buildDir} has no build: run scripts/web.sh`);
  fs.rmSync(shotsDir, { recursive: true, force: true });
  ensureDir(shotsDir);
  const started = Date.now();
  const expected = headlessInterstitials();
  console.log(`ads test: the headless game asks for interstitials on ${expected.join(', ')}`);

  const host = fs.mkdtempSync(path.join(os.tmpdir(), 'wob-ads-host-'));
  fs.mkdirSync(path.join(host, 'standin'));
  fs.copyFileSync(path.join(here, 'ad-standin.js'), path.join(host, 'standin', 'adsbygoogle.js'));
  const server = await serve(buildDir);
  server.rootFor = (rel) => (rel === '/ads.json' || rel.startsWith('/standin/') ? host : buildDir);
  const browser = await launch();
  const errors = [];
  try {
    // ---- without ads.json: nothing at all ----
    hostFiles(host, null);
    let v = await new Visit(browser, server.url).open();
    await v.game.tap('btn_play');
    await v.game.waitScreen('menu');
    const plain = await v.page.evaluate(() => ({
      loader: document.querySelectorAll('script[data-ad-client], ins').length,
      queue: typeof window.adsbygoogle,
      ads: Module.wobTest.ads,
    }));
    check(plain.loader === 0 && plain.queue === 'undefined' && plain.ads.settings === 'none' && v.debug.length === 0 &&
      !server.requests.some((r) => r.startsWith('/standin/')),
      'without ads.json: no loader, no ad queue, no request, not a line said');
    errors.push(...v.errors);
    await v.close();

    // ---- with ads.json: the banner, the breaks on the route, the pause ----
    hostFiles(host, goodSettings);
    server.requests.length = 0;
    v = await new Visit(browser, server.url).open({ hidable: true });
    await v.page.waitForFunction(() => window.wobStandIn && wobStandIn.calls.length >= 2, null, { timeout: 10000 });
    const standIn = await v.standIn();
    check(standIn.atLoad.tagForChildDirectedTreatment === 1 && standIn.atLoad.requestNonPersonalizedAds === 1 &&
      standIn.atLoad.client === client && standIn.atLoad.childDirectedAttribute === '1',
      'the child-directed and non-personalised tags are set before the loader comes, the loader names the client');
    const early = standIn.calls.filter((c) => c.screen !== 'awal' && c.screen !== '');
    const ads = await v.ads();
    check(early.length === 0 && ads.banners.join() === 'awal' && standIn.calls.every((c) => c.what !== 'adBreak'),
      `nothing before the title: the banner asked for on the title (${ads.banners.join()}), no ad break yet`);
    const [bannerCall] = await v.calls('banner');
    check(bannerCall && bannerCall.slot === goodSettings.banner_slot && bannerCall.client === client &&
      bannerCall.childDirectedAttribute === '1', 'the banner unit carries the slot, the client and the child-directed tag');
    const configs = await v.calls('adConfig');
    check(configs.length >= 1 && configs.every((c) => c.preloadAdBreaks === 'on'), 'adConfig preloads the ad breaks');

    for (const [w, h, shape] of [[1280, 720, '16:9'], [1024, 768, '4:3'], [1680, 720, '21:9']]) {
      await v.page.setViewportSize({ width: w, height: h });
      await v.page.waitForTimeout(200);  // the banner placed for the new size
      await bannerOnBand(v, `the title at ${shape}`);
      await v.game.shot(`title-${shape.replace(':', 'x')}`);
    }
    await v.page.setViewportSize({ width: 390, height: 844 });
    await v.page.waitForTimeout(200);
    check(!(await v.banner()).shown, 'upright (the picture asking to turn the device): the banner is hidden');
    await v.game.shot('upright');
    await v.page.setViewportSize({ width: 1280, height: 720 });
    await v.page.waitForTimeout(200);

    // The route, each screen checked as it comes; every break ends without an ad.
    const screens = new Set(['awal']);
    await playRoute(v, async (screen) => {
      if (screens.has(screen)) return;
      screens.add(screen);
      await v.page.waitForTimeout(900);  // the screen's pop-ins end
      await bannerOnBand(v, screen);
    });
    const breaks = await v.calls('adBreak');
    check(breaks.map((b) => b.name).join() === expected.join() && breaks.every((b) => b.type === 'next' &&
      b.callbacks.join() === 'beforeAd,afterAd,adBreakDone'),
      `adBreak({type: 'next'}) exactly where the headless game asks (${breaks.map((b) => b.name).join(', ')})`);
    const done = (await v.ads()).done;
    check(done.length === expected.length && (await v.ads()).pauses === 0 && (await v.game.hooks()).screen === 'menu',
      'each break ended without an ad, and the game moved on at once to the end of the round');
    const finalConfig = (await v.calls('adConfig')).at(-1);
    check(finalConfig.sound === 'on', 'adConfig heard the sound is on once a tap let it play');

    // The sound suspended with the page hidden, and back.
    await v.page.evaluate(() => window.wobSetHidden(true));
    await v.page.waitForTimeout(200);
    const hiddenConfig = (await v.calls('adConfig')).at(-1);
    await v.page.evaluate(() => window.wobSetHidden(false));
    // Shown again with nothing to play, the output rests until the next sound: its sound is on.
    await v.page.waitForTimeout(300);
    const shownConfig = (await v.calls('adConfig')).at(-1);
    check(hiddenConfig.sound === 'off' && shownConfig.sound === 'on' && shownConfig.preloadAdBreaks === 'on',
      'adConfig is told when the sound is suspended (page hidden) and resumed');

    // An ad that shows: paused and silent from beforeAd to afterAd.
    await v.page.evaluate(() => { wobStandIn.mode = 'hold'; });
    await v.game.tap('btn_main1');
    await v.game.waitScreen('jp_menu1');
    await playPuzzle2(v);
    await v.page.waitForFunction(() => Module.wobTest.ads.paused, null, { timeout: 5000 });
    const f0 = await v.frames();
    await v.page.waitForTimeout(600);  // the time the game must stand still
    await v.game.tap('btn_kembalijs_2');
    await v.page.waitForTimeout(400);  // time enough for a tap taken to show its screen
    const during = { frames: (await v.frames()) - f0, audio: await v.page.evaluate(() => Module.wobAudioState()),
      screen: (await v.game.hooks()).screen };
    await v.game.shot('ad-showing');
    check(during.frames === 0 && during.audio === 'suspended' && during.screen === 'js2',
      `between beforeAd and afterAd the game stands still (${during.frames} frames), silent (${during.audio}), taking no tap`);
    await v.page.evaluate(() => wobStandIn.finish(true));
    await v.page.waitForFunction(() => !Module.wobTest.ads.paused, null, { timeout: 5000 });
    await v.page.waitForTimeout(300);  // frames run again, the sound resumes
    check((await v.frames()) > f0 && (await v.page.evaluate(() => Module.wobAudioState())) === 'running',
      'afterAd gives the game and its sound back');
    await backToPicker(v);
    await playPuzzle2(v);
    await v.page.waitForFunction(() => Module.wobTest.ads.paused, null, { timeout: 5000 });
    await v.page.evaluate(() => wobStandIn.finish(false));
    await v.page.waitForFunction(() => !Module.wobTest.ads.paused, null, { timeout: 5000 });
    check(true, 'adBreakDone without afterAd ends the pause too');

    // A stand-in that never answers: the game moves on at once.
    await backToPicker(v);
    await v.page.evaluate(() => { wobStandIn.mode = 'silent'; });
    const asked = (await v.calls('adBreak')).length;
    await playPuzzle2(v);
    await backToPicker(v);
    check((await v.calls('adBreak')).length === asked + 1 && !(await v.ads()).paused,
      'a network that never answers a break leaves the game moving on (the scatter, then Back)');

    // A piece carried up over the banner and back home stays the game's all the way: it goes home.
    await v.page.evaluate(() => { wobStandIn.mode = 'noAd'; });
    await v.game.tap('btn_puzzle1');
    await v.game.waitScreen('js1');
    await v.game.tap('btn_play_1');
    await v.page.waitForTimeout(2500);  // the scatter ends
    const hint = JSON.parse(await v.page.evaluate(() => Module.ccall('wob_hint', 'string', [], [])));
    const soundsBefore = (await v.game.hooks()).sounds.length;
    const via = [band.x + band.w / 2, band.y + band.h / 2];
    const [px, py] = await v.game.toPage(hint[0], hint[1]);
    await v.page.mouse.move(px, py);
    await v.page.mouse.down();
    await v.game.ticks();
    let overBanner = false;
    for (const [from, to] of [[[hint[0], hint[1]], via], [via, [hint[2], hint[3]]]]) {
      for (let i = 1; i <= 12; ++i) {
        const [x, y] = await v.game.toPage(from[0] + ((to[0] - from[0]) * i) / 12, from[1] + ((to[1] - from[1]) * i) / 12);
        await v.page.mouse.move(x, y);
        await v.game.ticks(1);
        if (to === via && i === 12) overBanner = await v.page.evaluate(([x, y]) => {
          const r = document.getElementById('wob-banner').getBoundingClientRect();
          return x > r.left && x < r.right && y > r.top && y < r.bottom;
        }, [x, y]);
      }
    }
    await v.page.mouse.up();
    await v.game.ticks();
    await v.page.waitForTimeout(300);  // the piece snaps home with its sound
    const placed = (await v.game.hooks()).sounds.slice(soundsBefore);
    check(overBanner && placed.includes('s_jadipz'),
      `a piece carried over the banner and back stays the game's, and goes home (${placed.join(' ') || 'no sound'})`);
    await v.game.tap('btn_kembalijs_1');
    await v.game.waitScreen('jp_menu1');

    // The service worker keeps the game's own files only, and the game starts offline as before.
    await v.page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
    await v.page.reload();
    await v.game.waitScreen('awal');
    const cached = await v.page.evaluate(async () => {
      const urls = [];
      for (const k of await caches.keys()) for (const r of await (await caches.open(k)).keys()) urls.push(r.url);
      return urls;
    });
    check(cached.length > 0 && !cached.some((u) => /ads\.json|standin|adsbygoogle/.test(u)),
      `the service worker caches no ad traffic (${cached.length} files of the game's own)`);
    await v.context.setOffline(true);
    v.debug.length = 0;
    await v.page.reload();
    await v.game.waitScreen('awal');
    await v.game.tap('btn_play');
    await v.game.waitScreen('menu');
    check(v.debug.length === 1 && (await v.ads()).banners.length === 0,
      `offline the game starts as ever, without ads (${v.debug.join(' | ')})`);
    errors.push(...v.errors);
    await v.close();

    // ---- settings or a loader that cannot be used: one debug line, no ads, the game plays ----
    const broken = [
      ['a malformed ads.json', '{"client": "ca-pub-0000000000000000", "banner_slot": '],
      ['an oversized ads.json', JSON.stringify(goodSettings).replace('}', `, "x": "${'x'.repeat(5000)}"}`)],
      ['a client that is not a publisher id', { ...goodSettings, client: 'pub-1' }],
      ['a loader that does not load', { ...goodSettings, loader: '/standin/missing.js' }],
    ];
    for (const [what, settings] of broken) {
      hostFiles(host, settings);
      v = await new Visit(browser, server.url).open();
      await v.game.tap('btn_play');
      await v.game.waitScreen('menu');
      await v.page.waitForTimeout(300);  // time enough for an ad client to ask for something
      const state = await v.page.evaluate(() => ({ units: document.querySelectorAll('ins').length,
        standIn: !!window.wobStandIn, banners: Module.wobTest.ads.banners.length }));
      check(v.debug.length === 1 && state.units === 0 && !state.standIn && state.banners === 0,
        `${what}: one debug line (${v.debug[0]}), no ads, the game plays`);
      errors.push(...v.errors);
      await v.close();
    }
    check(errors.length === 0, `no page errors${errors.length ? ': ' + errors.join(' | ') : ''}`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(host, { recursive: true, force: true });
  }
  console.log(`ads test passed in ${((Date.now() - started) / 1000).toFixed(1)} s; screenshots in ${shotsDir}`);
}

main().catch((e) => {
  console.error(`ads test: ${e.message}`);
  process.exit(1);
});
