// Plays the web build in headless Chromium as a child would: title, Play, the jigsaw picker, puzzle 1,
// Play, every piece dragged home (three with the mouse, three with a finger while a second finger rests
// elsewhere), the win jingle, back to the picker in its completed look; then a reload of the page still
// shows puzzle 1 completed, a second tab that starts afresh does not take it away, and a phone-sized
// page (3 device pixels a CSS pixel) takes a tap on Play, is filled to its edges sideways, upright
// (the picture asking to turn it, taking no tap) and at a tablet's 4:3.
// Prints the load time and the loop's timings. Screenshots of each step go to build-web/shots/.
//   node play.test.mjs            (scripts/web-test.sh builds the game and runs this)
// Chromium is the one on PATH, or the one CHROMIUM names.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.env.WOB_WEB_BUILD || path.join(here, '..', '..', 'build-web'));
const shotsDir = path.join(buildDir, 'shots');

// The jigsaw board of puzzle 1: 3 x 2 cells of 150, its origin on the stage, each piece's home in
// board coordinates, and where the scatter (layout A) puts each piece.
const board = { x: 290, y: 200, cols: 3, cell: 150 };
const scatterA = [[-170, 40], [-180, 100], [-190, 50], [-160, 240], [360, 60], [390, 230]];
const home = (i) => [(i % board.cols) * board.cell, Math.floor(i / board.cols) * board.cell];

// ---- a static server for the build folder, on a free loopback port ----

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.png': 'image/png',
};

function serve(dir) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const rel = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    const file = path.join(dir, path.normalize(rel));
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Content-Length': fs.statSync(file).size,
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch {}
  }
  throw new Error('no chromium on PATH (apt-get install chromium, or set CHROMIUM)');
}

// ---- the game, through its test hooks ----

