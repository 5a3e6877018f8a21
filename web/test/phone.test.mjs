// Plays the web build on an emulated phone held sideways (844 x 390 CSS pixels, 3 device pixels
// each, real touch events through CDP) and checks what a finger sees:
// - a carried piece rides a layer of its own over the game's canvas: what the page shows (canvas and
//   layer together) is what the stage drawn whole shows, during a carry, after the drop, and while
//   something pops in over the piece's path (then the layer gives way to drawing on the canvas); a
//   matching level's animal rides it too;
// - the piece stays under the finger at every move;
// - the layer is gone after the drop, after a touchcancel (which writes no error to the console) and
//   when the phone is turned upright mid-carry;
// - the sound output is suspended after a while at rest, and the next sound plays;
// - the ring of a mode still loading sits over the control that was tapped, and the loading card
//   fills the screen edge to edge, sideways and upright.
// (The failed downloads of those two parts write console errors of their own: not counted.)
// Screenshots go to build-web/shots/phone-*.png.
//   node phone.test.mjs            (scripts/web-test.sh runs it after play.test.mjs)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Game, board, ensureDir, launch, scatterA, serve, toMode, toScatteredPuzzle } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.env.WOB_WEB_BUILD || path.join(here, '..', '..', 'build-web'));
const shotsDir = path.join(buildDir, 'shots');
export const phone = { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

function check(cond, what) {
  if (!cond) throw new Error(`failed: ${what}`);
  console.log(`  ok: ${what}`);
}

// Where the carried layer is (CSS pixels of its top left corner and its size), or null while hidden.
export function layerState(page) {
  return page.evaluate(() => {
    const l = document.getElementById('carried');
    if (!l || getComputedStyle(l).display === 'none') return null;
    const m = new DOMMatrix(getComputedStyle(l).transform);
    return { x: m.m41, y: m.m42, w: parseFloat(l.style.width), h: parseFloat(l.style.height) };
  });
}

// One finger on the page through CDP, as a phone's touch screen sends it.
export function finger(cdp) {
  const send = (type, pts) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: pts });
  return {
    down: (x, y) => send('touchStart', [{ x, y, id: 1 }]),
    move: (x, y) => send('touchMove', [{ x, y, id: 1 }]),
    up: () => send('touchEnd', []),
    cancel: () => send('touchCancel', []),
  };
}

// Compares two PNG screenshots in a page of its own: how many pixels differ by more than `tolerance`
// in a channel, of how many, and the largest difference; within `rect` (screenshot pixels: x, y, w,
// h) alone when given.
async function differ(browser, a, b, rect = null, tolerance = 24) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    return await page.evaluate(async ([a64, b64, area, tol]) => {
      const load = async (s) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + s;
        await img.decode();
        const c = new OffscreenCanvas(img.width, img.height);
        const ctx = c.getContext('2d');
        ctx.drawImage(img, 0, 0);
        return ctx.getImageData(0, 0, img.width, img.height);
      };
      const [x, y] = [await load(a64), await load(b64)];
      if (x.width !== y.width || x.height !== y.height) return { differing: -1, pixels: 0, largest: 255 };
      let differing = 0, largest = 0;
      const [ax, ay, aw, ah] = area || [0, 0, x.width, x.height];
      for (let i = 0; i < x.data.length; i += 4) {
        const px = (i / 4) % x.width, py = Math.floor(i / 4 / x.width);
        if (px < ax || py < ay || px >= ax + aw || py >= ay + ah) continue;
        const d = Math.max(Math.abs(x.data[i] - y.data[i]), Math.abs(x.data[i + 1] - y.data[i + 1]),
          Math.abs(x.data[i + 2] - y.data[i + 2]));
        if (d > tol) differing++;
        if (d > largest) largest = d;
      }
      return { differing, pixels: aw * ah, largest };
    }, [a.toString('base64'), b.toString('base64'), rect, tolerance]);
  } finally {
    await context.close();
  }
}

