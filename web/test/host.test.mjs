// The browser build as a host serves it:
// - the served folder (build-web/site/, which scripts/web.sh writes) holds the files its manifest
//   (build-web/site.manifest) lists and nothing else, each with its listed SHA-256, and they are the
//   files the release step says a host serves (build-web/site.list); the check itself is shown
//   failing on a small folder holding a stray, a changed and a missing file;
// - the folder through Debian's own nginx with our snippet (packaging/web/nginx.conf) on 127.0.0.1:
//   the headers the README asks for, the code, the start pack and the page sent compressed (their
//   .gz, byte for byte), nothing of the build tree reachable, and the game's first frame in
//   Chromium; then the first frame over throttled links (printed, not judged);
// - the same headers through Debian's lighttpd with packaging/web/lighttpd.conf.
//   node host.test.mjs [BUILD_DIR]          (scripts/web-test.sh runs it; default build-web)
//   node host.test.mjs --stock [BUILD_DIR]  only the first frames through nginx as it comes,
//                                           without the snippet (to compare)
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { ensureDir, firstFrameOver, launch, links } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..');
const stock = process.argv[2] === '--stock';
const buildDir = path.resolve(process.argv[stock ? 3 : 2] || process.env.WOB_WEB_BUILD || path.join(root, 'build-web'));
const siteDir = path.join(buildDir, 'site');
const NGINX = process.env.NGINX || '/usr/sbin/nginx';
const LIGHTTPD = process.env.LIGHTTPD || '/usr/sbin/lighttpd';

let failures = 0;
function check(cond, what) {
  console.log(`  ${cond ? 'ok' : 'FAILED'}: ${what}`);
  if (!cond) failures += 1;
}

// ---- the served folder and its manifest ----

function filesUnder(dir, rel = '') {
  const out = [];
  for (const e of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
    const r = rel ? `${rel}/${e.name}` : e.name;
    if (e.isDirectory()) out.push(...filesUnder(dir, r));
    else out.push(r);  // a link, a pipe or anything else counts as a file the host would see
  }
  return out;
}

// What is wrong with `dir` against `manifest` (sha256sum's lines: "HASH  PATH"): a file it does not
// list, a listed file missing or with other bytes.
export function folderProblems(dir, manifest) {
  const listed = new Map();
  for (const line of manifest.split('\n').filter(Boolean)) {
    const m = /^([0-9a-f]{64}) [ *](.+)$/.exec(line);
    if (!m) return [`a manifest line that is not "HASH  PATH": ${JSON.stringify(line)}`];
    listed.set(m[2], m[1]);
  }
  const problems = [];
  const present = new Set(filesUnder(dir));
  for (const f of present) {
    if (!listed.has(f)) problems.push(`${f}: in the folder, not in the manifest`);
    else if (crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, f))).digest('hex') !== listed.get(f)) {
      problems.push(`${f}: not the bytes the manifest lists`);
    }
  }
  for (const f of listed.keys()) if (!present.has(f)) problems.push(`${f}: in the manifest, not in the folder`);
  return problems.sort();
}

function checkFolder() {
  console.log(`the served folder ${siteDir}:`);
  const manifest = fs.readFileSync(path.join(buildDir, 'site.manifest'), 'utf8');
  const problems = folderProblems(siteDir, manifest);
  check(problems.length === 0, `it holds what site.manifest lists, and nothing else${problems.length ? ': ' + problems.join('; ') : ''}`);
  const released = fs.readFileSync(path.join(buildDir, 'site.list'), 'utf8').split('\n').filter(Boolean).sort();
  check(JSON.stringify(filesUnder(siteDir).sort()) === JSON.stringify(released),
    `it holds the ${released.length} files the release step lists for a host`);
  const packs = JSON.parse(fs.readFileSync(path.join(buildDir, 'packs.json'), 'utf8')).packs;
  check(packs.every((p) => fs.existsSync(path.join(siteDir, 'packs', `${p.name}.pack`))), `every pack the page asks for (${packs.length})`);

  // The check on a folder that is not what its manifest says.
  const fixture = fs.mkdtempSync(path.join(os.tmpdir(), 'wob-site-'));
  try {
    const sum = (text) => crypto.createHash('sha256').update(text).digest('hex');
    fs.mkdirSync(path.join(fixture, 'packs'));
    fs.writeFileSync(path.join(fixture, 'index.html'), 'page');
    fs.writeFileSync(path.join(fixture, 'packs', 'start.pack'), 'changed');
    fs.writeFileSync(path.join(fixture, 'CMakeCache.txt'), 'stray');
    const listing = `${sum('page')}  index.html\n${sum('start')}  packs/start.pack\n${sum('code')}  wobble-puzzles.js\n`;
    check(JSON.stringify(folderProblems(fixture, listing)) === JSON.stringify([
      'CMakeCache.txt: in the folder, not in the manifest',
      'packs/start.pack: not the bytes the manifest lists',
      'wobble-puzzles.js: in the manifest, not in the folder',
    ]), 'the check finds a stray file, a changed one and a missing one');
  } finally {
    fs.rmSync(fixture, { recursive: true, force: true });
  }
}

