// What the browser tests share: a static server for a build folder, Chromium, the game through its
// test hooks, and the figures (load times over throttled links, the drag's cost).
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';

// ---- a static server, as the README asks a host to be ----

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.png': 'image/png', '.pack': 'application/octet-stream',
  '.webmanifest': 'application/manifest+json', '.json': 'application/json',
};

// Serves `dir` on a free loopback port: a file's .gz beside it when the browser takes gzip, URLs with
// the build's version (?v=) as never changing, everything else revalidated. `server.root` may be
// changed to serve another build at the same address (or `server.rootFor(path)` set to choose one
// for each path); `server.requests` lists the paths asked for;
// `server.fail(fn)` makes every request for which fn(path) is true fail (a network that drops them);
// `server.answer(fn)` lets fn(path, res, file) answer a request itself (true when it did).
export function serve(dir) {
  let failing = () => false, answering = () => false;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const rel = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    server.requests.push(rel + url.search);
    if (failing(rel)) {
      req.socket.destroy();
      return;
    }
    const root = server.rootFor ? server.rootFor(rel) : server.root;
    const file = path.join(root, path.normalize(rel));
    if (answering(rel, res, file)) return;
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    const gz = /\bgzip\b/.test(req.headers['accept-encoding'] || '') && fs.existsSync(file + '.gz');
    const body = gz ? file + '.gz' : file;
    const headers = {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Content-Length': fs.statSync(body).size,
      'Cache-Control': url.searchParams.has('v') ? 'public, max-age=31536000, immutable' : 'no-cache',
    };
    if (gz) headers['Content-Encoding'] = 'gzip';
    res.writeHead(200, headers);
    fs.createReadStream(body).pipe(res);
  });
  server.root = path.resolve(dir);
  server.requests = [];
  server.fail = (fn) => { failing = fn || (() => false); };
  server.answer = (fn) => { answering = fn || (() => false); };
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    server.url = `http://127.0.0.1:${server.address().port}/`;
    resolve(server);
  }));
}

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch {}
  }
  throw new Error('no chromium on PATH (apt-get install chromium, or set CHROMIUM)');
}

export async function launch() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: findChromium(), headless: true, args });
}

// ---- the game, through its test hooks ----

