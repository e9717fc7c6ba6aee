// End-to-end: the window when its page's web process ends. WebKit ends a
// WebDriver session together with the page's process, so these tests start
// the program themselves and attach a new session to the same window after
// every end.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { remote } from 'webdriverio';
import {
  call, desktopBinary, freePort, logIn, makeLibrary, makeProfile, programEnv, route, storeQuestion, startDisplay,
  waitForProcessEnd, waitForRoute,
} from './harness.mjs';
import { startEndpoint } from './updateEndpoint.mjs';

const RELOADED = '页面意外停止，已重新载入。刚才未保存的内容需要重新填写。';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

function waitForExit(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', () => resolve());
  });
}

async function until(check, what, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what} did not happen within ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Starts the program in `profile` with its inspector on a port of its own;
 * `attach()` opens a WebDriver session on its window and answers the
 * browser, as often as needed.
 */
async function startProgram(profile) {
  const inspectorPort = await freePort();
  const env = { ...programEnv(display.display, profile), WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` };
  let log = '';
  const program = spawn(profile.binary ?? desktopBinary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  program.stdout.on('data', (d) => { log += d; });
  program.stderr.on('data', (d) => { log += d; });
  const driverPort = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${driverPort}`, '--host=127.0.0.1'], {
    env, stdio: ['ignore', 'pipe', 'pipe'],
  });
  driver.stdout.on('data', (d) => { log += d; });
  driver.stderr.on('data', (d) => { log += d; });
  let browser;
  return {
    log: () => log,
    async attach() {
      // The driver lets an ended session go once it is asked for it.
      await browser?.deleteSession().catch(() => {});
      for (let attempt = 0; ; attempt++) {
        try {
          browser = await remote({
            hostname: '127.0.0.1',
            port: driverPort,
            logLevel: 'silent',
            connectionRetryCount: 0,
            capabilities: { 'webkitgtk:browserOptions': { targetAddress: `127.0.0.1:${inspectorPort}` } },
          });
          break;
        } catch (error) {
          if (attempt >= 40 || program.exitCode !== null) throw new Error(`${error.message}\n${log}`);
          await new Promise((r) => setTimeout(r, 250));
        }
      }
      await browser.waitUntil(async () => (await browser.execute(() => document.readyState)) === 'complete', {
        timeout: 20000, timeoutMsg: 'the page did not load',
      });
      return browser;
    },
    /** The web processes the program runs (the page's, and a painting view's while one paints). */
    webProcesses() {
      const pids = [];
      for (const task of readdirSync(`/proc/${program.pid}/task`)) {
        const text = readFileSync(`/proc/${program.pid}/task/${task}/children`, 'utf8').trim();
        if (text !== '') pids.push(...text.split(/\s+/).map(Number));
      }
      return pids.filter((pid) => {
        try {
          return readlinkSync(`/proc/${pid}/exe`).endsWith('/WebKitWebProcess');
        } catch {
          return false;
        }
      });
    },
    async end() {
      await browser?.deleteSession().catch(() => {});
      program.kill('SIGTERM');
      await waitForExit(program);
      driver.kill('SIGTERM');
      await waitForExit(driver);
    },
  };
}

function events(profile, name) {
  return profile.windowEvents().filter((e) => e.event === name);
}

/**
 * Kills the page's web process (the program's only one) and waits for the
 * window to answer the end; answers its "page-ended" event.
 */
async function endPageProcess(app, profile) {
  const seen = events(profile, 'page-ended').length;
  const processes = app.webProcesses();
  assert.equal(processes.length, 1, `one web process runs: ${processes}`);
  process.kill(processes[0], 'SIGKILL');
  await waitForProcessEnd(processes[0]);
  return until(() => events(profile, 'page-ended')[seen], 'the window\'s answer to the end');
}

/** The titles of the question cards the bank view shows. */
async function cardTitles(browser) {
  return browser.execute(() =>
    [...document.querySelectorAll('.question-card')].map((card) => card.textContent));
}

