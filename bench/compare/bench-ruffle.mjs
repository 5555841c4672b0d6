// Times Ruffle (the open Flash player, its web build from npm) on the same
// reference movies that bench/swf/BenchSwfRender.cpp times our engine on,
// so that the two can be put side by side. Not part of the build or of CI:
// it needs chromium and two npm packages. Start it with bench/compare/run.
//
//   node bench-ruffle.mjs [CORPUS_DIR] [--movies N] [--seconds S] [--fps F]
//                         [--renderer canvas|webgl|wgpu-webgl|webgpu]...
//                         [--subset-dir DIR] [--json FILE] [--screenshots DIR]
//
// What is measured
// - Movies: every *.swf under CORPUS_DIR, sorted by path as bench_swf_render
//   sorts them. With --movies N (default 100, 0 = all) N of them are taken at
//   evenly spaced places of that sorted list (index floor(i * total / N)),
//   so the subset is always the same. --subset-dir DIR mirrors the chosen
//   movies there as symbolic links, so that bench_swf_render DIR times our
//   engine on exactly the same movies.
// - Player: one headless chromium page at 600x450 (device pixel ratio 1)
//   holds one Ruffle player of 600x450 at a time, created anew for each
//   movie in the same page (the wasm engine is compiled once, as our engine
//   is linked once). Autoplay on, no splash screen, no overlays, audio may
//   start without a gesture.
// - Frames: Ruffle's frame rate is forced to F (default 60) for every movie
//   with its documented `frameRate` option, and each movie plays for S
//   seconds (default 2) after it has loaded. Ruffle offers no documented way
//   to ask how many frames a movie ran, so frames are counted as play time x
//   F. That count is checked on an empty movie of two frames at 12 fps made
//   here, whose frame scripts trace: its traces (Ruffle's trace observer)
//   are printed per second next to F. The page counts its own animation
//   frames meanwhile; a movie during which the browser ran fewer than 95% of
//   F of them is counted as "fell behind". Why 60: headless chromium runs 60
//   animation frames a second, and the empty movie costs about the same CPU
//   a second at 30 and at 60 fps, so Ruffle's drawing seems to follow the
//   animation frames rather than the movie's; at 60 each counted frame is
//   then one advance and one drawing, as in bench_swf_render.
// - CPU: utime + stime (and cutime + cstime) of every process under this
//   node process (chromium's browser, GPU, renderer and utility processes),
//   read from /proc before and after the play time. The same is read over an
//   idle page of the same size (no player) first; that idle rate is taken
//   off each movie's time. ms per frame of a movie = (CPU ms - idle CPU ms
//   over the same time) / frames. The median and p95 are over movies (each
//   movie's mean frame time), not over single frames as bench_swf_render's
//   are; the mean over all frames is printed as well. What the empty movie
//   costs a frame (measured before and after the movies, for 5 s each, and
//   averaged) is the part of that which is the browser's and Ruffle's fixed
//   work; each movie's time less it is printed as "above the empty movie",
//   roughly what the movie's own content costs. On a shared machine these
//   times move by a few ms from run to run; compare runs made together.
// - Load: wall-clock ms in the page from load() to the player's
//   `loadeddata` event (the whole movie fetched from the local server and
//   parsed), so it includes the fetch over 127.0.0.1.
//
// Limits
// - Headless chromium here has no GPU: the webgl renderer draws through
//   chromium's software GL (SwiftShader), a CPU emulation of a GPU, which is
//   not how Ruffle runs on a real desktop; the canvas renderer draws through
//   chromium's software 2D canvas (Skia), which is closer to our engine
//   drawing with QPainter on the CPU. Both can be timed (--renderer, given
//   more than once); the default is both.
// - Browser overhead is included: compositing the page, the event loop,
//   wasm instead of native code, the audio thread while a movie plays sound.
//   Our bench counts only the thread that advances and draws.
// - CPU is of processes (all their threads), ours is of one thread.
// - Ruffle loops a movie that reaches its last frame without stop(); our
//   bench stops at a movie's last frame. Frames Ruffle skips drawing are
//   still counted as frames.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));

function parseArgs(argv) {
  const o = { corpus: '', movies: 100, seconds: 2, fps: 60, renderers: [], subsetDir: '', json: '', screenshots: '' };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--movies') o.movies = Number(next());
    else if (a === '--seconds') o.seconds = Number(next());
    else if (a === '--fps') o.fps = Number(next());
    else if (a === '--renderer') o.renderers.push(next());
    else if (a === '--subset-dir') o.subsetDir = next();
    else if (a === '--json') o.json = next();
    else if (a === '--screenshots') o.screenshots = next();
    else if (a.startsWith('--')) throw new Error(`unknown option ${a}`);
    else o.corpus = a;
  }
  if (!o.corpus && process.env.TOVALIN_SOURCE_DIR)
    o.corpus = path.join(process.env.TOVALIN_SOURCE_DIR, '..', 'shared', 'swf-corpus');
  if (!o.renderers.length) o.renderers = ['canvas', 'webgl'];
  return o;
}