class Game {
  constructor(page) {
    this.page = page;
    this.step = 0;
  }
  async hooks() {
    return this.page.evaluate(() => window.Module && Module.wobTest);
  }
  async dump() {
    return JSON.parse(await this.page.evaluate(() => Module.ccall('wob_dump', 'string', [], [])));
  }
  async object(name) {
    const objs = (await this.dump()).objects.filter((o) => o.name === name);
    return objs.reverse().find((o) => o.visible) || objs[0];
  }
  async toPage(x, y) {
    return JSON.parse(await this.page.evaluate(([sx, sy]) => Module.ccall('wob_stage_to_page', 'string',
      ['number', 'number'], [sx, sy]), [x, y]));
  }
  // Waits until the game has run n more frame ticks (input is delivered, and pieces poll, on ticks),
  // or has come to rest (a game with nothing to do runs no ticks at all).
  async ticks(n = 2) {
    await this.page.evaluate((k) => new Promise((resolve) => {
      const end = Module._wob_frame_count() + k;
      let last = -1, still = 0;
      const poll = () => {
        const now = Module._wob_frame_count();
        still = now === last ? still + 1 : 0;
        last = now;
        if (now >= end || still > 10) resolve();
        else requestAnimationFrame(poll);
      };
      poll();
    }), n);
  }
  async waitScreen(label, timeout = 20000) {
    await this.page.waitForFunction((l) => window.Module && Module.wobTest && Module.wobTest.screen === l,
      label, { timeout, polling: 50 });
  }
  async report(when) {
    const st = (await this.dump()).stats;
    console.log(`  ${when}: ${st.frames} frame ticks, slowest ${st.slowestFrameMs.toFixed(1)} ms; ${st.draws} draws, ` +
      `slowest ${st.slowestDrawMs.toFixed(1)} ms; ${(st.textureBytes / 1048576).toFixed(1)} MiB of pictures decoded`);
  }
  // Of pixels sampled along the canvas's four edges, how many are black (bars) and how many there are.
  async blackEdges() {
    return this.page.evaluate(() => {
      const c = document.getElementById('canvas'), ctx = c.getContext('2d');
      let black = 0, n = 0;
      const at = (x, y) => {
        const d = ctx.getImageData(x, y, 1, 1).data;
        n += 1;
        if (d[0] < 12 && d[1] < 12 && d[2] < 12) black += 1;
      };
      for (let k = 0; k <= 16; ++k) {
        const x = Math.floor(((c.width - 1) * k) / 16), y = Math.floor(((c.height - 1) * k) / 16);
        at(1, y); at(c.width - 2, y); at(x, 1); at(x, c.height - 2);
      }
      return [black, n];
    });
  }
  async shot(what) {
    this.step += 1;
    const file = path.join(shotsDir, `${String(this.step).padStart(2, '0')}-${what}.png`);
    await this.page.screenshot({ path: file });
    return file;
  }
  // A finger's tap at the centre of the named control.
  async tap(name) {
    const o = await this.object(name);
    if (!o || !o.visible) throw new Error(`no visible ${name} on ${(await this.dump()).screen}`);
    const [x, y] = await this.toPage(o.bounds[0] + o.bounds[2] / 2, o.bounds[1] + o.bounds[3] / 2);
    await this.page.touchscreen.tap(x, y);
  }
  // The drag engine polls on frame ticks: the pointer moves in steps, with time for a tick at each.
  async mouseDrag(from, to) {
    const m = this.page.mouse;
    const [fx, fy] = await this.toPage(...from);
    const [tx, ty] = await this.toPage(...to);
    await m.move(fx, fy);
    await m.down();
    await this.ticks();
    const steps = 16;
    for (let i = 1; i <= steps; ++i) {
      await m.move(fx + ((tx - fx) * i) / steps, fy + ((ty - fy) * i) / steps);
      await this.ticks(1);
    }
    await this.ticks();
    await m.up();
    await this.ticks();
  }
  // The same with a finger, while a second finger rests elsewhere: only the first one counts.
  async touchDrag(cdp, from, to, otherFinger) {
    const [fx, fy] = await this.toPage(...from);
    const [tx, ty] = await this.toPage(...to);
    const [ox, oy] = await this.toPage(...otherFinger);
    const first = (x, y) => ({ x, y, id: 1 });
    const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    await touch('touchStart', [first(fx, fy)]);
    await this.ticks();
    await touch('touchStart', [first(fx, fy), { x: ox, y: oy, id: 2 }]);
    const steps = 16;
    for (let i = 1; i <= steps; ++i) {
      const p = first(fx + ((tx - fx) * i) / steps, fy + ((ty - fy) * i) / steps);
      await touch('touchMove', [p, { x: ox + i, y: oy, id: 2 }]);
      await this.ticks(1);
    }
    await this.ticks();
    await touch('touchEnd', [{ x: ox + steps, y: oy, id: 2 }]);  // the first finger lifts: its end
    await this.ticks();
    await touch('touchEnd', []);
    await this.ticks();
  }
}

function check(cond, what) {
  if (!cond) throw new Error(`failed: ${what}`);
  console.log(`  ok: ${what}`);
}

// A tap lands at the centre of a control still popping in as well.
async function toPicker(game) {
  await game.waitScreen('awal');
  await game.page.waitForTimeout(300);
  await game.tap('btn_play');
  await game.waitScreen('menu');
  await game.page.waitForTimeout(300);
  await game.tap('btn_main1');
  await game.waitScreen('jp_menu1');
  await game.page.waitForTimeout(2200);  // the pop-ins end: the screenshot shows the page at rest
}