describe('the window when its page\'s web process ends', () => {
  test('loads the page again where it was, keeps the login and says so', async () => {
    const profile = makeProfile();
    makeLibrary(profile);
    storeQuestion(profile, { title: '函数的单调性', stem: '判断函数的单调性。' });
    const app = await startProgram(profile);
    try {
      // Nobody logged in: the login view again.
      let browser = await app.attach();
      await waitForRoute(browser, '/login');
      assert.deepEqual(await endPageProcess(app, profile), { event: 'page-ended', reason: 'crashed', reloaded: true });
      browser = await app.attach();
      await waitForRoute(browser, '/login');

      // Logged in, in the question bank: that view again, logged in.
      await logIn(browser, '/app/questions/entry');
      await until(async () => (await cardTitles(browser)).some((t) => t.includes('函数的单调性')), 'the card');
      assert.deepEqual(await endPageProcess(app, profile), { event: 'page-ended', reason: 'crashed', reloaded: true });
      browser = await app.attach();
      assert.equal(await route(browser), '/app/questions/entry');
      await until(async () => (await cardTitles(browser)).some((t) => t.includes('函数的单调性')), 'the card again');
      assert.equal(await browser.execute(() => localStorage.getItem('tarnelo_teacher') !== null), true);

      // The page answers: its calls reach the backend and the shell.
      const listed = await call(browser, 'question_list', {});
      assert.deepEqual(listed.ok?.map((q) => q.title), ['函数的单调性'], JSON.stringify(listed));
      assert.deepEqual(await call(browser, 'plugin:app|version'), { ok: '0.2.3' });

      // Each time the bar above the page said what happened.
      const told = profile.windowEvents().filter((e) => e.event === 'page-ended' || e.event === 'bar-shown');
      assert.deepEqual(told.map((e) => e.event), ['page-ended', 'bar-shown', 'page-ended', 'bar-shown']);
      assert.equal(told[1].text, RELOADED);
    } finally {
      await app.end();
      profile.remove();
    }
  });

  test('stops after the third end within a minute and loads the page again from the notice\'s button', async () => {
    const profile = makeProfile();
    makeLibrary(profile);
    const app = await startProgram(profile);
    try {
      let browser = await app.attach();
      await logIn(browser, '/app/teachers');
      for (let end = 1; end <= 2; end += 1) {
        assert.equal((await endPageProcess(app, profile)).reloaded, true, `end ${end}`);
        browser = await app.attach();
        await waitForRoute(browser, '/app/teachers');
      }
      assert.equal((await endPageProcess(app, profile)).reloaded, false, 'the third end');
      const notice = await until(() => events(profile, 'notice-shown')[0], 'the notice');

      // The page stays down until the teacher asks for it.
      await new Promise((r) => setTimeout(r, 1500));
      assert.deepEqual(app.webProcesses(), []);
      assert.deepEqual(events(profile, 'reload-asked'), []);

      execFileSync('xdotool', ['mousemove', '--sync', String(notice.x), String(notice.y), 'click', '1'], {
        env: { ...process.env, DISPLAY: display.display },
      });
      await until(() => events(profile, 'reload-asked').length === 1, 'the button\'s press');
      browser = await app.attach();
      await waitForRoute(browser, '/app/teachers');
      const teachers = await call(browser, 'teacher_list');
      assert.ok(teachers.ok?.some((t) => t.account === 'mosuli'), JSON.stringify(teachers));

      // The button starts afresh: the next end loads the page again.
      assert.equal((await endPageProcess(app, profile)).reloaded, true, 'an end after the button');
      browser = await app.attach();
      await waitForRoute(browser, '/app/teachers');
    } finally {
      await app.end();
      profile.remove();
    }
  });

  test('hands what the ended page asked for to no later page', async () => {
    const profile = makeProfile();
    const endpoint = await startEndpoint(profile.root);
    const app = { end: async () => {} };
    try {
      makeLibrary(profile);
      // A copy of the program: the download is kept beside it.
      const programDir = path.join(profile.root, 'program');
      mkdirSync(programDir);
      profile.binary = path.join(programDir, 'tarnelo-desktop');
      copyFileSync(desktopBinary, profile.binary);
      const workFiles = () => readdirSync(programDir).filter((name) => name.startsWith('.tarnelo-desktop.update-'));
      profile.extraEnv = {
        TARNELO_TEST_UPDATE_ENDPOINT: endpoint.url('/tarnelo/latest.json'),
        TARNELO_TEST_UPDATE_CA: endpoint.ca,
      };
      // A release whose download stops for a while after its first part,
      // and whose signature fails once it is all there.
      writeFileSync(path.join(endpoint.www, 'tarnelo-desktop-0.2.4.bin'), 'x'.repeat(300000));
      writeFileSync(path.join(endpoint.www, 'tarnelo', 'latest.json'), JSON.stringify({
        version: '0.2.4',
        notes: '',
        platforms: {
          'linux-x86_64-bin': {
            url: endpoint.url('/tarnelo-desktop-0.2.4.bin'),
            signature: Buffer.from('not a signature').toString('base64'),
          },
        },
      }));
      const routes = path.join(endpoint.www, 'routes.json');
      writeFileSync(routes, JSON.stringify({ '/tarnelo-desktop-0.2.4.bin': { pause_after: 100000, pause: 6 } }));

      Object.assign(app, await startProgram(profile));
      let browser = await app.attach();
      await logIn(browser, '/app/questions/entry');
      const offer = await call(browser, 'plugin:updater|check');
      assert.equal(offer.ok?.version, '0.2.4', JSON.stringify(offer));

      // The page downloads on its channel 1, the first channel a page opens.
      await browser.execute((rid) => {
        window.__events = [];
        window.__tarneloChannel = (id, event) => window.__events.push({ id, event });
        window.__answer = null;
        window.webkit.messageHandlers.tarnelo.postMessage({ cmd: 'plugin:updater|download', args: { rid }, channel: 1 })
          .then((reply) => { window.__answer = reply; });
      }, offer.ok.rid);
      await browser.waitUntil(
        async () => (await browser.execute(() => window.__events.some((e) => e.event.event === 'Progress'))),
        { timeout: 15000, timeoutMsg: 'the download did not start' },
      );
      await until(() => workFiles().length === 1, 'the download\'s work file');
      const ended = await endPageProcess(app, profile);
      assert.equal(ended.reloaded, true);

      // The page loaded again listens on every channel while the old
      // download goes on and fails.
      browser = await app.attach();
      await waitForRoute(browser, '/app/questions/entry');
      await browser.execute(() => {
        window.__late = [];
        window.__tarneloChannel = (id, event) => window.__late.push({ id, event });
      });
      // The old download ends (its work file goes) and what it still sent
      // went nowhere.
      await until(() => workFiles().length === 0, 'the end of the old download', 30000);
      await new Promise((r) => setTimeout(r, 1000));
      assert.deepEqual(await call(browser, 'plugin:app|version'), { ok: '0.2.3' });
      assert.deepEqual(await browser.execute(() => window.__late), []);
      assert.equal(await browser.execute(() => window.__answer ?? null), null);
      const later = profile.windowEvents().slice(profile.windowEvents().findIndex((e) => e.event === 'page-ended'));
      assert.ok(later.some((e) => e.event === 'channel-event-dropped' && e.channel === 1), JSON.stringify(later));
      const dropped = later.find((e) => e.event === 'answer-dropped');
      assert.ok(dropped, JSON.stringify(later));

      // The new page's own download on its channel 1 is answered there.
      writeFileSync(routes, '{}');
      const own = await browser.executeAsync((rid, done) => {
        window.__tarneloChannel = (id, event) => window.__late.push({ id, event });
        window.webkit.messageHandlers.tarnelo.postMessage({ cmd: 'plugin:updater|download', args: { rid }, channel: 1 })
          .then(done, (error) => done({ thrown: String(error) }));
      }, offer.ok.rid);
      assert.match(String(own.err), /signature/, JSON.stringify(own));
      const late = await browser.execute(() => window.__late);
      assert.ok(late.length > 0 && late.every((e) => e.id === 1), JSON.stringify(late));
      assert.ok(late.some((e) => e.event.event === 'Progress'), JSON.stringify(late));
      assert.ok(events(profile, 'answer-dropped').every((e) => e.page === dropped.page));
    } finally {
      await app.end();
      endpoint.stop();
      profile.remove();
    }
  });
});
