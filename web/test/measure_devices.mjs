// The figures of phones and tablets: an emulated phone (844 x 390 CSS pixels, 3 device pixels each)
// and tablet (1180 x 820, 2 each), touch screens driven by real touch events (CDP
// Input.dispatchTouchEvent), the CPU as it is and slowed 4 and 6 times:
// - a finger carrying a jigsaw piece round and round: the main thread's busy share, frames a second
//   and the p90 time between frames; the same frame rates for a simple puzzle's piece and a matching
//   level's animal;
// - the peer: a 3 x 2 jigsaw of puzzle 1's picture at the same size in headbreaker 3.0.0 (a small
//   canvas jigsaw library on Konva, installed from npm into this folder), its piece carried along the
//   same path, its runs alternated with the game's: our busy share as a ratio of its;
// - at rest on the title: the share of a core the whole browser takes; the tab's resident memory and
//   the wasm memory after the three modes have been played;
// - what moving a layer costs this browser by itself (a page that does nothing else), the floor
//   under the carry's busy share on this machine's software compositing.
//   node measure_devices.mjs [BUILD_DIR] [--runs N]     (measure.mjs runs it too)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Game, board, launch, scatterA, serve, toMode, toScatteredPuzzle, whileMoving } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

export const devices = {
  phone: { name: 'phone 844x390 DPR 3', viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  tablet: { name: 'tablet 1180x820 DPR 2', viewport: { width: 1180, height: 820 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
};
const contextOf = ({ viewport, deviceScaleFactor, isMobile, hasTouch }) => ({ viewport, deviceScaleFactor, isMobile, hasTouch });

// The figures of the build before the carried layer (this measurement of it, medians of three, on
// the same shared machine).
const MiB = 1048576;
export const before = {
  phone: { busy1: 0.194, busy4: 0.763, fps4: 60.0, p90_4: 16.7, fps6: 39.2, peerRatio4: 0.97, simple4: [60.0, 16.7],
    simple6: 56.7, matching4: [60.0, 16.7], matching6: 57.7, restCore: 0.026, tab: 264 * MiB, wasm: 64 * MiB },
  tablet: { busy1: 0.256, busy4: 0.758, fps4: 43.3, p90_4: 33.4, fps6: 29.5, peerRatio4: 0.98, simple4: [60.0, 16.7],
    simple6: 60.0, matching4: [60.0, 16.7], matching6: 55.7, restCore: 0.003, tab: 280 * MiB, wasm: 64 * MiB },
};

const touch = (cdp, type, x, y) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }] });

// A finger put down at `from` (CSS pixels), carried to the circle of `r` round `c` and round it for
// `seconds`, then lifted where it started: the main thread's busy share, frames a second and the
// times between frames.
export async function carryFigures(page, cdp, from, c, r, seconds = 3) {
  await touch(cdp, 'touchStart', from[0], from[1]);
  await page.waitForTimeout(100);
  for (let i = 1; i <= 6; ++i)
    await touch(cdp, 'touchMove', from[0] + ((c[0] + r - from[0]) * i) / 6, from[1] + ((c[1] - from[1]) * i) / 6);
  await page.waitForTimeout(100);
  const f = await whileMoving(page, cdp, seconds, (a) => touch(cdp, 'touchMove', c[0] + r * Math.cos(a), c[1] + r * Math.sin(a)));
  for (let i = 1; i <= 6; ++i)
    await touch(cdp, 'touchMove', c[0] + r + ((from[0] - c[0] - r) * i) / 6, c[1] + ((from[1] - c[1]) * i) / 6);
  await touch(cdp, 'touchEnd');
  await page.waitForTimeout(300);  // the drop settles before the next carry
  return f;
}

// ---- the peer: headbreaker on Konva ----