// ---- Debian's nginx with the snippet ----

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A server program on a free port of 127.0.0.1 with the configuration `config(dir, port)` makes, in a
// folder of its own where everything it writes stays; up once the port takes connections.
async function startServer(name, program, args, config) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `wob-${name}-`));
  fs.chmodSync(dir, 0o755);
  const port = await freePort();
  fs.writeFileSync(path.join(dir, 'server.conf'), config(dir, port));
  const proc = spawn(program, args(dir), { stdio: ['ignore', 'inherit', 'inherit'] });
  let exited = null;
  proc.on('exit', (code) => { exited = code; });
  for (let i = 0; i < 100 && exited === null; ++i) {
    const up = await new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); });
      c.on('error', () => resolve(false));
    });
    if (up) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  if (exited !== null) {
    const log = fs.existsSync(path.join(dir, 'error.log')) ? fs.readFileSync(path.join(dir, 'error.log'), 'utf8') : '';
    throw new Error(`${name} did not start (exit ${exited}): ${log}`);
  }
  return {
    name,
    url: `http://127.0.0.1:${port}/`,
    port,
    stop: () => new Promise((resolve) => {
      const done = () => {
        fs.rmSync(dir, { recursive: true, force: true });
        resolve();
      };
      if (exited !== null) return done();
      proc.on('exit', done);
      proc.kill(name === 'nginx' ? 'SIGQUIT' : 'SIGTERM');
    }),
  };
}

// nginx with the http block of Debian's stock nginx.conf, serving the folder with our snippet (or
// without it).
function startNginx({ snippet = true } = {}) {
  return startServer('nginx', NGINX, (dir) => ['-p', dir, '-c', path.join(dir, 'server.conf'), '-e', path.join(dir, 'error.log')],
    (dir, port) => `
daemon off;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log;
events { worker_connections 64; }
http {
  sendfile on;
  tcp_nopush on;
  types_hash_max_size 2048;
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log off;
  gzip on;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  server {
    listen 127.0.0.1:${port};
    server_name localhost;
    root ${siteDir};
    ${snippet ? `include ${path.join(root, 'packaging', 'web', 'nginx.conf')};` : ''}
  }
}
`);
}

// lighttpd with Debian's own list of types and our snippet.
function startLighttpd() {
  return startServer('lighttpd', LIGHTTPD, (dir) => ['-D', '-f', path.join(dir, 'server.conf')], (dir, port) => `
server.document-root = "${siteDir}"
server.bind = "127.0.0.1"
server.port = ${port}
server.errorlog = "${dir}/error.log"
include_shell "/usr/share/lighttpd/create-mime.conf.pl"
include "${path.join(root, 'packaging', 'web', 'lighttpd.conf')}"
`);
}

// One request, as a browser that takes gzip makes it: the status, the headers, the body as sent.
function get(port, urlPath, acceptGzip = true) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: urlPath,
      headers: acceptGzip ? { 'Accept-Encoding': 'gzip, deflate, br' } : {} }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
  });
}