function listMovies(root) {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && e.name.endsWith('.swf')) out.push(p);
    }
  };
  walk(root);
  // bench_swf_render sorts QStrings: by UTF-16 code units, as JS compares.
  return out.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

function pickSubset(all, n) {
  if (!n || n >= all.length) return all.slice();
  const out = [];
  for (let i = 0; i < n; ++i) out.push(all[Math.floor((i * all.length) / n)]);
  return out;
}

function mirrorSubset(root, movies, dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  for (const m of movies) {
    const target = path.join(dir, path.relative(root, m));
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.symlinkSync(m, target);
  }
}

// CPU ms used so far by every process below `rootPid` (not counting it).
function treeCpuMs(rootPid) {
  const tick = 100; // USER_HZ on Linux
  const parent = new Map();
  const cpu = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue; // gone meanwhile
    }
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    // f[0] is field 3 (state): ppid is field 4, utime..cstime fields 14..17.
    parent.set(Number(name), Number(f[1]));
    cpu.set(Number(name), Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]));
  }
  let ticks = 0;
  for (const [pid, t] of cpu) {
    let p = parent.get(pid);
    for (let hops = 0; p && hops < 64; ++hops) {
      if (p === rootPid) {
        ticks += t;
        break;
      }
      p = parent.get(p);
    }
  }
  return (ticks * 1000) / tick;
}

function percentile(values, p) {
  if (!values.length) return 0;
  const v = values.slice().sort((a, b) => a - b);
  const i = Math.min(v.length - 1, Math.round(p * (v.length - 1)));
  return v[i];
}

// A movie of two frames at 12 fps that traces on each, nothing drawn: how many frames
// Ruffle really ran in a time (its trace observer counts them), and what a
// frame costs the browser and Ruffle with nothing to draw.
function counterMovie() {
  const bits = [];
  const put = (v, n) => { for (let i = n - 1; i >= 0; --i) bits.push((v >> i) & 1); };
  put(15, 5); put(0, 15); put(12000, 15); put(0, 15); put(9000, 15);
  while (bits.length % 8) bits.push(0);
  const rect = [];
  for (let i = 0; i < bits.length; i += 8) rect.push(bits.slice(i, i + 8).reduce((a, b) => (a << 1) | b, 0));
  const frame = [0x08, 0x03, 0x96, 0x03, 0x00, 0x00, 0x66, 0x00, 0x26, 0x00, 0x40, 0x00];
  const body = [...rect, 0x00, 12, 0x02, 0x00, 0x43, 0x02, 0xff, 0xff, 0xff, ...frame, ...frame, 0x00, 0x00];
  const size = 8 + body.length;
  return Buffer.from([0x46, 0x57, 0x53, 6, size & 0xff, (size >> 8) & 0xff, 0, 0, ...body]);
}

const mime = { '.js': 'text/javascript', '.wasm': 'application/wasm', '.swf': 'application/x-shockwave-flash',
  '.html': 'text/html', '.map': 'application/json' };

