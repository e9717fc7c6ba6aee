// End-to-end tests of the call channel's bounds: calls far beyond them are
// refused in Chinese, the program staying small; the largest call a real
// export makes is taken whole.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { call, makeProfile, startApp, startDisplay, waitForRoute } from './harness.mjs';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

/** The most memory the process `pid` has held so far, in MB. */
function peakMegabytes(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmHWM:\s+(\d+) kB/)[1]) / 1024;
}

/**
 * Sends, from the page, a call of `kind` whose JSON text is about `megabytes`
 * MB (made in the page, so that WebDriver carries none of it); answers the
 * envelope.
 */
function sendLarge(browser, kind, megabytes, folder) {
  return browser.executeAsync((kind, megabytes, folder, done) => {
    const bytes = megabytes * 1e6;
    const document = (body) => `<!DOCTYPE html><html><head></head><body><div data-sheet-picture>${body}</div></body></html>`;
    const picture = {
      sheet: { width: 100, height: 100 }, scale: 2, pictureWidth: 200, bands: [{ top: 0, rows: 200 }], quality: 0.9,
    };
    const messages = {
      // A long document: five characters in 13 bytes.
      document: () => ({ cmd: 'plugin:export|sheet_pictures', args: { html: document('试卷内容 '.repeat(bytes / 13)), ...picture } }),
      // A document of control characters, six bytes each in JSON.
      controls: () => ({ cmd: 'plugin:export|sheet_pictures', args: { html: document('\u0001'.repeat(bytes / 6)), ...picture } }),
      // A small request with a member that nothing reads.
      unused: () => ({ cmd: 'plugin:export|sheet_pictures', args: { html: document('题'), ...picture, unused: 'x'.repeat(bytes) } }),
      // A PDF as a data URL.
      dataUrl: () => ({
        cmd: 'save_export_file',
        args: { targetPath: `${folder}/export.pdf`, dataUrl: `data:application/pdf;base64,${'JVBE'.repeat(bytes / 4)}` },
      }),
    };
    window.webkit.messageHandlers.tarnelo.postMessage(messages[kind]()).then(
      (envelope) => done(JSON.stringify(envelope).slice(0, 300)),
      (error) => done(`thrown: ${error}`),
    );
  }, kind, megabytes, folder);
}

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
