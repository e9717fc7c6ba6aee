// End-to-end tests: the real program, its stored page and its backend.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  call, fillLogin, initialPassword, makeProfile, route, runApp, screenshot, startDisplay, toastTexts,
  waitForRoute,
} from './harness.mjs';

const FIRST_USE_HINT = '首次使用请用默认账号 mosuli 登录';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

/** Runs `body` with one start of the program in `profile` (a fresh one by default). */
function withApp(body, profile, keepProfile) {
  return runApp(display.display, body, profile, keepProfile);
}

describe('the window and its page', () => {
  test('opens the login view of the stored page in the window titled 澜卷阁', async () => {
    await withApp(async (browser) => {
      await waitForRoute(browser, '/login');
      assert.ok((await browser.getUrl()).startsWith('tarnelo://localhost/'));
      assert.equal(await browser.getTitle(), '澜卷阁');
      assert.deepEqual(await call(browser, 'plugin:window|title'), { ok: '澜卷阁' });
      const account = await browser.$('input[autocomplete="username"]');
      await account.waitForDisplayed({ timeout: 15000 });
      assert.equal(await account.getValue(), 'mosuli');
      assert.equal(await (await browser.$('input[autocomplete="current-password"]')).getValue(), '');
      await screenshot(browser, 'login-view');
    });
  });

  test('keeps the window at least 1180 x 720', async () => {
    await withApp(async (browser) => {
      // Xvfb runs no window manager, so the window keeps its restored size.
      const start = await browser.getWindowRect();
      assert.deepEqual([start.width, start.height], [1280, 860]);
      await browser.setWindowRect(null, null, 800, 500);
      const small = await browser.getWindowRect();
      assert.deepEqual([small.width, small.height], [1180, 720], 'held at the minimum');
      await browser.setWindowRect(null, null, 1400, 900);
      const large = await browser.getWindowRect();
      assert.deepEqual([large.width, large.height], [1400, 900], 'no maximum size');
    });
  });

  test('answers the shell queries the page may use and refuses the rest', async () => {
    await withApp(async (browser) => {
      assert.deepEqual(await call(browser, 'plugin:app|version'), { ok: '0.2.3' });

      const message = await call(browser, 'plugin:dialog|message', { message: 'hello' });
      assert.equal(typeof message.err, 'string', JSON.stringify(message));
      assert.match(message.err, /plugin:dialog\|message not allowed/);

      const setTitle = await call(browser, 'plugin:window|set_title', { value: 'changed' });
      assert.equal(typeof setTitle.err, 'string', JSON.stringify(setTitle));
      assert.match(setTitle.err, /plugin:window\|set_title not allowed/);
      assert.deepEqual(await call(browser, 'plugin:window|title'), { ok: '澜卷阁' });

      // The page's own alert and confirm become the refused dialog commands:
      // nothing shows, alert answers at once, confirm's promise rejects with
      // the refusal.
      const dialogs = await browser.executeAsync((done) => {
        const alerted = window.alert('nothing shows');
        const asked = window.confirm('nothing shows');
        if (!(asked instanceof Promise)) {
          done({ alerted: String(alerted), asked: String(asked) });
          return;
        }
        asked.then(
          (answer) => done({ alerted: String(alerted), answer: String(answer) }),
          (reason) => done({ alerted: String(alerted), refused: String(reason) }),
        );
      });
      assert.equal(dialogs.alerted, 'undefined', JSON.stringify(dialogs));
      assert.match(dialogs.refused ?? '', /plugin:dialog\|confirm not allowed/, JSON.stringify(dialogs));
      await assert.rejects(browser.getAlertText(), /no such alert/i);
    });
  });

  test('hands other names to the backend without the permission table', async () => {
    await withApp(async (browser) => {
      const settings = await call(browser, 'get_app_settings');
      assert.ok(settings.ok && typeof settings.ok === 'object', JSON.stringify(settings));
      assert.equal(settings.ok.dataLibraryPath, null);
      assert.deepEqual(await call(browser, 'Login'), { err: 'Command Login not found' });
      assert.deepEqual(await call(browser, 'login', { account: 'a' }), {
        err: 'invalid args `password` for command `login`: command login missing required key password',
      });
    });
  });

  test('stays on its own origin and opens no other window', async () => {
    await withApp(async (browser) => {
      await waitForRoute(browser, '/login');
      const opened = await browser.execute(() => window.open('tarnelo://localhost/index.html') === null);
      assert.equal(opened, true);
      await browser.execute(() => { window.location.href = 'https://example.com/'; });
      await browser.pause(500);
      assert.ok((await browser.getUrl()).startsWith('tarnelo://localhost/'));
      assert.equal((await browser.getWindowHandles()).length, 1);
    });
  });

  test('shows the page no file of the disk', async () => {
    // A valid 1 x 1 PNG: it loads as a data URL, so only its file: URL can fail.
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
    const profile = makeProfile();
    const file = path.join(profile.root, 'home', 'picture.png');
    writeFileSync(file, png);
    await withApp(async (browser) => {
      await waitForRoute(browser, '/login');
      const loads = await browser.executeAsync((sources, done) => {
        Promise.all(sources.map((src) => new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve(`loaded ${img.naturalWidth}`);
          img.onerror = () => resolve('refused');
          img.src = src;
        }))).then(done);
      }, [`data:image/png;base64,${png.toString('base64')}`, `file://${file}`]);
      assert.deepEqual(loads, ['loaded 1', 'refused']);
    }, profile);
  });

  test('pickers answer from the scripted list in a test run', async () => {
    const profile = makeProfile();
    profile.setPickerAnswers(['/tmp/picked.png', ['/tmp/a.zip', '/tmp/b.zip'], null]);
    await withApp(async (browser) => {
      const pictures = { multiple: true, title: '选择图片', filters: [{ name: '图片', extensions: ['png', 'jpg'] }] };
      assert.deepEqual(await call(browser, 'plugin:dialog|open', { options: pictures }), { ok: ['/tmp/picked.png'] });
      assert.deepEqual(await call(browser, 'plugin:dialog|open', { options: { multiple: true } }),
        { ok: ['/tmp/a.zip', '/tmp/b.zip'] });
      assert.deepEqual(await call(browser, 'plugin:dialog|save', { options: { defaultPath: 'x.pdf' } }), { ok: null });
      assert.deepEqual(await call(browser, 'plugin:dialog|save', {}), { ok: null }, 'used up: cancelled');
      const bad = await call(browser, 'plugin:dialog|open', { options: { multiple: 'yes' } });
      assert.equal(typeof bad.err, 'string');
      // Each answered request is recorded with what the page asked for; the
      // refused one is not.
      const none = { directory: false, multiple: false, title: null, defaultPath: null, filters: [] };
      assert.deepEqual(profile.pickerRequests(), [
        { ...none, kind: 'open', ...pictures },
        { ...none, kind: 'open', multiple: true },
        { ...none, kind: 'save', defaultPath: 'x.pdf' },
        { ...none, kind: 'save' },
      ]);
    }, profile);
  });
});