async function main() {
  for (const f of ['index.html', 'wobble-puzzles.js', 'wobble-puzzles.wasm', 'wobble-puzzles.data'])
    if (!fs.existsSync(path.join(buildDir, f))) throw new Error(`${buildDir}/${f} is missing: run scripts/web.sh`);
  fs.rmSync(shotsDir, { recursive: true, force: true });
  fs.mkdirSync(shotsDir, { recursive: true });

  const started = Date.now();
  const server = await serve(buildDir);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true, args });
  const errors = [];
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, hasTouch: true });
    const page = await context.newPage();
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('crash', () => console.log('  the page crashed'));
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text());
      if (process.env.WOB_VERBOSE) console.log(`  [page] ${m.text()}`);
    });
    const cdp = await context.newCDPSession(page);
    const game = new Game(page);

    console.log(`web test: ${url} in ${findChromium()}`);
    await page.goto(url);
    await game.waitScreen('awal');
    const load = await page.evaluate(() => ({
      firstFrame: Module.wobTest.firstFrameMs,
      title: performance.now(),
      data: performance.getEntriesByType('resource').filter((r) => /\.(data|wasm|js)$/.test(r.name))
        .map((r) => [r.name.split('/').pop(), Math.round(r.duration)]),
    }));
    console.log(`  load: first frame ${Math.round(load.firstFrame)} ms after navigation ` +
      `(${load.data.map(([n, d]) => `${n} ${d} ms`).join(', ')}); title after the intro at ${Math.round(load.title)} ms`);
    await page.waitForTimeout(2200);
    await game.shot('title');
    check((await game.object('btn_play')).visible, 'the title shows Play');

    await game.tap('btn_play');
    await game.waitScreen('menu');
    await page.waitForTimeout(2200);
    await game.shot('menu');
    const before = await page.evaluate(() => Module.wobAudioState());
    check((await game.hooks()).sounds.includes('s_balon') && before === 'running',
      'sound plays (the balloon sound on the menu, the audio running)');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Backspace');
    await game.ticks();
    const afterBack = await game.hooks();
    check(afterBack.screen === 'menu' && !afterBack.quit, 'Back (Escape, Backspace) does nothing on the menu');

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
    check((await game.object('btn_nextplay1_1')).visible, 'Next shows after the win');

    await game.tap('btn_nextplay1_1');
    await game.waitScreen('jp_menu1');
    await page.waitForTimeout(2200);
    await game.shot('picker-completed');
    check((await game.object('btn_puzzle1')).frame === 2, 'puzzle 1 shows its completed look');

    await game.report('the game played');
    await page.waitForFunction(() => Module.wobTest.pendingWrites === 0, null, { timeout: 5000 });
    await page.reload();
    await toPicker(game);
    await game.shot('after-reload');
    check((await game.object('btn_puzzle1')).frame === 2, 'after a reload puzzle 1 is still completed');
    check((await game.object('btn_puzzle2')).frame === 1, 'after a reload puzzle 2 is still not completed');

    // A second tab that found the store empty (as one does that read it just before the first tab's
    // files were there) makes the files of a first start: the completion the first tab saved stays.
    const late = await context.newPage();
    late.on('pageerror', (e) => errors.push(String(e)));
    await late.addInitScript(() => {
      const open = IDBObjectStore.prototype.openCursor;
      IDBObjectStore.prototype.openCursor = function() { return open.call(this, IDBKeyRange.only('(none)')); };
    });
    const lateGame = new Game(late);
    await late.goto(url);
    await toPicker(lateGame);
    check((await lateGame.object('btn_puzzle1')).frame === 1, 'a tab that found the store empty starts afresh');
    await late.waitForFunction(() => Module.wobTest.pendingWrites === 0, null, { timeout: 5000 });
    await late.close();
    await page.reload();
    await toPicker(game);
    check((await game.object('btn_puzzle1')).frame === 2, 'its first start did not take puzzle 1 away');

    await game.report('after the reload');

    // A phone held sideways: 844 x 390 CSS pixels at 3 device pixels each, the scene beside the stage.
    const phone = await browser.newContext({ viewport: { width: 844, height: 390 }, deviceScaleFactor: 3,
      isMobile: true, hasTouch: true });
    const phonePage = await phone.newPage();
    phonePage.on('pageerror', (e) => errors.push(String(e)));
    const onPhone = new Game(phonePage);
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
    check(errors.length === 0, `no page errors${errors.length ? ': ' + errors.join(' | ') : ''}`);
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
