// Loading on a phone over a slow link, nothing cached, as a parent hands it to a child: the first
// frame and the bytes before it, the title playable, Play and the jigsaw mode tapped at once and the
// picker playable after that tap, the whole game kept for offline play, and a second visit offline.
// Each figure is printed beside its goal and its value before the content was made small and the
// jigsaw split by picker page.
//   node measure_network.mjs [BUILD_DIR]     (measure.mjs runs it too)
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Game, launch, links, serve } from './lib.mjs';

export const phone = { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

const goals = [
  // key, what, goal (ms or KiB), before
  ['firstFrame', 'first frame', 2500, 3650],
  ['bytesBeforeFirstFrame', 'sent before the first frame', 350, 599],
  ['title', 'title playable', 5000, 6200],
  ['picker', 'jigsaw picker playable after the tap', 6000, 15600],
  ['offlineReady', 'the whole game kept for offline play', 15000, 35000],
  ['secondOffline', 'second visit offline: first frame', 500, null],
];

const until = (page, fn, arg, timeout = 90000) => page.waitForFunction(fn, arg, { timeout, polling: 20 });

// One visit of a fresh phone (nothing cached) over `link`; times in ms from navigation.
export async function phoneVisit(browser, url, link = links.slow) {
  const context = await browser.newContext(phone);
  try {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, ...link });
    // Bytes on the wire (headers too) by request: what a finished request took in all, and what
    // came of one still on its way.
    const requests = new Map();  // id -> {chunks: [[epoch ms, bytes]], done: [epoch ms, bytes] | null}
    const of = (id) => requests.get(id) || requests.set(id, { chunks: [], done: null }).get(id);
    cdp.on('Network.dataReceived', (e) => of(e.requestId).chunks.push([Date.now(), e.encodedDataLength]));
    cdp.on('Network.loadingFinished', (e) => { of(e.requestId).done = [Date.now(), e.encodedDataLength]; });
    const game = new Game(page);
    await page.goto(url);
    await until(page, () => window.Module && Module.wobTest && Module.wobTest.firstFrameMs !== null);
    const origin = await page.evaluate(() => performance.timeOrigin);
    const firstFrame = await page.evaluate(() => Module.wobTest.firstFrameMs);
    const by = origin + firstFrame;
    const bytesBeforeFirstFrame = [...requests.values()].reduce((sum, r) => sum + (r.done && r.done[0] <= by ? r.done[1]
      : r.chunks.filter(([t]) => t <= by).reduce((s, [, b]) => s + b, 0)), 0) / 1024;
    await game.waitScreen('awal', 90000);
    const title = await page.evaluate(() => performance.now());
    // The parent taps Play, and the jigsaw mode as soon as the menu takes a tap.
    await game.tap('btn_play');
    await game.waitScreen('menu', 90000);
    await game.tap('btn_main1');
    const tapped = await page.evaluate(() => performance.now());
    await game.waitScreen('jp_menu1', 90000);
    const picker = (await page.evaluate(() => performance.now())) - tapped;
    // Kept for offline play: the worker holds the whole build and is active.
    let offlineReady = null;
    for (const end = Date.now() + 120000; offlineReady === null && Date.now() < end; await page.waitForTimeout(50)) {
      offlineReady = await page.evaluate(async () => {
        const reg = await navigator.serviceWorker.getRegistration();
        return reg && reg.active && reg.active.state === 'activated' ? performance.now() : null;
      });
    }
    await context.setOffline(true);
    await page.reload();
    await until(page, () => window.Module && Module.wobTest && Module.wobTest.firstFrameMs !== null, null, 20000);
    const secondOffline = await page.evaluate(() => Module.wobTest.firstFrameMs);
    return { firstFrame, bytesBeforeFirstFrame, title, picker, offlineReady, secondOffline };
  } finally {
    await context.close();
  }
}

// The median of `runs` visits, figure by figure.
export async function measureNetwork(browser, url, { runs = 3 } = {}) {
  const all = [];
  for (let i = 0; i < runs; ++i) all.push(await phoneVisit(browser, url));
  const out = {};
  for (const [key] of goals) {
    const xs = all.map((r) => r[key]).sort((a, b) => a - b);
    out[key] = xs[Math.floor(xs.length / 2)];
  }
  return out;
}

export function printNetworkFigures(f) {
  const fmt = (key, x) => (x === null || x === undefined ? 'none'
    : key === 'bytesBeforeFirstFrame' ? `${Math.round(x)} KiB` : `${(x / 1000).toFixed(2)} s`);
  console.log(`  phone ${phone.viewport.width}x${phone.viewport.height} at DPR ${phone.deviceScaleFactor}, ${links.slow.name}, nothing cached:`);
  for (const [key, what, goal, before] of goals) {
    const ok = f[key] !== null && f[key] <= goal;
    console.log(`    ${what.padEnd(40)} ${fmt(key, f[key]).padEnd(10)} goal ${`at most ${fmt(key, goal)}`.padEnd(18)}` +
      ` before ${fmt(key, before).padEnd(10)} ${ok ? 'met' : 'NOT MET'}`);
  }
}

const here = path.dirname(fileURLToPath(import.meta.url));
if (import.meta.url === `file://${process.argv[1]}`) {
  const buildDir = path.resolve(process.argv[2] || path.join(here, '..', '..', 'build-web'));
  const server = await serve(buildDir);
  const browser = await launch();
  try {
    console.log(`loading figures of ${buildDir} (the median of three visits):`);
    printNetworkFigures(await measureNetwork(browser, server.url));
  } finally {
    await browser.close();
    server.close();
  }
}
