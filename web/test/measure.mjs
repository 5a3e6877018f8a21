// The browser build's figures beside their goals: the first frame over two throttled links (nothing
// cached), a second visit online and offline, and a finger carrying a jigsaw piece at 1280 x 720 (the
// main thread's busy share, and the frame times with the CPU slowed four times); then loading on a
// phone over the slow link (measure_network.mjs).
//   node measure.mjs [BUILD_DIR]      (default: build-web; scripts/web-test.sh --measure runs it)
// Works on an older build as well (one without a service worker reports no second visit offline).
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Game, dragFigures, firstFrameOver, fmtFrames, launch, links, serve, toScatteredPuzzle } from './lib.mjs';
import { measureNetwork, printNetworkFigures } from './measure_network.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.argv[2] || process.env.WOB_WEB_BUILD || path.join(here, '..', '..', 'build-web'));

export async function measure(browser, url, { runs = 3 } = {}) {
  const out = {};
  for (const [key, link] of Object.entries(links)) {
    const all = [];
    for (let i = 0; i < runs; ++i) all.push(await firstFrameOver(browser, url, link));
    all.sort((a, b) => a.firstFrame - b.firstFrame);
    out[key] = all[Math.floor(all.length / 2)];  // the median run
  }
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, hasTouch: true });
  try {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    const game = new Game(page);
    await page.goto(url);
    await game.waitScreen('awal');
    // Once everything has come (and a service worker, where there is one, has it all).
    await page.waitForTimeout(4000);
    await page.evaluate(async () => {
      const sw = navigator.serviceWorker;
      if (sw && (await sw.getRegistration())) await sw.ready;
    });
    const again = async () => {
      if (!(await page.reload().then(() => true, () => false))) return null;
      await page.waitForFunction(() => window.Module && Module.wobTest && Module.wobTest.firstFrameMs !== null,
        null, { timeout: 20000, polling: 20 }).catch(() => null);
      return page.evaluate(() => window.Module && Module.wobTest && Module.wobTest.firstFrameMs);
    };
    await again();
    out.second = await again();
    await context.setOffline(true);
    out.offline = await again();
    await context.setOffline(false);
    await page.reload();
    await toScatteredPuzzle(game);
    out.drag = await dragFigures(game, cdp);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    out.dragSlow = await dragFigures(game, cdp);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  } finally {
    await context.close();
  }
  return out;
}

export function printFigures(f) {
  const ms = (x) => (x === null || x === undefined ? 'none' : `${Math.round(x)} ms`);
  const line = (what, value, goal) =>
    console.log(`  ${what.padEnd(44)} ${value.padEnd(44)}${goal ? ` goal ${goal}` : ''}`.trimEnd());
  const title = (r) => `title ${ms(r.title)}${r.titleWaited === true ? ', waited for its pictures'
    : r.titleWaited === false ? ', ready as the intro ends' : ''}`;
  line(`first frame, ${links.fast.name}`, `${ms(f.fast.firstFrame)} (${title(f.fast)})`, 'under 1500 ms');
  line(`first frame, ${links.slow.name}`, `${ms(f.slow.firstFrame)} (${title(f.slow)})`, 'under 5000 ms');
  line('second visit', ms(f.second), 'under 500 ms');
  line('second visit, offline', f.offline ? ms(f.offline) : 'does not start', 'under 500 ms');
  line('drag at 1280 x 720: main thread busy', `${(100 * f.drag.mainThreadShare).toFixed(0)} %`, 'under 25 %');
  line('drag: frame times', fmtFrames(f.drag.frames), '');
  line('drag, CPU 4x slower: main thread busy', `${(100 * f.dragSlow.mainThreadShare).toFixed(0)} %`, '');
  line('drag, CPU 4x slower: frame times', fmtFrames(f.dragSlow.frames), '60 a second (p90 at most 17 ms)');
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const server = await serve(buildDir);
  const browser = await launch();
  try {
    console.log(`figures of ${buildDir}:`);
    printFigures(await measure(browser, server.url));
    printNetworkFigures(await measureNetwork(browser, server.url));
  } finally {
    await browser.close();
    server.close();
  }
}
