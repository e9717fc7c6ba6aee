#!/usr/bin/env node
// Render bench of the question bank view: the real view in WebKitGTK (the
// engine of the desktop window, driven here through MiniBrowser), fed 1,000
// and 10,000 questions with TeX in every stem and option, against the same
// cards with their texts untypeset, in one run. Reports the time from the
// list's answer to the painted first screen, and to the end of a scroll
// through the whole list a screen at a time (medians of ROUNDS runs), the
// most cards in the page at once and the web process's peak resident memory
// (VmHWM), with the machine's load before and after.
//
//   node bench/bank_render_bench.mjs [ROUNDS]     (after tools/build.sh)
//
// BENCH_SIZES=1000 limits the sizes, BENCH_VARIANTS=katex the variants;
// BENCH_SCROLL=0 measures the first screen only.
import { execFileSync, spawn } from 'node:child_process';
import { createReadStream, existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { cpus } from 'node:os';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = path.join(root, 'build', 'bench-bank');
const rounds = Number(process.argv[2] ?? 3);
const sizes = (process.env.BENCH_SIZES ?? '1000,10000').split(',').map(Number);
const variants = (process.env.BENCH_VARIANTS ?? 'katex,plain').split(',');
const scrollThrough = process.env.BENCH_SCROLL !== '0';
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

const { startDisplay } = await import(pathToFileURL(path.join(root, 'tests/e2e/harness.mjs')));
const { remote } = await import(pathToFileURL(path.join(root, 'tests/e2e/node_modules/webdriverio/build/node.js')));

for (const variant of variants) {
  execFileSync('npx', ['vite', 'build', '--config', 'bench/bankRender/vite.config.ts', '--mode', variant,
    '--outDir', path.join(out, variant), '--logLevel', 'warn'], { cwd: path.join(root, 'desktop-client'), stdio: 'inherit' });
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf' };
const server = createServer((request, response) => {
  const file = path.join(out, decodeURIComponent(new URL(request.url, 'http://x').pathname));
  if (!file.startsWith(out) || !existsSync(file) || !statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const pagePort = server.address().port;

const display = await startDisplay();
const driverPort = 4444 + Math.floor(Math.random() * 1000);
const driver = spawn('WebKitWebDriver', [`--port=${driverPort}`, '--host=127.0.0.1'], {
  env: { ...process.env, DISPLAY: display.display, LIBGL_ALWAYS_SOFTWARE: '1' }, stdio: 'ignore',
});
// An interrupted run leaves no display, driver or browser behind.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => {
    driver.kill('SIGTERM');
    display.stop().finally(() => process.exit(130));
  });
}
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

/** The peak resident memory in MB of the largest web process below `ancestor`, or NaN. */
function webProcessPeakMb(ancestor) {
  const parents = new Map();
  const webProcesses = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      parents.set(Number(entry), Number(/^PPid:\s+(\d+)/m.exec(status)[1]));
      const peak = /^VmHWM:\s+(\d+) kB/m.exec(status);
      if (/^Name:\s+WebKitWebProces/m.test(status) && peak) webProcesses.push([Number(entry), Number(peak[1])]);
    } catch {
      // The process ended meanwhile.
    }
  }
  const below = (pid) => {
    for (let at = pid; at > 1; at = parents.get(at) ?? 0) if (at === ancestor) return true;
    return false;
  };
  const peaks = webProcesses.filter(([pid]) => below(pid)).map(([, kb]) => kb / 1024);
  return peaks.length > 0 ? Math.max(...peaks) : NaN;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

class WebProcessGone extends Error {
  constructor() { super('the web process ended'); }
}

/** One run in a browser of its own: answers the page's result; a run whose web process crashed runs again. */
async function runOnce(variant, size) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await runInBrowser(variant, size);
    } catch (error) {
      if (!(error instanceof WebProcessGone) || attempt >= 3) throw error;
      console.log(`${variant} ${size}: the web process crashed; running again`);
    }
  }
}

async function runInBrowser(variant, size) {
  let browser;
  for (let attempt = 0; !browser; attempt++) {
    try {
      browser = await remote({
        hostname: '127.0.0.1', port: driverPort, logLevel: 'silent', connectionRetryCount: 0,
        connectionRetryTimeout: 600000,
        capabilities: { 'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] } },
      });
    } catch (error) {
      if (attempt >= 20) throw error;
      await new Promise((r) => setTimeout(r, 250));
    }
  }
  try {
    await browser.setWindowRect(0, 0, 1280, 860);
    await browser.url(`http://127.0.0.1:${pagePort}/${variant}/index.html?n=${size}&scroll=${scrollThrough ? 1 : 0}`);
    // Mesa's software rasteriser now and then crashes the web process; a run
    // whose page is gone is lost, and runs again.
    for (const started = Date.now(); ;) {
      if (Number.isNaN(webProcessPeakMb(driver.pid))) throw new WebProcessGone();
      if (await browser.execute(() => window.__benchResult !== undefined)) break;
      if (Date.now() - started > 1800000) throw new Error(`${variant} ${size}: no result after 30 minutes`);
      await new Promise((r) => setTimeout(r, 500));
    }
    const result = await browser.execute(() => window.__benchResult);
    if (result.error) throw new Error(`${variant} ${size}: ${result.error}`);
    if (scrollThrough && (result.seen !== size || result.lastPosition !== size)) {
      throw new Error(`${variant} ${size}: ${result.seen} cards seen, the last at ${result.lastPosition}`);
    }
    return { ...result, peakMb: webProcessPeakMb(driver.pid) };
  } finally {
    await browser.deleteSession().catch(() => undefined);
  }
}

try {
  console.log(`load average before: ${loadAverage()} (${cpus().length} cores)`);
  const results = {};
  for (const size of sizes) {
    for (const variant of variants) {
      const runs = [];
      for (let round = 0; round < rounds; round++) runs.push(await runOnce(variant, size));
      results[`${variant}/${size}`] = {
        first: median(runs.map((r) => r.firstScreenMs)),
        scrolled: median(runs.map((r) => r.scrolledMs)),
        peakMb: median(runs.map((r) => r.peakMb)),
        mostCards: Math.max(...runs.map((r) => r.mostCards)),
      };
      console.log(variant, size, JSON.stringify(runs));
    }
  }
  console.log(`load average after: ${loadAverage()}`);
  // The table compares the two variants; with one, the runs above are all.
  if (variants.includes('katex') && variants.includes('plain')) {
    console.log('\n| questions | first screen, KaTeX | plain | ratio | whole list scrolled, KaTeX | plain | ratio | peak memory, KaTeX | plain | most cards |');
    console.log('|---|---|---|---|---|---|---|---|---|---|');
    for (const size of sizes) {
      const k = results[`katex/${size}`];
      const p = results[`plain/${size}`];
      const ms = (v) => `${Math.round(v)} ms`;
      const scrolled = scrollThrough
        ? `${ms(k.scrolled)} | ${ms(p.scrolled)} | ${(k.scrolled / p.scrolled).toFixed(2)}`
        : '- | - | -';
      const mb = (v) => `${Math.round(v)} MB`;
      console.log(`| ${size.toLocaleString('en')} | ${ms(k.first)} | ${ms(p.first)} | ${(k.first / p.first).toFixed(2)} | ${scrolled}`
        + ` | ${mb(k.peakMb)} | ${mb(p.peakMb)} | ${Math.max(k.mostCards, p.mostCards)} |`);
    }
  }
} finally {
  driver.kill('SIGTERM');
  server.close();
  await display.stop();
}