// A folder holding the peer's page: Konva, headbreaker's own sources (CommonJS, loaded by a few lines
// of the page, as a bundler would) and puzzle 1's picture.
function peerFolder(contentDir) {
  const lib = path.join(here, 'node_modules', 'headbreaker');
  if (!fs.existsSync(lib)) return null;
  const konva = [path.join(lib, 'node_modules', 'konva', 'konva.min.js'), path.join(here, 'node_modules', 'konva', 'konva.min.js')]
    .find((f) => fs.existsSync(f));
  const picture = path.join(contentDir, 'art', 'jigsaw', 'pic1@200.png');
  if (!konva || !fs.existsSync(picture)) return null;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wob-peer-'));
  fs.copyFileSync(konva, path.join(dir, 'konva.js'));
  fs.copyFileSync(picture, path.join(dir, 'picture.png'));
  const sources = {};
  for (const f of fs.readdirSync(path.join(lib, 'src'))) if (f.endsWith('.js')) sources[f.slice(0, -3)] = fs.readFileSync(path.join(lib, 'src', f), 'utf8');
  fs.writeFileSync(path.join(dir, 'index.html'), `<!doctype html><html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, user-scalable=no">
<style>html, body { margin: 0; overflow: hidden; background: #c98; touch-action: none; }</style></head>
<body><div id="puzzle"></div><script src="konva.js"></script><script>
const sources = ${JSON.stringify(sources)};
const loaded = {};
function req(name) {
  if (name === 'konva') return window.Konva;
  const key = name.split('/').pop().replace(/\\.js$/, '');  // all of its sources are in one folder
  if (loaded[key]) return loaded[key].exports;
  const module = { exports: {} };
  loaded[key] = module;
  new Function('module', 'exports', 'require', sources[key])(module, module.exports, req);
  return module.exports;
}
window.headbreaker = req('./index');
window.peerReady = new Promise((resolve) => {
  const q = new URLSearchParams(location.search);
  const img = new Image();
  img.onload = () => {
    const size = +q.get('piece');
    const canvas = new headbreaker.Canvas('puzzle', { width: innerWidth, height: innerHeight, pieceSize: size,
      proximity: size / 5, borderFill: size / 10, strokeWidth: 1.5, lineSoftness: 0.18, image: img });
    canvas.adjustImagesToPuzzleHeight();
    canvas.autogenerate({ horizontalPiecesCount: 3, verticalPiecesCount: 2 });
    canvas.shuffle(0.6);
    canvas.draw();
    const p = canvas.puzzle.pieces[0].centralAnchor;
    resolve([p.x, p.y]);
  };
  img.src = 'picture.png';
});
</script></body></html>`);
  // What moving a layer costs this browser by itself: a canvas of the page's size and a small one
  // over it, moved by a CSS transform in every frame, nothing else.
  fs.writeFileSync(path.join(dir, 'floor.html'), `<!doctype html><html><head>
<meta name="viewport" content="width=device-width, initial-scale=1, user-scalable=no">
<style>html, body { margin: 0; overflow: hidden; background: #000; }
canvas { position: fixed; left: 0; top: 0; } #l { pointer-events: none; transform-origin: 0 0; will-change: transform; }</style>
</head><body><canvas id="c"></canvas><canvas id="l"></canvas><script>
const c = document.getElementById('c'), l = document.getElementById('l'), d = devicePixelRatio;
c.width = innerWidth * d; c.height = innerHeight * d;
c.style.width = innerWidth + 'px'; c.style.height = innerHeight + 'px';
const ctx = c.getContext('2d', { alpha: false });
for (let i = 0; i < 200; ++i) { ctx.fillStyle = 'hsl(' + i * 7 + ', 60%, 60%)'; ctx.fillRect((i * 977) % c.width, (i * 491) % c.height, 300, 300); }
l.width = l.height = Math.round(120 * d); l.style.width = l.style.height = '120px';
const lc = l.getContext('2d'); lc.fillStyle = '#e54'; lc.fillRect(10, 10, l.width - 20, l.height - 20);
let a = 0;
const go = () => { a += 0.12; l.style.transform = 'translate(' + (innerWidth / 2 - 60 + 100 * Math.cos(a)) + 'px, ' + (innerHeight / 2 - 60 + 100 * Math.sin(a)) + 'px)'; requestAnimationFrame(go); };
requestAnimationFrame(go);
</script></body></html>`);
  return dir;
}

