// End-to-end tests of the call channel's bounds: calls far beyond them are
// refused in Chinese, the program staying small; the largest call a real
// export makes is taken whole.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { call, makeProfile, startApp, startDisplay, waitForRoute } from './harness.mjs';
import { peakMegabytes, sendLarge } from './largeCalls.mjs';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });


describe('the call channel', () => {
  test('takes an export of 110 MB whole and refuses calls of 300 MB in Chinese, the program below 1 GB', async () => {
    const profile = makeProfile();
    const folder = path.join(profile.root, 'out');
    mkdirSync(folder);
    const app = await startApp(display.display, profile);
    try {
      await waitForRoute(app.browser, '/login');
      const [pid] = app.programPids();
      assert.ok(pid, 'the program runs');

      // A PDF of some 300 pages, as a data URL of 110 MB.
      const saved = JSON.parse(await sendLarge(app.browser, 'dataUrl', 110, folder));
      assert.deepEqual(saved, { ok: path.join(folder, 'export.pdf') });
      assert.equal(statSync(path.join(folder, 'export.pdf')).size, 110e6 / 4 * 3);

      for (const kind of ['document', 'controls', 'unused', 'dataUrl']) {
        const answer = await sendLarge(app.browser, kind, 300, folder);
        assert.deepEqual(JSON.parse(answer), { err: '请求内容过大：超过 128 MB 的上限' }, kind);
      }
      assert.equal(statSync(path.join(folder, 'export.pdf')).size, 110e6 / 4 * 3, 'the refused export wrote nothing');
      assert.deepEqual(await call(app.browser, 'plugin:app|name'), { ok: '澜卷阁' }, 'the window still answers');

      const peak = peakMegabytes(pid);
      assert.ok(peak < 1024, `the program's peak memory is ${peak.toFixed(0)} MB`);
    } finally {
      await app.end();
      profile.remove();
    }
  });
});