function serve(corpus, movies) {
  const ruffleDir = path.join(here, 'node_modules', '@ruffle-rs', 'ruffle');
  const page = `<!doctype html><html><head><meta charset="utf-8">
<style>html,body{margin:0;padding:0;background:#fff;overflow:hidden}
#stage{width:600px;height:450px}</style>
<script src="/ruffle/ruffle.js"></script></head><body><div id="stage"></div></body></html>`;
  const server = http.createServer((req, res) => {
    const url = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    let file = null;
    if (url === '/' || url === '/index.html') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(page);
      return;
    }
    if (url === '/counter.swf') {
      res.writeHead(200, { 'content-type': mime['.swf'] });
      res.end(counterMovie());
      return;
    }
    if (url.startsWith('/ruffle/')) file = path.join(ruffleDir, path.normalize(url.slice(8)));
    else if (url.startsWith('/movie/')) {
      const i = Number(url.slice(7).split('/')[0]);
      if (Number.isInteger(i) && i >= 0 && i < movies.length) file = movies[i];
    }
    if (!file || (!file.startsWith(ruffleDir) && !movies.includes(file)) || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': mime[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// In the page: count animation frames until told to stop.
function pageHelpers() {
  window.__rafCount = 0;
  const loop = () => {
    window.__rafCount++;
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
}

// In the page: a new player for one movie; resolves with the load time.
async function pageLoad({ url, fps, renderer, timeoutMs }) {
  const stage = document.getElementById('stage');
  stage.replaceChildren();
  const player = window.RufflePlayer.newest().createPlayer();
  player.style.width = '600px';
  player.style.height = '450px';
  stage.appendChild(player);
  window.__player = player;
  const loaded = new Promise((resolve) => player.addEventListener('loadeddata', resolve, { once: true }));
  const start = performance.now();
  const options = {
    url, autoplay: 'on', unmuteOverlay: 'hidden', splashScreen: false, letterbox: 'off',
    warnOnUnsupportedContent: false, contextMenu: 'off', showSwfDownload: false, logLevel: 'error',
    frameRate: fps, preferredRenderer: renderer, allowScriptAccess: false, allowNetworking: 'none',
    openUrlMode: 'deny', quality: 'high', scale: 'showAll', maxExecutionDuration: 15,
  };
  try {
    await Promise.race([
      player.ruffle().load(options).then(() => loaded),
      new Promise((_, reject) => setTimeout(() => reject(new Error('load timed out')), timeoutMs)),
    ]);
  } catch (e) {
    return { ok: false, error: String(e && e.message ? e.message : e) };
  }
  // Only a loaded player keeps a trace observer.
  window.__traces = 0;
  player.ruffle().traceObserver = () => window.__traces++;
  const meta = player.ruffle().metadata || {};
  return { ok: true, loadMs: performance.now() - start, frameRate: meta.frameRate, numFrames: meta.numFrames,
    as3: !!meta.isActionScript3, swfVersion: meta.swfVersion };
}

function pageUnload() {
  const stage = document.getElementById('stage');
  stage.replaceChildren();
  window.__player = null;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What the page costs with no player: the median of one-second windows.
async function measureIdle(page, windows) {
  const cpu = [];
  const raf = [];
  for (let i = 0; i < windows; ++i) {
    const raf0 = await page.evaluate(() => window.__rafCount);
    const c0 = treeCpuMs(process.pid);
    const t0 = performance.now();
    await sleep(1000);
    const c1 = treeCpuMs(process.pid);
    const t1 = performance.now();
    const raf1 = await page.evaluate(() => window.__rafCount);
    cpu.push((c1 - c0) / (t1 - t0));
    raf.push(((raf1 - raf0) * 1000) / (t1 - t0));
  }
  return { cpuPerMs: percentile(cpu, 0.5), rafPerSecond: percentile(raf, 0.5) };
}

// Loads one movie into a new player, lets it play, and reads what it cost.
async function playOne(page, url, o, renderer, idle, screenshot, seconds = o.seconds) {
  const r = await page.evaluate(pageLoad, { url, fps: o.fps, renderer, timeoutMs: 10000 });
  if (!r.ok) {
    await page.evaluate(pageUnload);
    return r;
  }
  const [raf0, traces0] = await page.evaluate(() => [window.__rafCount, window.__traces]);
  const c0 = treeCpuMs(process.pid);
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const c1 = treeCpuMs(process.pid);
  const t1 = performance.now();
  const [raf1, traces1] = await page.evaluate(() => [window.__rafCount, window.__traces]);
  if (screenshot) await page.screenshot({ path: screenshot });
  await page.evaluate(pageUnload);
  const wallMs = t1 - t0;
  const frames = (wallMs / 1000) * o.fps;
  const cpuMs = Math.max(0, c1 - c0 - idle.cpuPerMs * wallMs);
  const rafPerSecond = ((raf1 - raf0) * 1000) / wallMs;
  return { ok: true, loadMs: r.loadMs, frames, cpuMs, msPerFrame: cpuMs / frames, rafPerSecond,
    tracesPerSecond: ((traces1 - traces0) * 1000) / wallMs, behind: rafPerSecond < o.fps * 0.95,
    movieFrameRate: r.frameRate, numFrames: r.numFrames, as3: r.as3 };
}

async function runRenderer(browser, baseUrl, movies, corpus, o, renderer) {
  const context = await browser.newContext({ viewport: { width: 600, height: 450 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  await page.goto(`${baseUrl}/index.html`);
  await page.evaluate(pageHelpers);
  // Let the page settle, then what an idle page costs.
  await sleep(2000);
  const idle = await measureIdle(page, 7);
  // Twice: the first also starts the wasm engine. The second plays longer, as
  // every movie's time is taken relative to it.
  await playOne(page, `${baseUrl}/counter.swf`, o, renderer, idle, '');
  const counter = await playOne(page, `${baseUrl}/counter.swf`, o, renderer, idle, '', Math.max(5, o.seconds));
  const shots = o.screenshots ? path.resolve(o.screenshots) : '';
  if (shots) fs.mkdirSync(shots, { recursive: true });
  const results = [];
  for (let i = 0; i < movies.length; ++i) {
    const name = path.relative(corpus, movies[i]);
    const shot = shots ? path.join(shots, `${renderer}-${name.replace(/[\\/]/g, '_')}.png`) : '';
    const r = await playOne(page, `${baseUrl}/movie/${i}/test.swf`, o, renderer, idle, shot);
    results.push({ name, ...r });
    if (process.stderr.isTTY) process.stderr.write(`\r${renderer}: ${i + 1}/${movies.length}`);
  }
  if (process.stderr.isTTY) process.stderr.write('\n');
  // Again at the end: the machine may be busier or quieter by now.
  const counterAfter = await playOne(page, `${baseUrl}/counter.swf`, o, renderer, idle, '', Math.max(5, o.seconds));
  await context.close();
  return { renderer, idle, counter, counterAfter, results, consoleErrors: consoleErrors.slice(0, 50) };
}

function report(run, o, total) {
  const ok = run.results.filter((r) => r.ok);
  const per = ok.map((r) => r.msPerFrame);
  const frames = ok.reduce((s, r) => s + r.frames, 0);
  const cpu = ok.reduce((s, r) => s + r.cpuMs, 0);
  const behind = ok.filter((r) => r.behind).length;
  const loads = ok.map((r) => r.loadMs);
  console.log(`Ruffle, ${run.renderer} renderer (idle page: ${(run.idle.cpuPerMs * 1000).toFixed(1)} ms CPU/s, ` +
    `${run.idle.rafPerSecond.toFixed(1)} animation frames/s)`);
  const c = run.counter;
  const c2 = run.counterAfter;
  const emptyMs = c.ok && c2.ok ? (c.msPerFrame + c2.msPerFrame) / 2 : 0;
  if (c.ok && c2.ok)
    console.log(`empty two-frame movie: ${c.msPerFrame.toFixed(3)} ms per frame before the movies, ` +
      `${c2.msPerFrame.toFixed(3)} after; frames run as counted by its traces: ${c.tracesPerSecond.toFixed(1)}/s ` +
      `and ${c2.tracesPerSecond.toFixed(1)}/s (forced ${o.fps}/s)`);
  else console.log(`empty two-frame movie did not load: ${c.error || c2.error}`);
  console.log(`movies: ${ok.length} loaded of ${run.results.length} (chosen of ${total}), frames played at ` +
    `600x450: ${Math.round(frames)} (${o.seconds} s at ${o.fps} fps per movie)`);
  if (behind)
    console.log(`${behind} movies fell behind (browser below 95% of ${o.fps} animation frames/s): their frames ` +
      `are counted as if all ran, so their times are too low`);
  console.log(`ms per frame (browser CPU less idle, per movie): median ${percentile(per, 0.5).toFixed(3)}, ` +
    `p95 ${percentile(per, 0.95).toFixed(3)}, max ${percentile(per, 1).toFixed(3)}; ` +
    `mean over all frames ${(frames ? cpu / frames : 0).toFixed(3)}`);
  if (emptyMs) {
    const above = per.map((v) => v - emptyMs);
    console.log(`ms per frame above the empty movie: median ${percentile(above, 0.5).toFixed(3)}, ` +
      `p95 ${percentile(above, 0.95).toFixed(3)}`);
  }
  console.log(`ms to load a movie (wall, to loadeddata): median ${percentile(loads, 0.5).toFixed(3)}, ` +
    `p95 ${percentile(loads, 0.95).toFixed(3)}, max ${percentile(loads, 1).toFixed(3)}`);
  const failed = run.results.filter((r) => !r.ok);
  for (const f of failed) console.log(`  not loaded: ${f.name}: ${f.error}`);
}

async function main() {
  const o = parseArgs(process.argv.slice(2));
  if (!o.corpus || !fs.existsSync(o.corpus)) {
    console.error('usage: bench-ruffle.mjs CORPUS_DIR (or set TOVALIN_SOURCE_DIR)');
    process.exit(2);
  }
  const corpus = fs.realpathSync(o.corpus);
  const all = listMovies(corpus);
  const movies = pickSubset(all, o.movies);
  if (o.subsetDir) mirrorSubset(corpus, movies, path.resolve(o.subsetDir));
  const server = await serve(corpus, movies);
  const baseUrl = `http://127.0.0.1:${server.address().port}`;
  const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: ['--autoplay-policy=no-user-gesture-required', '--disable-background-timer-throttling',
      '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows', '--mute-audio',
      '--enable-unsafe-swiftshader', '--no-first-run', '--no-default-browser-check'],
  });
  const runs = [];
  try {
    console.log(`chromium ${browser.version()}, ${os.cpus().length} cores, ${movies.length} movies`);
    for (const renderer of o.renderers) {
      const run = await runRenderer(browser, baseUrl, movies, corpus, o, renderer);
      runs.push(run);
      report(run, o, all.length);
    }
  } finally {
    await browser.close();
    server.close();
  }
  if (o.json) fs.writeFileSync(o.json, JSON.stringify({ options: o, movies: movies.map((m) => path.relative(corpus, m)), runs }, null, 1));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
