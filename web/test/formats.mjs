// Lossless WebP against PNG for the baked pictures: the bytes to download and the time the browser
// takes to decode them itself (createImageBitmap, each picture decoded on its own), in Chromium.
//   node formats.mjs CONTENT_DIR WEBP_DIR     (scripts/web-formats.sh makes WEBP_DIR and runs this)
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { launch } from './lib.mjs';

const [contentDir, webpDir] = process.argv.slice(2).map((p) => path.resolve(p));
const pngs = [];
const walk = (d) => {
  for (const f of fs.readdirSync(d)) {
    const p = path.join(d, f);
    if (fs.statSync(p).isDirectory()) walk(p);
    else if (f.endsWith('.png')) pngs.push(path.relative(contentDir, p));
  }
};
walk(contentDir);
const webpOf = (rel) => rel.replace(/\.png$/, '.webp');

const server = http.createServer((req, res) => {
  const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).slice(1);
  if (rel === '') return res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html>');
  const [kind, ...rest] = rel.split('/');
  const file = path.join(kind === 'webp' ? webpDir : contentDir, ...rest);
  if (!file.startsWith(kind === 'webp' ? webpDir : contentDir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return res.writeHead(404).end();
  res.writeHead(200, { 'Content-Type': kind === 'webp' ? 'image/webp' : 'image/png' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch();
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(url);
  const size = (files, dir, map) => files.reduce((s, f) => s + fs.statSync(path.join(dir, map(f))).size, 0);
  const decode = (list) => page.evaluate(async (urls) => {
    const blobs = await Promise.all(urls.map((u) => fetch(u).then((r) => r.blob())));
    const times = [];
    for (let round = 0; round < 3; ++round) {
      const t0 = performance.now();
      for (const b of blobs) (await createImageBitmap(b)).close();
      times.push(performance.now() - t0);
    }
    return Math.min(...times);
  }, list);
  const png = { bytes: size(pngs, contentDir, (f) => f), ms: await decode(pngs.map((f) => `png/${f}`)) };
  const webp = { bytes: size(pngs, webpDir, webpOf), ms: await decode(pngs.map((f) => `webp/${webpOf(f)}`)) };
  const mb = (b) => `${(b / 1048576).toFixed(2)} MiB`;
  console.log(`${pngs.length} pictures`);
  console.log(`  PNG:           ${mb(png.bytes)}, decoded by the browser in ${png.ms.toFixed(0)} ms`);
  console.log(`  lossless WebP: ${mb(webp.bytes)} (${(100 * webp.bytes / png.bytes).toFixed(0)} %), ` +
    `decoded in ${webp.ms.toFixed(0)} ms (${(100 * webp.ms / png.ms).toFixed(0)} %)`);
} finally {
  await browser.close();
  server.close();
}
