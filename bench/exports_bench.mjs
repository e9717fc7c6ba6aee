// The PDF export of a 20-page paper in the real window (from the click on
// 导出 to the file written) against Chromium's print-to-PDF of the same sheet,
// taken from the window and served with the same build's assets, in one run;
// then the JPG export of one question, from the click on 导出图片 to the file.
//
//   node --experimental-websocket bench/exports_bench.mjs [runs]
//
// Needs build/ (tools/build.sh), tests/e2e's packages and Debian's chromium.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  backend, buildDir, logIn, makeLibrary, makeProfile, runApp, startDisplay,
} from '../tests/e2e/harness.mjs';
import { clickButton } from '../tests/e2e/exportFiles.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pdfPageCount = (file) => Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);

/** Questions like a teacher's: a stem with math, four options, an answer. */
function storePaper(profile, count) {
  const ids = [];
  for (let n = 1; n <= count; n++) {
    const saved = backend(profile, 'question_save', {
      question: {
        title: `第 ${n} 题`, imageText: '', year: '2025', questionNo: String(n), difficulty: 3,
        createdBy: '', tags: ['函数'], knowledgePoints: ['二次函数'], questionType: '单选题',
        stem: `已知函数 $f(x)=x^2-${n}x+${n + 1}$，求 $f(x)$ 在区间 $[0,${n}]$ 上的最小值，并写出 $\\frac{${n}}{2}$ 与 $\\sqrt{${n}}$ 的大小关系。`,
        answer: `$f_{\\min}=${n}-\\frac{${n * n}}{4}$`, analysis: '配方即得。',
        options: ['A', 'B', 'C', 'D'].map((key, i) => ({ optionKey: key, content: `$${n + i}$`, sortOrder: i + 1 })),
      },
    });
    ids.push(saved.id);
  }
  const paper = backend(profile, 'paper_save', {
    paper: { title: '二十页试卷', remark: '', createdBy: '', questions: ids.map((questionId, sortOrder) => ({ questionId, sortOrder })) },
  });
  return { paperId: paper.paper.id, questionId: ids[0] };
}

/**
 * One export through the page: from the click on the button `label` (of
 * `within`) until `file` is written (the backend writes it whole and renames
 * it into place; polled every 10 ms).
 */
async function timedExport(browser, file, label = '导出', within = '.export-actions') {
  await browser.execute((text, scope) => {
    window.setTimeout(() => {
      [...document.querySelectorAll(`${scope} button`)].find((b) => b.innerText.trim() === text).click();
    }, 0);
  }, label, within);
  const start = performance.now();
  let size = -1;
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 10));
    const now = existsSync(file) ? statSync(file).size : -1;
    if (now > 0 && now === size) return performance.now() - start - 10;
    size = now;
  }
}

/** The sheet's page, taken from the window: scripts out, only the sheet shown, A4 pages. */
function snapshotSheet(browser) {
  return browser.execute(() => {
    const copy = document.documentElement.cloneNode(true);
    copy.querySelectorAll('script, link[rel="modulepreload"]').forEach((n) => n.remove());
    copy.querySelector('.export-toolbar')?.remove();
    copy.querySelectorAll('.ant-modal-root, .ant-message').forEach((n) => n.remove());
    const style = document.createElement('style');
    style.textContent = `@page { size: A4; margin: 18mm 10mm 10mm; }
      @media print { html, body, #app, .export-page { height: auto !important; overflow: visible !important; }
      .export-workspace { padding: 0 !important; } }`;
    copy.querySelector('head').append(style);
    return `<!doctype html>${copy.outerHTML}`;
  });
}

function serve(html) {
  const assets = path.join(buildDir, 'page-dist');
  const types = { '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf', '.js': 'text/javascript' };
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname === '/' || url.pathname === '/sheet.html') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(html);
      return;
    }
    const file = path.join(assets, path.normalize(url.pathname));
    if (!file.startsWith(assets)) { response.writeHead(403); response.end(); return; }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/** A page of headless Chromium driven over its DevTools protocol. */