// The main thread's busy share of the floor page over `seconds` at CPU `rate`.
async function floorFigures(browser, device, url, rate, seconds = 3) {
  const context = await browser.newContext(contextOf(device));
  try {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await page.goto(url);
    await page.waitForTimeout(300);  // the floor page's layer moving
    await cdp.send('Emulation.setCPUThrottlingRate', { rate });
    await cdp.send('Performance.enable');
    const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((x) => [x.name, x.value]));
    const m0 = await metric();
    await page.waitForTimeout(seconds * 1000);
    const m1 = await metric();
    return (m1.TaskDuration - m0.TaskDuration) / (m1.Timestamp - m0.Timestamp);
  } finally {
    await context.close();
  }
}

// ---- the game's three carries ----

// Where a named object's centre is on the page.
async function centreOf(game, name) {
  const o = await game.object(name);
  return game.toPage(o.bounds[0] + o.bounds[2] / 2, o.bounds[1] + o.bounds[3] / 2);
}

// ---- the whole browser's processes ----

// The CPU seconds (user and system) and the resident memory (all of it, and its anonymous, file-backed
// and shared parts) of every process this one started.
function processes() {
  const parent = new Map();
  const stat = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      parent.set(+pid, +f[1]);
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const kib = (k) => 1024 * +((status.match(new RegExp(`${k}:\\s+(\\d+)`)) || [0, 0])[1]);
      stat.set(+pid, { cpu: (+f[11] + +f[12]) / 100, rss: kib('VmRSS'), anon: kib('RssAnon'), file: kib('RssFile'),
        shmem: kib('RssShmem'), renderer: cmd.includes('--type=renderer') });
    } catch {}
  }
  const mine = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p)) if (p === process.pid) return true;
    return false;
  };
  return [...stat.entries()].filter(([pid]) => pid !== process.pid && mine(pid)).map(([pid, s]) => ({ pid, ...s }));
}

async function restFigures(page, seconds = 10) {
  const cpu = () => processes().reduce((s, p) => s + p.cpu, 0);
  const c0 = cpu(), t0 = Date.now();
  await page.waitForTimeout(seconds * 1000);
  return (cpu() - c0) / ((Date.now() - t0) / 1000);
}

// ---- all of it ----

