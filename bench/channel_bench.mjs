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
import { peakMegabytes, sendLarge } from '../tests/e2e/largeCalls.mjs';

const kinds = (process.argv[2] ?? 'document,controls,unused,dataUrl').split(',');
const sizes = (process.argv[3] ?? '150,300').split(',').map(Number);
const program = process.argv[4];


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
        const idle = peakMegabytes(pid);
        const start = Date.now();
        const answer = await sendLarge(app.browser, kind, size, folder);
        const time = Date.now() - start;
        await new Promise((resolve) => setTimeout(resolve, 500));
        console.log(`| ${kind} | ${size} MB | ${peakMegabytes(pid).toFixed(0)} MB | ${idle.toFixed(0)} MB | `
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