async function checkHeaders(server) {
  console.log(`Debian's ${server.name} with packaging/web/${server.name}.conf, at ${server.url}:`);
  const version = JSON.parse(fs.readFileSync(path.join(buildDir, 'packs.json'), 'utf8')).version;
  const v = `?v=${version}`;
  const icon = fs.readdirSync(path.join(siteDir, 'icons'))[0];
  // path asked for, the file it is, Cache-Control, Content-Type (a prefix), sent compressed
  const rows = [
    ['/', 'index.html', 'no-cache', 'text/html', true],
    ['/sw.js', 'sw.js', 'no-cache', null, false],
    ['/manifest.webmanifest', 'manifest.webmanifest', 'no-cache', 'application/manifest+json', false],
    [`/icons/${icon}`, `icons/${icon}`, 'no-cache', 'image/png', false],
    [`/wobble-puzzles.js${v}`, 'wobble-puzzles.js', 'public, max-age=31536000, immutable', null, true],
    [`/wobble-puzzles.wasm${v}`, 'wobble-puzzles.wasm', 'public, max-age=31536000, immutable', 'application/wasm', true],
    [`/packs/start.pack${v}`, 'packs/start.pack', 'public, max-age=31536000, immutable', null, true],
  ];
  for (const [url, file, cache, type, compressed] of rows) {
    const r = await get(server.port, url);
    const want = fs.readFileSync(path.join(siteDir, file + (compressed ? '.gz' : '')));
    const sent = r.headers['content-encoding'] === 'gzip';
    check(r.status === 200 && r.headers['cache-control'] === cache && (!type || (r.headers['content-type'] || '').startsWith(type)) &&
      sent === compressed && r.body.equals(want),
    `${url.replace(v, '?v=...')}: ${r.status}, Cache-Control "${r.headers['cache-control']}", ${r.headers['content-type']}` +
      `${sent ? ', its .gz' : ''} (${r.body.length} bytes)`);
  }
  const plain = await get(server.port, '/wobble-puzzles.wasm' + v, false);
  check(plain.status === 200 && !plain.headers['content-encoding'] &&
    plain.body.equals(fs.readFileSync(path.join(siteDir, 'wobble-puzzles.wasm'))), 'a browser without gzip gets the plain code');
  for (const stray of ['/CMakeCache.txt', '/packs.json', '/site.list', '/site.manifest', '/shots/', '/CMakeFiles/']) {
    const r = await get(server.port, stray);
    check(r.status === 404, `${stray}: ${r.status} (not in the served folder)`);
  }
}

async function firstFrames(browser, server, what) {
  for (const link of [links.fast, links.slow]) {
    const f = await firstFrameOver(browser, server.url, link);
    console.log(`  first frame through ${what}, ${link.name}, nothing cached: ${Math.round(f.firstFrame)} ms (title ${Math.round(f.title)} ms)`);
  }
}

async function checkFirstFrame(server) {
  const browser = await launch();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // ads.json is the host's own file: a build served without one answers 404, as it should.
    page.on('response', (r) => { if (r.status() >= 400 && !/\/ads\.json(\?|$)/.test(r.url())) errors.push(`HTTP ${r.status()} for ${r.url()}`); });
    await page.goto(server.url);
    await page.waitForFunction(() => window.Module && Module.wobTest && Module.wobTest.firstFrameMs !== null,
      null, { timeout: 60000, polling: 50 });
    await page.waitForFunction(() => Module.wobTest.screen === 'awal', null, { timeout: 60000, polling: 50 });
    const shots = path.join(buildDir, 'shots');
    ensureDir(shots);
    await page.screenshot({ path: path.join(shots, 'nginx-title.png') });
    check(errors.length === 0, `the game plays its first frame and comes to the title through nginx${errors.length ? ': ' + errors.join('; ') : ''}`);
    await context.close();
    await firstFrames(browser, server, 'nginx with the snippet');
  } finally {
    await browser.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}` && stock) {
  const server = await startNginx({ snippet: false });
  const browser = await launch();
  try {
    await firstFrames(browser, server, "Debian's nginx without the snippet");
  } finally {
    await browser.close();
    await server.stop();
  }
} else if (import.meta.url === `file://${process.argv[1]}`) {
  checkFolder();
  for (const program of [NGINX, LIGHTTPD]) {
    if (!fs.existsSync(program)) {
      console.log(`  FAILED: no ${program} (scripts/deps.sh installs nginx-light and lighttpd)`);
      process.exit(1);
    }
  }
  const server = await startNginx();
  try {
    await checkHeaders(server);
    await checkFirstFrame(server);
  } finally {
    await server.stop();
  }
  const lighttpd = await startLighttpd();
  try {
    await checkHeaders(lighttpd);
  } finally {
    await lighttpd.stop();
  }
  if (failures) {
    console.log(`${failures} failed`);
    process.exit(1);
  }
  console.log('the served folder, nginx and lighttpd: all passed');
}