export async function measureDevices(browser, url, contentDir, { runs = 3 } = {}) {
  const peerDir = peerFolder(contentDir);
  const peer = peerDir ? await serve(peerDir) : null;
  const out = {};
  try {
    for (const [key, device] of Object.entries(devices)) {
      const runsOf = { game: { 1: [], 4: [], 6: [] }, peer: { 1: [], 4: [], 6: [] }, simple: { 4: [], 6: [] }, matching: { 4: [], 6: [] } };
      // The game at the scattered puzzle in one page, the peer in another context; each CPU rate
      // carried in one, then the other, `runs` times over.
      const context = await browser.newContext(contextOf(device));
      const page = await context.newPage();
      const cdp = await context.newCDPSession(page);
      const game = new Game(page);
      await page.goto(url);
      await toScatteredPuzzle(game);
      const from = await game.toPage(board.x + scatterA[0][0], board.y + scatterA[0][1]);
      const c = await game.toPage(400, 260);
      const r = (await game.toPage(520, 260))[0] - c[0];
      const pieceCss = (await game.toPage(150, 0))[0] - (await game.toPage(0, 0))[0];
      let peerPage = null, peerCdp = null, peerFrom = null, peerContext = null;
      if (peer) {
        peerContext = await browser.newContext(contextOf(device));
        peerPage = await peerContext.newPage();
        peerCdp = await peerContext.newCDPSession(peerPage);
        await peerPage.goto(`${peer.url}?piece=${pieceCss.toFixed(2)}`);
        peerFrom = await peerPage.evaluate(() => window.peerReady);
      }
      for (let i = 0; i < runs; ++i) {
        for (const rate of [1, 4, 6]) {
          await cdp.send('Emulation.setCPUThrottlingRate', { rate });
          runsOf.game[rate].push(await carryFigures(page, cdp, from, c, r));
          await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
          if (peerPage) {
            await peerCdp.send('Emulation.setCPUThrottlingRate', { rate });
            // The peer's piece, wherever the last carry left it.
            runsOf.peer[rate].push(await carryFigures(peerPage, peerCdp, peerFrom, c, r));
            await peerCdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
          }
        }
      }
      if (peerContext) await peerContext.close();
      const floor = [];
      if (peer) for (let i = 0; i < runs; ++i) floor.push(await floorFigures(browser, device, `${peer.url}floor.html`, 4));
      // The jigsaw's memory, before its page goes.
      const tabAfter = () => processes().filter((p) => p.renderer).sort((a, b) => b.rss - a.rss)[0];
      const jigsawMemory = (await game.dump()).memory;
      const jigsawTab = tabAfter();
      // At rest on the title (the sound output suspended by then), in a fresh page.
      const rest = await context.newPage();
      await page.close();
      const restGame = new Game(rest);
      await rest.goto(url);
      await restGame.waitScreen('awal');
      await rest.waitForTimeout(6000);
      const restCore = await restFigures(rest);
      // A simple puzzle's piece and a matching level's animal, carried the same way.
      const restCdp = await context.newCDPSession(rest);
      for (const [mode, button, screen, name] of [['simple', 'btn_main2', 'pz1', 'pc1'], ['matching', 'btn_main3', 'dp1', 'phewan1_1']]) {
        await rest.reload();
        await toMode(restGame, button, screen);
        const start = await centreOf(restGame, name);
        for (let i = 0; i < runs; ++i) {
          for (const rate of [4, 6]) {
            await restCdp.send('Emulation.setCPUThrottlingRate', { rate });
            runsOf[mode][rate].push(await carryFigures(rest, restCdp, start, c, r));
            await restCdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
          }
        }
      }
      const later = (await restGame.dump()).memory;
      const memory = jigsawMemory && later ? { wasmBytes: Math.max(jigsawMemory.wasmBytes, later.wasmBytes),
        heapPeak: Math.max(jigsawMemory.heapPeak, later.heapPeak) } : null;
      const laterTab = tabAfter();
      const tab = laterTab.rss > jigsawTab.rss ? laterTab : jigsawTab;
      await context.close();
      const median = (xs, f) => {
        if (!xs || !xs.length) return null;
        const s = xs.map(f).sort((a, b) => a - b);
        return s[Math.floor(s.length / 2)];
      };
      const fig = (list) => ({ busy: median(list, (x) => x.busy), fps: median(list, (x) => x.fps), p90: median(list, (x) => x.frames.p90) });
      out[key] = {
        game: { 1: fig(runsOf.game[1]), 4: fig(runsOf.game[4]), 6: fig(runsOf.game[6]) },
        peer: peer ? { 1: fig(runsOf.peer[1]), 4: fig(runsOf.peer[4]), 6: fig(runsOf.peer[6]) } : null,
        simple: { 4: fig(runsOf.simple[4]), 6: fig(runsOf.simple[6]) },
        matching: { 4: fig(runsOf.matching[4]), 6: fig(runsOf.matching[6]) },
        restCore, tab, memory, floor: floor.length ? floor.sort((a, b) => a - b)[Math.floor(floor.length / 2)] : null,
      };
    }
  } finally {
    if (peer) peer.close();
    if (peerDir) fs.rmSync(peerDir, { recursive: true, force: true });
  }
  return out;
}

