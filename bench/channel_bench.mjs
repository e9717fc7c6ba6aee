// The program's peak memory (VmHWM) for one large call from the page, each
// on a fresh start of the program: a sheet-pictures request with a long
// document, one whose document is control characters (six bytes each in
// JSON), a small one with a large member nothing reads, and save_export_file
// with a large data URL. Sizes are those of the call's JSON text.
//
//   node bench/channel_bench.mjs [kinds] [megabytes] [program]
//   node bench/channel_bench.mjs document,controls,unused,dataUrl 150,300
//
// Needs build/ (tools/build.sh) and tests/e2e's packages. `program` is
// another build of tarnelo-desktop to measure (build/tarnelo-desktop if not
// given).
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { makeProfile, startApp, startDisplay, waitForRoute } from '../tests/e2e/harness.mjs';

const kinds = (process.argv[2] ?? 'document,controls,unused,dataUrl').split(',');
const sizes = (process.argv[3] ?? '150,300').split(',').map(Number);
const program = process.argv[4];

const megabytes = (pid, key) =>
  Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${key}:\\s+(\\d+) kB`))[1]) / 1024;

/** Makes the call in the page (WebDriver carries none of it); answers the envelope's start. */
function sendLarge(browser, kind, size, folder) {
  return browser.executeAsync((kind, size, folder, done) => {
    const bytes = size * 1e6;
    const document = (body) => `<!DOCTYPE html><html><head></head><body><div data-sheet-picture>${body}</div></body></html>`;
    const picture = {
      sheet: { width: 100, height: 100 }, scale: 2, pictureWidth: 200, bands: [{ top: 0, rows: 200 }], quality: 0.9,
    };
    const messages = {
      document: () => ({ cmd: 'plugin:export|sheet_pictures', args: { html: document('试卷内容 '.repeat(bytes / 13)), ...picture } }),
      controls: () => ({ cmd: 'plugin:export|sheet_pictures', args: { html: document('\u0001'.repeat(bytes / 6)), ...picture } }),
      unused: () => ({ cmd: 'plugin:export|sheet_pictures', args: { html: document('题'), ...picture, unused: 'x'.repeat(bytes) } }),
      dataUrl: () => ({
        cmd: 'save_export_file',
        args: { targetPath: `${folder}/export.pdf`, dataUrl: `data:application/pdf;base64,${'JVBE'.repeat(bytes / 4)}` },
      }),
    };
    window.webkit.messageHandlers.tarnelo.postMessage(messages[kind]()).then(
      (envelope) => done(JSON.stringify(envelope).slice(0, 120)),
      (error) => done(`thrown: ${error}`),
    );
  }, kind, size, folder);
}

const display = await startDisplay();
try {
  console.log('| call | size | peak | idle | time | answer |');
  console.log('|---|---|---|---|---|---|');
  for (const kind of kinds) {
    for (const size of sizes) {
      const profile = makeProfile();
      if (program) profile.binary = path.resolve(program);
      const folder = path.join(profile.root, 'out');
      mkdirSync(folder);
      const app = await startApp(display.display, profile);
      try {
        await waitForRoute(app.browser, '/login');
        await app.browser.setTimeout({ script: 300000 });
        const [pid] = app.programPids();
        await new Promise((resolve) => setTimeout(resolve, 1000));
        const idle = megabytes(pid, 'VmHWM');
        const start = Date.now();
        const answer = await sendLarge(app.browser, kind, size, folder);
        const time = Date.now() - start;
        await new Promise((resolve) => setTimeout(resolve, 500));
        console.log(`| ${kind} | ${size} MB | ${megabytes(pid, 'VmHWM').toFixed(0)} MB | ${idle.toFixed(0)} MB | `
          + `${(time / 1000).toFixed(1)} s | ${answer} |`);
      } finally {
        await app.end();
        profile.remove();
      }
    }
  }
} finally {
  await display.stop();
}