export class Game {
  constructor(page, shotsDir) {
    this.page = page;
    this.shotsDir = shotsDir;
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
  // A screen that does not come says where the game stayed instead.
  async waitScreen(label, timeout = 20000) {
    try {
      await this.page.waitForFunction((l) => window.Module && Module.wobTest && Module.wobTest.screen === l,
        label, { timeout, polling: 50 });
    } catch (e) {
      const at = await this.page.evaluate(() => window.Module && Module.wobTest &&
        [Module.wobTest.screen, Module.wobTest.waitingFor]).catch(() => null);
      const where = !at ? 'no game on the page' : `the game on "${at[0]}"${at[1] ? `, waiting for "${at[1]}"` : ''}`;
      throw new Error(`the screen "${label}" did not come (${where}): ${e.message.split('\n')[0]}`);
    }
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
    const file = path.join(this.shotsDir, `${String(this.step).padStart(2, '0')}-${what}.png`);
    await this.page.screenshot({ path: file });
    return file;
  }
  // Waits until a tap is taken again: after a tap that moved to another screen the game holds presses
  // off for a moment (a child's double tap), and a tap in that moment is lost without a word.
  async tapsTaken(timeout = 5000) {
    try {
      await this.page.waitForFunction(() => !Module._wob_presses_held(), null, { timeout, polling: 20 });
    } catch (e) {
      const screen = await this.page.evaluate(() => window.Module && Module.wobTest && Module.wobTest.screen).catch(() => null);
      throw new Error(`the game still held presses off on "${screen}" after ${timeout} ms: ${e.message.split('\n')[0]}`);
    }
  }
  // A finger's tap at the centre of the named control, once the game takes taps.
  async tap(name) {
    await this.tapsTaken();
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

// The jigsaw board of puzzle 1: 3 x 2 cells of 150, its origin on the stage, each piece's home in
// board coordinates, and where the scatter (layout A) puts each piece.
export const board = { x: 290, y: 200, cols: 3, cell: 150 };
export const scatterA = [[-170, 40], [-180, 100], [-190, 50], [-160, 240], [360, 60], [390, 230]];
export const home = (i) => [(i % board.cols) * board.cell, Math.floor(i / board.cols) * board.cell];

// A tap lands at the centre of a control still popping in as well.
export async function toPicker(game) {
  await game.waitScreen('awal');
  await game.tap('btn_play');
  await game.waitScreen('menu');
  await game.tap('btn_main1');
  await game.waitScreen('jp_menu1');
  await game.page.waitForTimeout(2200);  // the pop-ins end: the screenshot shows the page at rest
}

// ---- figures ----

export const links = {
  fast: { name: '10 Mbit/s, 40 ms', latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 2e6 / 8 },
  slow: { name: '1.6 Mbit/s, 150 ms', latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 },
};

// Milliseconds from navigation to the game's first frame, in a fresh browser context (nothing cached)
// over the throttled link.
export async function firstFrameOver(browser, url, link) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  try {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, ...link });
    await page.goto(url);
    await page.waitForFunction(() => window.Module && Module.wobTest && Module.wobTest.firstFrameMs !== null,
      null, { timeout: 60000, polling: 20 });
    const firstFrame = await page.evaluate(() => Module.wobTest.firstFrameMs);
    // When the title is there and ready for a tap, measured from the same start.
    await page.waitForFunction(() => Module.wobTest.screen === 'awal', null, { timeout: 60000, polling: 20 });
    const title = await page.evaluate(() => performance.now());
    // Whether the end of the intro had to wait for the title's pictures (null: a build that does not
    // say, one with all its content there before the first frame).
    const titleWaited = await page.evaluate(() => (Module.wobTest.waits ? Module.wobTest.waits.includes('awal') : null));
    return { firstFrame, title, titleWaited };
  } finally {
    await context.close();
  }
}

export function percentiles(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { n: s.length, p50: at(0.5), p90: at(0.9), p99: at(0.99), max: s[s.length - 1] };
}

// A finger (the mouse) carries piece 1 of puzzle 1 round and round for `seconds` on a page already at
// js1 with the pieces scattered: the main thread's busy share (CDP's task time over wall time) and
// the times between frames the page saw, in milliseconds.
export async function dragFigures(game, cdp, seconds = 3) {
  const page = game.page;
  const from = [board.x + scatterA[0][0], board.y + scatterA[0][1]];
  const [fx, fy] = await game.toPage(...from);
  const [cx, cy] = await game.toPage(400, 260);
  const [rx] = await game.toPage(400 + 120, 260);
  const r = rx - cx;
  await page.mouse.move(fx, fy);
  await page.mouse.down();
  await game.ticks();
  await page.mouse.move(cx + r, cy, { steps: 4 });
  const f = await whileMoving(page, cdp, seconds, async (a) => {
    await page.mouse.move(cx + r * Math.cos(a), cy + r * Math.sin(a));
  });
  await page.mouse.move(fx, fy, { steps: 4 });
  await page.mouse.up();
  await game.ticks();
  return { mainThreadShare: f.busy, frames: f.frames };
}