async function startChromium() {
  const profileDir = mkdtempSync(path.join(tmpdir(), 'tarnelo-bench-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profileDir}`, '--remote-debugging-port=0', 'about:blank'];
  if (process.getuid?.() === 0) args.unshift('--no-sandbox');
  const chromium = spawn(process.env.CHROMIUM ?? 'chromium', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const endpoint = await new Promise((resolve, reject) => {
    let text = '';
    chromium.stderr.on('data', (d) => {
      text += d;
      const found = /DevTools listening on (ws:\S+)/.exec(text);
      if (found) resolve(found[1]);
    });
    chromium.once('exit', (code) => reject(new Error(`chromium stopped (${code}): ${text}`)));
  });
  const port = new URL(endpoint).port;
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  const socket = new WebSocket(targets.find((t) => t.type === 'page').webSocketDebuggerUrl);
  await new Promise((resolve) => socket.addEventListener('open', resolve, { once: true }));
  let next = 0;
  const pending = new Map();
  const listeners = [];
  socket.addEventListener('message', ({ data }) => {
    const message = JSON.parse(data);
    if (message.id !== undefined) {
      const { resolve, reject } = pending.get(message.id);
      pending.delete(message.id);
      if (message.error) reject(new Error(message.error.message));
      else resolve(message.result);
    } else {
      listeners.filter((l) => l.method === message.method).forEach((l) => l.resolve(message.params));
    }
  });
  const send = (method, params = {}) => new Promise((resolve, reject) => {
    const id = ++next;
    pending.set(id, { resolve, reject });
    socket.send(JSON.stringify({ id, method, params }));
  });
  const once = (method) => new Promise((resolve) => listeners.push({ method, resolve }));
  return {
    send,
    once,
    async stop() {
      socket.close();
      chromium.kill('SIGTERM');
      await new Promise((resolve) => chromium.once('exit', resolve));
      // Its helper processes may still be writing for a moment.
      await new Promise((resolve) => setTimeout(resolve, 500));
      try { rmSync(profileDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }); } catch { /* left in tmp */ }
    },
  };
}

const display = await startDisplay();
const profile = makeProfile();
const results = { ours: [], chromium: [], jpg: [] };
try {
  makeLibrary(profile);
  const out = path.join(profile.root, 'out');
  execFileSync('mkdir', ['-p', out]);
  // With their answers shown, about five and a half of these questions fill a
  // portrait page: 109 make 20 pages.
  const { paperId, questionId } = storePaper(profile, 109);
  let html = '';
  let ourFile = '';
  await runApp(display.display, async (browser) => {
    await logIn(browser, `/paper-export/${paperId}`);
    await (await browser.$('.paper-preview')).waitForDisplayed({ timeout: 20000 });
    // The paper as a teacher hands out its key: with the answers shown.
    await clickButton(browser, '答案', '//header');
    await (await browser.$('.answer-block')).waitForDisplayed({ timeout: 20000 });
    await browser.executeAsync((done) => { document.fonts.ready.then(() => done()); });
    const answers = [];
    for (let run = 0; run < RUNS; run++) {
      ourFile = path.join(out, `paper-${run}.pdf`);
      answers.push(ourFile);
      profile.setPickerAnswers(answers);
      await (await browser.$('//button[normalize-space(.)="导出PDF"]')).click();
      await (await browser.$('.export-actions')).waitForDisplayed({ timeout: 10000 });
      await browser.pause(500);
      results.ours.push(await timedExport(browser, ourFile));
      await browser.waitUntil(async () => browser.execute(() => document.querySelectorAll('.ant-modal-wrap:not([style*="none"])').length === 0), { timeout: 10000 });
      await browser.pause(3500);
    }
    html = await snapshotSheet(browser);

    // One question's JPG, as a teacher saves a picture of it.
    await browser.execute((id) => { window.location.hash = `#/question-export/${id}`; }, questionId);
    await (await browser.$('.question-sheet')).waitForDisplayed({ timeout: 20000 });
    await browser.executeAsync((done) => { document.fonts.ready.then(() => done()); });
    await browser.pause(1000);
    for (let run = 0; run < RUNS; run++) {
      const file = path.join(out, `question-${run}.jpg`);
      answers.push(file);
      profile.setPickerAnswers(answers);
      results.jpg.push(await timedExport(browser, file, '导出图片', '.export-toolbar'));
      await browser.pause(1500);
    }
  }, profile, true);

  const server = await serve(html);
  const chromium = await startChromium();
  let chromiumBytes = 0;
  try {
    await chromium.send('Page.enable');
    const loaded = chromium.once('Page.loadEventFired');
    await chromium.send('Page.navigate', { url: `http://127.0.0.1:${server.address().port}/sheet.html` });
    await loaded;
    await chromium.send('Runtime.evaluate', { expression: 'document.fonts.ready.then(() => true)', awaitPromise: true });
    for (let run = 0; run < RUNS; run++) {
      const start = performance.now();
      const { data } = await chromium.send('Page.printToPDF', { printBackground: true, preferCSSPageSize: true });
      const bytes = Buffer.from(data, 'base64');
      const file = path.join(out, `chromium-${run}.pdf`);
      writeFileSync(file, bytes);
      results.chromium.push(performance.now() - start);
      chromiumBytes = bytes.length;
      results.chromiumFile = file;
    }
  } finally {
    await chromium.stop();
    server.close();
  }

  const ourPages = pdfPageCount(ourFile);
  const chromiumPages = pdfPageCount(results.chromiumFile);
  const ourSize = statSync(ourFile).size;
  const row = (name, times, pages, size) =>
    `| ${name} | ${(median(times) / 1000).toFixed(2)} s | ${times.map((t) => (t / 1000).toFixed(2)).join(', ')} | ${pages} | ${(size / 1024 / 1024).toFixed(2)} MB | ${Math.round(size / pages / 1024)} KB |`;
  console.log(`| export | median | runs | pages | file | per page |`);
  console.log(`|---|---|---|---|---|---|`);
  console.log(row('澜卷阁 (WebKit\'s picture + jsPDF, in the window)', results.ours, ourPages, ourSize));
  console.log(row('Chromium print-to-PDF of the same sheet', results.chromium, chromiumPages, chromiumBytes));
  console.log(`ratio: ${(median(results.ours) / median(results.chromium)).toFixed(2)}`);
  console.log(`one question's JPG: median ${(median(results.jpg) / 1000).toFixed(2)} s (${results.jpg.map((t) => (t / 1000).toFixed(2)).join(', ')})`);
} finally {
  profile.remove();
  await display.stop();
}