async function main() {
  ensureDir(shotsDir);
  for (const f of fs.readdirSync(shotsDir)) if (f.startsWith('phone-')) fs.rmSync(path.join(shotsDir, f));
  const started = Date.now();
  const server = await serve(buildDir);
  const browser = await launch();
  const errors = [];
  // ads.json is the host's file: a build served without one answers 404, as it should.
  const hostsOwn = (url) => /\/ads\.json(\?|$)/.test(url);
  const watch = (page) => {
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error' && !hostsOwn(m.location().url)) errors.push(m.text()); });
  };
  try {
    const context = await browser.newContext(phone);
    const page = await context.newPage();
    watch(page);
    const cdp = await context.newCDPSession(page);
    const game = new Game(page, shotsDir);
    const touch = finger(cdp);
    let shots = 0;
    const shot = async (what) => {
      const bytes = await page.screenshot();
      fs.writeFileSync(path.join(shotsDir, `phone-${String(++shots).padStart(2, '0')}-${what}.png`), bytes);
      return bytes;
    };
    // What the page shows now, against the same moment drawn whole on the canvas alone.
    const asDrawnWhole = async (what) => {
      const shown = await shot(what);
      await page.evaluate(() => Module._wob_draw_whole());
      const whole = await shot(`${what}-whole`);
      const d = await differ(browser, shown, whole);
      check(d.differing >= 0 && d.differing <= d.pixels / 2000,
        `${what}: the page shows what the stage drawn whole shows (${d.differing} of ${d.pixels} pixels ` +
        `differ by more than 24, the largest difference ${d.largest})`);
    };

    console.log(`phone test: ${server.url} at 844 x 390, 3 device pixels a CSS pixel`);
    // The loading card, while the start pack does not come, fills the page sideways and upright.
    const cold = await browser.newContext(phone);
    const coldPage = await cold.newPage();
    server.fail((p) => p.endsWith('/start.pack'));
    await coldPage.goto(server.url);
    await coldPage.waitForFunction(() => Module.wobTest.failures > 0, null, { timeout: 20000 });
    for (const [w, h] of [[844, 390], [390, 844]]) {
      await coldPage.setViewportSize({ width: w, height: h });
      await coldPage.waitForTimeout(200);  // the card laid out for the new size
      await coldPage.screenshot({ path: path.join(shotsDir, `phone-00-loading-${w}x${h}.png`) });
      const card = await coldPage.evaluate(() => {
        const r = document.querySelector('#loading .card').getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];
      });
      check(card[0] === 0 && card[1] === 0 && card[2] === w && card[3] === h,
        `the loading card fills the ${w} x ${h} page edge to edge (${card.join(', ')})`);
    }
    server.fail(null);
    await cold.close();

    // A mode whose pack has not come: its ring sits over the control that was tapped.
    const slow = await browser.newContext(phone);
    const slowPage = await slow.newPage();
    const slowGame = new Game(slowPage, shotsDir);
    server.fail((p) => p.includes('/packs/jigsaw'));
    await slowPage.goto(server.url);
    await slowGame.waitScreen('awal');
    await slowGame.tap('btn_play');
    await slowGame.waitScreen('menu');
    await slowGame.tapsTaken();
    const tapped = await slowGame.object('btn_main1');
    const [tx, ty] = await slowGame.toPage(tapped.bounds[0] + tapped.bounds[2] / 2, tapped.bounds[1] + tapped.bounds[3] / 2);
    await slowPage.touchscreen.tap(tx, ty);
    await slowPage.waitForFunction(() => Module.wobTest.waitingFor === 'jp_menu1', null, { timeout: 20000 });
    await slowPage.waitForTimeout(300);  // the ring filling a little, for the screenshot
    await slowPage.screenshot({ path: path.join(shotsDir, 'phone-00-ring.png') });
    const ring = await slowPage.evaluate(() => {
      const r = document.querySelector('#wait .ring').getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    });
    check(Math.hypot(ring[0] - tx, ring[1] - ty) < 2,
      `the ring sits over the jigsaw mode's button that was tapped (${ring.map(Math.round)} for ${[tx, ty].map(Math.round)})`);
    server.fail(null);
    await slowPage.click('#wait .retry');
    await slowGame.waitScreen('jp_menu1', 30000);
    await slow.close();

    await page.goto(server.url);
    await toScatteredPuzzle(game);
    check((await game.hooks()).screen === 'js1', 'puzzle 1 is scattered on the phone');

    // Piece 1 carried along a path of whole CSS pixels (whole device pixels too).
    const piece = async (i) => game.toPage(board.x + scatterA[i][0], board.y + scatterA[i][1]);
    // Piece i taken and moved four steps of (dx, dy): it rides its layer; where the finger is now.
    const lift = async (i, dx, dy, what) => {
      let [fx, fy] = await piece(i);
      await touch.down(fx, fy);
      await game.ticks();
      for (let k = 0; k < 4; ++k) {
        fx += dx;
        fy += dy;
        await touch.move(fx, fy);
        await game.ticks(1);
      }
      check((await layerState(page)) !== null, what);
      return [fx, fy];
    };
    let [x, y] = await piece(0);
    await touch.down(x, y);
    await game.ticks();
    const offsets = [];
    let inside = true, hidden = 0;
    for (let i = 0; i < 24; ++i) {
      x += 5;
      y += i < 12 ? 2 : -2;
      await touch.move(x, y);
      await game.ticks(1);
      const l = await layerState(page);
      if (!l) {
        hidden++;
        continue;
      }
      offsets.push([x - l.x, y - l.y]);
      inside = inside && x > l.x && x < l.x + l.w && y > l.y && y < l.y + l.h;
    }
    check(offsets.length >= 20, `the carried piece rides its layer (${offsets.length} of 24 moves, ${hidden} on the canvas)`);
    const drift = Math.max(...offsets.map(([ox, oy]) => Math.hypot(ox - offsets[0][0], oy - offsets[0][1])));
    check(inside && drift <= 0.34, `the piece stays under the finger at every move (drift ${drift.toFixed(2)} CSS pixels)`);
    await asDrawnWhole('carry');
    // Drawn whole, the canvas holds the piece again: the next move makes the layer afresh.
    for (let i = 0; i < 3; ++i) {
      x -= 4;
      await touch.move(x, y);
      await game.ticks(1);
    }
    check((await layerState(page)) !== null, 'after a whole drawing the next moves make the layer again');
    await asDrawnWhole('carry-again');
    await touch.up();
    await game.ticks(4);
    await page.waitForTimeout(700);  // where the piece goes after the drop
    check((await layerState(page)) === null, 'the layer is gone after the drop');
    await asDrawnWhole('dropped');

    // A touchcancel (the system takes the touch) ends the carry: the layer goes, nothing is an error.
    [x, y] = await lift(1, 0, 6, 'a second piece carried rides its layer');
    const errorsBefore = errors.length;
    await touch.cancel();
    await game.ticks(4);
    await page.waitForTimeout(700);  // where the piece goes after the cancel
    check((await layerState(page)) === null, 'the layer is gone after a touchcancel');
    check(errors.length === errorsBefore, `a touchcancel writes no error to the console${errors.length > errorsBefore ? ': ' + errors.slice(errorsBefore).join(' | ') : ''}`);
    await asDrawnWhole('touchcancel');

    // Turned upright mid-carry: the turn picture shows, without the layer; turned back, the game goes on.
    [x, y] = await lift(2, 6, 0, 'a third piece carried rides its layer');
    await page.setViewportSize({ width: 390, height: 844 });
    await page.waitForTimeout(400);  // the page turned: the turn picture in its place
    check((await layerState(page)) === null, 'turned upright mid-carry, the layer is gone');
    await asDrawnWhole('upright');
    await touch.up();
    await page.setViewportSize(phone.viewport);
    await page.waitForTimeout(700);  // turned back, the picture drawn again
    check((await layerState(page)) === null && (await game.hooks()).screen === 'js1', 'turned back, the puzzle is there without the layer');
    await asDrawnWhole('turned-back');
    // Something pops in over the carried piece's path: while it is above the piece, the piece is drawn
    // on the canvas (the layer gives way in every frame of it), and the page shows the whole drawing.
    [x, y] = await lift(4, 6, 0, 'a fourth piece carried rides its layer');
    await page.evaluate(() => {
      window.wobLayerSeen = 0;
      const look = () => {
        if (getComputedStyle(document.getElementById('carried')).display !== 'none') window.wobLayerSeen++;
        if (window.wobLayerSeen !== null) requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    // The Next button's picture, popping in ahead of the piece.
    const [nx, ny] = await game.toPage(560, 330);
    check(await page.evaluate(() => Module.ccall('wob_pop_in', 'number', ['string', 'number', 'number'],
      ['ui_next', 560, 330])) === 1, 'the Next button pops in over the path');
    for (let i = 1; i <= 10; ++i) {
      await touch.move(x + ((nx - x) * i) / 10, y + ((ny - y) * i) / 10);
      await game.ticks(1);
    }
    await page.waitForTimeout(700);  // the pop-in ends
    const seen = await page.evaluate(() => {
      const n = window.wobLayerSeen;
      window.wobLayerSeen = null;
      return n;
    });
    check(seen === 0, `with something over it the carried piece is drawn on the canvas (the layer seen in ${seen} frames)`);
    await asDrawnWhole('popped-in-over');
    await touch.up();
    await game.ticks(4);

    // At rest the sound output is suspended; the next sound resumes it and plays.
    await page.waitForFunction(() => Module.wobAudioState() === 'suspended', null, { timeout: 15000, polling: 100 });
    const heard = (await game.hooks()).sounds.length;
    const clock = await page.evaluate(() => Module.wobAudioTime());
    await page.waitForTimeout(500);  // the time the clock must stand
    check(await page.evaluate((t) => Module.wobAudioTime() === t, clock), 'at rest the sound output is suspended (its clock stands)');
    await game.tap('btn_kembalijs_1');
    await game.waitScreen('jp_menu1');
    await page.waitForFunction(() => Module.wobTest.audioResumeMs.length > 0, null, { timeout: 5000 });
    const after = await game.hooks();
    await page.waitForTimeout(300);  // the time the resumed clock must move
    const running = await page.evaluate((t) => ({ state: Module.wobAudioState(), moved: Module.wobAudioTime() - t }), clock);
    check(after.sounds.length > heard && running.state === 'running' && running.moved > 0.2,
      `the next sound (${after.sounds.slice(heard).join(' ')}) plays, the output resumed in ` +
      `${after.audioResumeMs[0].toFixed(1)} ms`);
    await context.close();

    // A matching level's animal rides the layer too, and goes with the drop. (A simple puzzle's piece
    // keeps its place in the stacking order, under the scene's clouds: it is drawn on the canvas.)
    {
      const modeContext = await browser.newContext(phone);
      const modePage = await modeContext.newPage();
      watch(modePage);
      const modeCdp = await modeContext.newCDPSession(modePage);
      const modeGame = new Game(modePage, shotsDir);
      const modeFinger = finger(modeCdp);
      await modePage.goto(server.url);
      await toMode(modeGame, 'btn_main3', 'dp1');
      const o = await modeGame.object('phewan1_1');
      let [mx, my] = await modeGame.toPage(o.bounds[0] + o.bounds[2] / 2, o.bounds[1] + o.bounds[3] / 2);
      await modeFinger.down(mx, my);
      await modeGame.ticks();
      const seen = [];
      for (let i = 0; i < 6; ++i) {
        mx -= 5;
        my += 3;
        await modeFinger.move(mx, my);
        await modeGame.ticks(1);
        const l = await layerState(modePage);
        if (l) seen.push(mx > l.x && mx < l.x + l.w && my > l.y && my < l.y + l.h);
      }
      check(seen.length >= 4 && seen.every((x) => x), `dp1: the carried animal rides its layer, under the finger (${seen.length} of 6 moves)`);
      // Where the layer lies, against the whole drawing (the level's clouds drift by themselves, so
      // only there, and a few pixels of a cloud's edge may differ).
      const l = await layerState(modePage);
      const shown = await modePage.screenshot();
      fs.writeFileSync(path.join(shotsDir, `phone-${String(++shots).padStart(2, '0')}-dp1-carry.png`), shown);
      await modePage.evaluate(() => Module._wob_draw_whole());
      const d = await differ(browser, shown, await modePage.screenshot(),
        [l.x, l.y, l.w, l.h].map((v) => Math.round(v * phone.deviceScaleFactor)));
      check(d.differing <= d.pixels / 500, `dp1: where the layer lies the page shows what the stage drawn whole ` +
        `shows (${d.differing} of ${d.pixels} pixels differ by more than 24, the largest difference ${d.largest})`);
      await modeFinger.up();
      await modeGame.ticks(4);
      check((await layerState(modePage)) === null, 'dp1: the layer is gone after the drop');
      await modeContext.close();
    }

    check(errors.length === 0, `no page errors${errors.length ? ': ' + errors.join(' | ') : ''}`);
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`phone test passed in ${((Date.now() - started) / 1000).toFixed(1)} s; screenshots in ${shotsDir}/phone-*`);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  main().catch((e) => {
    console.error(`phone test: ${e.message}`);
    process.exit(1);
  });
}
