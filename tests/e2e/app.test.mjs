// End-to-end tests: the real program, its stored page and its backend.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { connect } from 'node:net';
import path from 'node:path';
import {
  call, desktopBinary, fillLogin, freePort, initialPassword, makeProfile, route, runApp, screenshot, startApp,
  startDisplay, toastTexts, waitForProcessEnd, waitForRoute,
} from './harness.mjs';

const FIRST_USE_HINT = '首次使用请用默认账号 mosuli 登录';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

/** Whether something accepts a connection on the local `port`. */
function connects(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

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

  test('serves its page with a policy that lets nothing reach another origin', async () => {
    // A server the page must not reach: it records every request.
    const requests = [];
    const server = createHttpServer((request, response) => {
      requests.push(request.url);
      response.end('reached');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const outside = `http://127.0.0.1:${server.address().port}`;
    try {
      await withApp(async (browser) => {
        await waitForRoute(browser, '/login');
        const tried = await browser.executeAsync((outsideOrigin, done) => {
          const violations = [];
          document.addEventListener('securitypolicyviolation', (event) => violations.push(event.effectiveDirective));
          const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
          const image = (src) => new Promise((resolve) => {
            const img = new Image();
            img.onload = () => resolve('loaded');
            img.onerror = () => resolve('refused');
            img.src = src;
          });
          const fetched = (url) => fetch(url).then((r) => (r.ok ? 'fetched' : `status ${r.status}`), () => 'refused');
          const inlineScript = () => new Promise((resolve) => {
            window.inlineRan = 'no';
            const script = document.createElement('script');
            script.textContent = 'window.inlineRan = "yes"';
            document.head.appendChild(script);
            setTimeout(() => resolve(window.inlineRan), 100);
          });
          let evaluated;
          try {
            evaluated = window.eval('"yes"');
          } catch {
            evaluated = 'refused';
          }
          const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
          const blob = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
          Promise.all([
            image(`${outsideOrigin}/image.png`), fetched(`${outsideOrigin}/fetch`), image(`data:image/png;base64,${png}`),
            image(blob), fetched('/index.html'), inlineScript(),
          ]).then((loads) => {
            navigator.sendBeacon(`${outsideOrigin}/beacon`, 'x');
            const styled = document.createElement('div');
            styled.setAttribute('style', 'width: 7px');
            document.body.appendChild(styled);
            const width = getComputedStyle(styled).width;
            setTimeout(() => done({ loads, evaluated, width, violations: [...new Set(violations)].sort() }), 300);
          });
        }, outside);
        assert.deepEqual(tried.loads, ['refused', 'refused', 'loaded', 'loaded', 'fetched', 'no']);
        assert.equal(tried.evaluated, 'refused', 'no script from text');
        assert.equal(tried.width, '7px', 'inline styles apply');
        assert.deepEqual(tried.violations, ['connect-src', 'img-src', 'script-src', 'script-src-elem']);
        await browser.execute(() => { window.__policyViolations = []; });
        // The page still works under the policy: it logs in.
        await fillLogin(browser, 'mosuli', initialPassword());
        await waitForRoute(browser, '/app/questions/entry');
      });
      assert.deepEqual(requests, [], 'the outside server was reached');
    } finally {
      server.close();
    }
  });

  test('opens no inspector to outside tools in a normal start', async () => {
    const profile = makeProfile();
    const [httpPort, inspectorPort] = [await freePort(), await freePort()];
    const program = spawn(desktopBinary, [], {
      env: {
        PATH: process.env.PATH, LANG: 'C.UTF-8', DISPLAY: display.display, ...profile.env,
        LIBGL_ALWAYS_SOFTWARE: '1', MESA_SHADER_CACHE_DISABLE: 'true',
        WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${httpPort}`, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
      },
      stdio: 'ignore',
    });
    try {
      // The window is up and its page loaded.
      const until = Date.now() + 20000;
      const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display } });
      for (;;) {
        try {
          if (xdo('search', '--pid', String(program.pid), '--name', '澜卷阁').toString().trim() !== '') break;
        } catch {
          // not yet
        }
        if (Date.now() > until || program.exitCode !== null) assert.fail('the window did not show');
        await new Promise((r) => setTimeout(r, 200));
      }
      await new Promise((r) => setTimeout(r, 1500));
      for (const port of [httpPort, inspectorPort]) {
        assert.equal(await connects(port), false, `something listens on the inspector port ${port}`);
      }
      assert.equal(program.exitCode, null, 'the program runs');
    } finally {
      program.kill('SIGTERM');
      await new Promise((resolve) => (program.exitCode !== null ? resolve() : program.once('exit', resolve)));
      profile.remove();
    }
  });

  test('closes its window and ends when the page or a WebDriver session closes it', async () => {
    for (const how of ['window.close()', 'close window']) {
      const profile = makeProfile();
      const app = await startApp(display.display, profile);
      try {
        await waitForRoute(app.browser, '/login');
        const [pid] = app.programPids();
        assert.ok(pid, 'the program runs');
        if (how === 'window.close()') {
          // Once the script has answered: the window goes with its page.
          await app.browser.execute(() => { setTimeout(() => window.close(), 100); });
        } else {
          await app.browser.closeWindow().catch(() => {});
        }
        await waitForProcessEnd(pid);
      } finally {
        await app.end();
        profile.remove();
      }
    }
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