export function printDeviceFigures(f) {
  const pct = (x) => (x === null || x === undefined ? 'none' : `${(100 * x).toFixed(1)} %`);
  const num = (x, d = 1) => (x === null || x === undefined ? 'none' : x.toFixed(d));
  const line = (what, value, goal, was) =>
    console.log(`  ${what.padEnd(50)} ${value.padEnd(26)} goal ${goal.padEnd(20)} before ${was}`);
  for (const [key, d] of Object.entries(f)) {
    const b = before[key], g = d.game;
    console.log(`  ${devices[key].name}:`);
    line('carry a jigsaw piece, CPU 1x: main thread busy', pct(g[1].busy), 'at most 15 %', pct(b.busy1));
    line('  CPU 4x: main thread busy', pct(g[4].busy), 'at most 30 %', pct(b.busy4));
    line('  CPU 4x: frames a second, p90', `${num(g[4].fps)} / ${num(g[4].p90)} ms`, '60 / at most 17.5 ms', `${b.fps4} / ${b.p90_4} ms`);
    line('  CPU 6x: frames a second', num(g[6].fps), 'at least 50', `${b.fps6}`);
    if (d.floor !== null)
      line('  a page only moving a layer over a canvas, CPU 4x', pct(d.floor), '(this browser\'s own cost)', '');
    if (d.peer) {
      line('  headbreaker, same path, CPU 1x: busy', pct(d.peer[1].busy), '', '');
      line('  headbreaker, CPU 4x: busy; frames a second', `${pct(d.peer[4].busy)}; ${num(d.peer[4].fps)}`, '', '');
      line('  headbreaker, CPU 6x: frames a second', num(d.peer[6].fps), '', '');
      line('  our busy share / headbreaker\'s, CPU 4x', num(g[4].busy / d.peer[4].busy, 2), 'at most 0.4', num(b.peerRatio4, 2));
      line('  our frames a second / headbreaker\'s, CPU 6x', num(g[6].fps / d.peer[6].fps, 2), '', '');
    } else {
      console.log('  (no peer: run npm ci in web/test for headbreaker)');
    }
    line('carry a simple puzzle\'s piece, CPU 4x: frames, p90', `${num(d.simple[4].fps)} / ${num(d.simple[4].p90)} ms`, '60 / at most 17.5 ms', `${b.simple4[0]} / ${b.simple4[1]} ms`);
    line('  CPU 6x: frames a second', num(d.simple[6].fps), 'at least 50', `${b.simple6}`);
    line('carry a matching animal, CPU 4x: frames, p90', `${num(d.matching[4].fps)} / ${num(d.matching[4].p90)} ms`, '60 / at most 17.5 ms', `${b.matching4[0]} / ${b.matching4[1]} ms`);
    line('  CPU 6x: frames a second', num(d.matching[6].fps), 'at least 50', `${b.matching6}`);
    line('at rest on the title: the browser\'s share of a core', pct(d.restCore), 'at most 0.3 %', pct(b.restCore));
    const mib = (x) => `${(x / 1048576).toFixed(0)} MiB`;
    line('the tab\'s resident memory, three modes played', mib(d.tab.rss), 'at most 200 MiB', mib(b.tab));
    line('  of which anonymous; shared memory; files (libraries)', `${mib(d.tab.anon)}; ${mib(d.tab.shmem)}; ${mib(d.tab.file)}`, '', '');
    if (d.memory)
      line('wasm memory; the heap\'s peak footprint', `${(d.memory.wasmBytes / 1048576).toFixed(0)} MiB; ${(d.memory.heapPeak / 1048576).toFixed(1)} MiB`, 'what the game needs', `${b.wasm / MiB} MiB at start`);
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const runsAt = args.indexOf('--runs');
  const runs = runsAt >= 0 ? +args.splice(runsAt, 2)[1] : 3;
  const buildDir = path.resolve(args[0] || process.env.WOB_WEB_BUILD || path.join(here, '..', '..', 'build-web'));
  const contentDir = path.resolve(process.env.WOB_CONTENT || path.join(here, '..', '..', 'build', 'content'));
  const server = await serve(buildDir);
  const browser = await launch();
  try {
    console.log(`phone and tablet figures of ${buildDir} (medians of ${runs}):`);
    printDeviceFigures(await measureDevices(browser, server.url, contentDir, { runs }));
  } finally {
    await browser.close();
    server.close();
  }
}