// Runs `move(angle)` (the angle a little further each time, about every 10 ms) for `seconds`: the
// main thread's busy share (CDP's task time over wall time), the frames a second and the times
// between the frames the page saw, in milliseconds.
export async function whileMoving(page, cdp, seconds, move) {
  await page.evaluate(() => {
    window.wobFrameTimes = [];
    let last = null;
    const tick = (t) => {
      if (last !== null) window.wobFrameTimes.push(t - last);
      last = t;
      if (window.wobFrameTimes) window.wobFrameAsk = requestAnimationFrame(tick);
    };
    window.wobFrameAsk = requestAnimationFrame(tick);
  });
  await cdp.send('Performance.enable');
  const metric = async () => {
    const m = (await cdp.send('Performance.getMetrics')).metrics;
    return Object.fromEntries(m.map((x) => [x.name, x.value]));
  };
  const before = await metric();
  const t0 = Date.now();
  for (let a = 0; Date.now() - t0 < seconds * 1000;) {
    a += 0.12;
    await move(a);
    await page.waitForTimeout(8);
  }
  const after = await metric();
  const wall = (Date.now() - t0) / 1000;
  const frames = await page.evaluate(() => {
    cancelAnimationFrame(window.wobFrameAsk);
    const f = window.wobFrameTimes;
    window.wobFrameTimes = null;
    return f;
  });
  const elapsed = frames.reduce((sum, x) => sum + x, 0);
  return {
    busy: (after.TaskDuration - before.TaskDuration) / (after.Timestamp - before.Timestamp || wall),
    fps: elapsed > 0 ? (1000 * frames.length) / elapsed : 0,
    frames: percentiles(frames.length ? frames : [0]),
  };
}

// From the start to a mode's first screen through the menu's button, its pop-ins over.
export async function toMode(game, button, screen) {
  await game.waitScreen('awal');
  await game.tap('btn_play');
  await game.waitScreen('menu');
  await game.tap(button);
  await game.waitScreen(screen);
  await game.page.waitForTimeout(2500);  // the pop-ins end
}

// Puts a page at puzzle 1 with its pieces scattered, from the start.
export async function toScatteredPuzzle(game) {
  await toPicker(game);
  await game.tap('btn_puzzle1');
  await game.waitScreen('js1');
  await game.tap('btn_play_1');
  await game.page.waitForTimeout(2500);  // the scatter ends
}

export function fmtFrames(f) {
  return `p50 ${f.p50.toFixed(1)} ms, p90 ${f.p90.toFixed(1)} ms, p99 ${f.p99.toFixed(1)} ms, max ${f.max.toFixed(1)} ms ` +
    `(${f.n} frames)`;
}

// Another build of the same game: the build folder with another version, as a new release would
// have (every file that names the version names the new one, the code's own mark too; the rest is the
// same), and the worker's list of sizes and hashes made again for the new files.
export function newerBuild(dir) {
  const version = JSON.parse(fs.readFileSync(path.join(dir, 'packs.json'), 'utf8')).version;
  const next = version.split('').reverse().join('');
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'wob-web-next-'));
  const copy = (rel) => {
    const from = path.join(dir, rel), to = path.join(out, rel);
    if (fs.statSync(from).isDirectory()) {
      fs.mkdirSync(to, { recursive: true });
      for (const f of fs.readdirSync(from)) if (!f.endsWith('.gz') && f !== 'shots') copy(path.join(rel, f));
      return;
    }
    let bytes = fs.readFileSync(from);
    if (/\.(html|js|pack|json|wasm)$/.test(rel)) bytes = Buffer.from(bytes.toString('latin1').split(version).join(next), 'latin1');
    fs.writeFileSync(to, bytes);
  };
  for (const f of ['index.html', 'sw.js', 'manifest.webmanifest', 'packs.json', 'wobble-puzzles.js',
    'wobble-puzzles.wasm', 'packs', 'icons']) copy(f);
  const sw = path.join(out, 'sw.js');
  const text = fs.readFileSync(sw, 'utf8').replace(/^var FILES = (.*);$/m, (_, list) => `var FILES = ${JSON.stringify(
    JSON.parse(list).map((entry) => {
      if (!Array.isArray(entry)) return entry;  // a build whose worker lists URLs only
      const url = entry[0];
      const bytes = fs.readFileSync(path.join(out, url === './' ? 'index.html' : url.replace(/\?.*/, '')));
      return [url, bytes.length, crypto.createHash('sha256').update(bytes).digest('hex')];
    }))};`);
  fs.writeFileSync(sw, text);
  return { dir: out, version: next, old: version };
}

// The build's packs, by name, in the order they are fetched.
export function packNames(dir) {
  return JSON.parse(fs.readFileSync(path.join(dir, 'packs.json'), 'utf8')).packs.map((p) => p.name);
}

export function ensureDir(d) {
  fs.mkdirSync(d, { recursive: true });
}