describe('logging in', () => {
  test('before a library is chosen only the built-in account logs in', async () => {
    await withApp(async (browser) => {
      await fillLogin(browser, 'mosuli', `${initialPassword()}x`);
      await browser.waitUntil(async () => (await toastTexts(browser)).includes(FIRST_USE_HINT), {
        timeout: 10000, timeoutMsg: 'no first-use hint after a wrong password',
      });
      assert.equal(await route(browser), '/login');

      await fillLogin(browser, 'someone', initialPassword());
      await browser.waitUntil(async () => (await toastTexts(browser)).filter((t) => t === FIRST_USE_HINT).length >= 1
        && (await route(browser)) === '/login', { timeout: 10000 });

      await fillLogin(browser, 'mosuli', initialPassword());
      await waitForRoute(browser, '/app/questions/entry');
      const teacher = await browser.execute(() => JSON.parse(localStorage.getItem('tarnelo_teacher')));
      assert.equal(teacher.account, 'mosuli');
      assert.equal(teacher.id, 0);
      assert.equal('password' in teacher, false);
      const name = await browser.$('[data-testid="teacher-name"]');
      await name.waitForDisplayed({ timeout: 10000 });
      assert.equal(await name.getText(), teacher.name || teacher.account);
      // Keep the picture free of the toasts that earlier refused logins left.
      await browser
        .waitUntil(async () => (await browser.$$('.ant-message-notice')).length === 0, { timeout: 8000 })
        .catch(() => {});
      await screenshot(browser, 'main-frame');

      // 退出 returns to the login view and forgets the teacher.
      const logout = await browser.$('button=退出');
      await logout.click();
      await waitForRoute(browser, '/login');
      assert.equal(await browser.execute(() => localStorage.getItem('tarnelo_teacher')), null);

      // Without a stored teacher the guard sends the settings route to login.
      await browser.execute(() => { window.location.hash = '#/app/settings'; });
      await waitForRoute(browser, '/login');
    });
  });

  test('every start opens the login view, even with a teacher stored', async () => {
    const profile = makeProfile();
    try {
      await withApp(async (browser) => {
        await fillLogin(browser, 'mosuli', initialPassword());
        await waitForRoute(browser, '/app/questions/entry');
      }, profile, true);
      await withApp(async (browser) => {
        await waitForRoute(browser, '/login');
        const stored = await browser.execute(() => localStorage.getItem('tarnelo_teacher'));
        assert.ok(stored && JSON.parse(stored).account === 'mosuli', 'the login state survived the restart');
      }, profile, true);
    } finally {
      profile.remove();
    }
  });
});
