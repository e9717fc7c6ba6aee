// Drives build/tarnelo-desktop through WebKitWebDriver on a display of its
// own (Xvfb). Every start of the program gets its own WebDriver session;
// a profile (its HOME and XDG folders) can be kept across starts.
import { execFileSync, spawn } from 'node:child_process';
import {
  existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { deflateSync } from 'node:zlib';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { remote } from 'webdriverio';

const here = path.dirname(fileURLToPath(import.meta.url));
export const buildDir = path.resolve(process.env.TARNELO_BUILD_DIR ?? path.join(here, '..', '..', 'build'));
export const desktopBinary = path.join(buildDir, 'tarnelo-desktop');
export const artifactsDir = path.join(buildDir, 'e2e-artifacts');

/** The build's initial password of the built-in account. */
export function initialPassword() {
  const cache = path.join(buildDir, 'CMakeCache.txt');
  if (existsSync(cache)) {
    const line = readFileSync(cache, 'utf8').split('\n').find((l) => l.startsWith('TARNELO_INITIAL_PASSWORD:'));
    const value = line ? line.slice(line.indexOf('=') + 1) : '';
    if (value !== '') return value;
  }
  return readFileSync(path.join(buildDir, 'initial-password.txt'), 'utf8').trim();
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function waitForExit(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', () => resolve());
  });
}

/** Starts Xvfb on a free display; answers {display, stop()}. */
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  xvfb.stderr.on('data', (d) => { stderr += d; });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb stopped (${code}): ${stderr}`)));
  });
  return {
    display,
    async stop() {
      xvfb.kill('SIGTERM');
      await waitForExit(xvfb);
    },
  };
}

/** A user profile: its own HOME and XDG folders, kept until removed. */
export function makeProfile() {
  const root = mkdtempSync(path.join(tmpdir(), 'tarnelo-e2e-'));
  const env = {
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_RUNTIME_DIR: path.join(root, 'runtime'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  const answers = path.join(root, 'dialog-answers.json');
  writeFileSync(answers, '[]');
  const requests = path.join(root, 'dialog-requests.jsonl');
  const windowEvents = path.join(root, 'window-events.jsonl');
  return {
    root,
    env,
    answersFile: answers,
    requestsFile: requests,
    windowEventsFile: windowEvents,
    /**
     * What the window did with its page so far, in order: {event: "page-ended"
     * (reason, reloaded), "bar-shown" (text), "bar-closed", "notice-shown"
     * (x, y: the notice's button on the screen), "reload-asked",
     * "answer-dropped" (page) or "channel-event-dropped" (page, channel)}.
     */
    windowEvents() {
      if (!existsSync(windowEvents)) return [];
      return readFileSync(windowEvents, 'utf8').split('\n').filter((line) => line !== '').map((line) => JSON.parse(line));
    },
    /** The answers the next pickers give, in order. */
    setPickerAnswers(list) { writeFileSync(answers, JSON.stringify(list)); },
    /**
     * What the pickers answered so far were asked for, in order: {kind ("open"
     * or "save"), directory, multiple, title, defaultPath, filters}.
     */
    pickerRequests() {
      if (!existsSync(requests)) return [];
      return readFileSync(requests, 'utf8').split('\n').filter((line) => line !== '').map((line) => JSON.parse(line));
    },
    remove() { rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }); },
  };
}

/**
 * The environment the program runs in for a test, on `display` in
 * `profile` (with its `extraEnv`).
 */
export function programEnv(display, profile) {
  return {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    DISPLAY: display,
    ...profile.env,
    TARNELO_AUTOMATION: '1',
    TARNELO_TEST_DIALOG_ANSWERS: profile.answersFile,
    ...profile.extraEnv,
    TARNELO_TEST_DIALOG_REQUESTS: profile.requestsFile,
    TARNELO_TEST_WINDOW_EVENTS: profile.windowEventsFile,
    // Software rendering: Xvfb has no GPU. The rasteriser compiles a shader
    // the first time the page draws something new, and the window paints no
    // frame meanwhile (up to 2 s); one cache for all tests keeps that to the
    // first.
    LIBGL_ALWAYS_SOFTWARE: '1',
    MESA_SHADER_CACHE_DIR: path.join(buildDir, 'e2e-mesa-cache'),
    // Skia's GPU painting threads now and then crash in Mesa's software
    // rasteriser (a segfault in swrast_dri.so ends the web process, and the
    // test's session with it); Skia paints on the CPU here.
    WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
  };
}

/**
 * Starts the program once (a WebDriver session) in `profile` on `display`,
 * waits for its page and answers {browser, end()}. A profile may name its
 * own `binary` (a copy of the program), its `args` and `extraEnv`.
 */
export async function startApp(display, profile) {
  const port = await freePort();
  const env = programEnv(display, profile);
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let driverLog = '';
  driver.stdout.on('data', (d) => { driverLog += d; });
  driver.stderr.on('data', (d) => { driverLog += d; });
  let browser;
  try {
    for (let attempt = 0; ; attempt++) {
      try {
        browser = await remote({
          hostname: '127.0.0.1',
          port,
          logLevel: 'silent',
          connectionRetryCount: 0,
          capabilities: {
            'webkitgtk:browserOptions': { binary: profile.binary ?? desktopBinary, args: profile.args ?? [] },
          },
        });
        break;
      } catch (error) {
        if (attempt >= 20 || driver.exitCode !== null) throw error;
        await new Promise((r) => setTimeout(r, 250));
      }
    }
    await browser.waitUntil(async () => (await browser.execute(() => document.readyState)) === 'complete', {
      timeout: 20000,
      timeoutMsg: 'the page did not load',
    });
    // Whatever the page's content security policy refuses, until the page
    // reloads (runApp fails a test whose page met a refusal).
    await browser.execute(() => {
      window.__policyViolations = [];
      document.addEventListener('securitypolicyviolation', (event) => {
        window.__policyViolations.push(`${event.effectiveDirective} refused ${event.blockedURI}`);
      });
    });
  } catch (error) {
    driver.kill('SIGTERM');
    await waitForExit(driver);
    throw new Error(`${error.message}\n--- WebKitWebDriver ---\n${driverLog}`);
  }
  return {
    browser,
    log: () => driverLog,
    /** What the page's policy refused since the start (or the last reload). */
    policyViolations() {
      return browser.execute(() => window.__policyViolations ?? []);
    },
    /** The process ids of the program that the driver started. */
    programPids() {
      const binary = realpathSync(profile.binary ?? desktopBinary);
      return childPids(driver.pid).filter((pid) => {
        try {
          return readlinkSync(`/proc/${pid}/exe`) === binary;
        } catch {
          return false;
        }
      });
    },
    async end() {
      try {
        await browser.deleteSession();
      } catch {
        // The program closes with its window; the driver may drop the reply.
      }
      driver.kill('SIGTERM');
      await waitForExit(driver);
    },
  };
}

/** The ids of the processes that `pid` started and that still run. */
function childPids(pid) {
  const pids = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    const text = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
    if (text !== '') pids.push(...text.split(/\s+/).map(Number));
  }
  return pids;
}

/** Whether the process `pid` has ended (it is gone, or a zombie). */
export function processEnded(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return true;
  }
}

/** Waits until the process `pid` has ended; fails after `timeout` ms. */
export async function waitForProcessEnd(pid, timeout = 10000) {
  const until = Date.now() + timeout;
  while (!processEnded(pid)) {
    if (Date.now() > until) throw new Error(`process ${pid} did not end within ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Calls NAME through the page's call channel; answers {ok} or {err}. */
export function call(browser, cmd, args = {}) {
  return browser.executeAsync(
    function (cmd, args, done) {
      window.webkit.messageHandlers.tarnelo.postMessage({ cmd, args }).then(
        (envelope) => done(envelope),
        (error) => done({ thrown: String(error) }),
      );
    },
    cmd,
    args,
  );
}

/** The route of the page (the URL's fragment without "#"). */
export async function route(browser) {
  const url = await browser.getUrl();
  const hash = url.indexOf('#');
  return hash < 0 ? '' : url.slice(hash + 1);
}

export async function waitForRoute(browser, wanted) {
  await browser.waitUntil(async () => (await route(browser)) === wanted, {
    timeout: 15000,
    timeoutMsg: `the route did not become ${wanted}`,
  });
}

export async function screenshot(browser, name) {
  mkdirSync(artifactsDir, { recursive: true });
  // Let the page paint what it has laid out (fonts, images) first.
  await browser.executeAsync((done) => {
    document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  });
  await browser.pause(500);
  await browser.saveScreenshot(path.join(artifactsDir, `${name}.png`));
}

/**
 * Runs `body(browser, profile)` with one start of the program in `profile`
 * (a fresh one by default) on `display`; the profile is removed afterwards
 * unless `keepProfile`.
 */
export async function runApp(display, body, profile = makeProfile(), keepProfile = false) {
  const app = await startApp(display, profile);
  try {
    await body(app.browser, profile);
    const refused = await app.policyViolations();
    if (refused.length > 0) throw new Error(`the page's policy refused: ${refused.join('; ')}`);
  } finally {
    await app.end();
    if (!keepProfile) profile.remove();
  }
}

/** Fills the login form with `account` and `password` and submits it. */
export async function fillLogin(browser, account, password) {
  const accountField = await browser.$('input[autocomplete="username"]');
  await accountField.waitForDisplayed({ timeout: 15000 });
  await accountField.clearValue();
  await accountField.setValue(account);
  const passwordField = await browser.$('input[autocomplete="current-password"]');
  await passwordField.clearValue();
  await passwordField.setValue(password);
  await (await browser.$('button[type="submit"]')).click();
}

/** The texts of the kit's toasts on screen. */
export async function toastTexts(browser) {
  return browser.execute(() =>
    Array.from(document.querySelectorAll('.ant-message-notice')).map((n) => n.textContent.trim()));
}

/** Waits until a toast with exactly `text` shows; answers all toast texts then. */
export async function waitForToast(browser, text, timeout = 10000) {
  let texts = [];
  await browser.waitUntil(async () => (texts = await toastTexts(browser)).includes(text), {
    timeout,
    timeoutMsg: `no toast "${text}" (saw ${JSON.stringify(texts)})`,
  });
  return texts;
}

/**
 * Waits until the open drawer has slid in: its panel stands still between two
 * looks and carries no motion class. A field it shows while still moving can
 * be out of reach for typing.
 */
export async function waitForDrawerSettled(browser, timeout = 10000) {
  let last = '';
  await browser.waitUntil(async () => {
    const now = await browser.execute(() => {
      const panel = document.querySelector('.ant-drawer-open .ant-drawer-content-wrapper');
      if (panel === null || /motion/.test(panel.className)) return '';
      const { left, top, width, height } = panel.getBoundingClientRect();
      return [left, top, width, height].map(Math.round).join(',');
    });
    const settled = now !== '' && now === last;
    last = now;
    return settled;
  }, { timeout, interval: 150, timeoutMsg: 'the drawer did not settle' });
}

/**
 * Starts recording the page's errors (console.error, uncaught errors and
 * rejections) until the page reloads; `pageErrors` answers them.
 */
export function recordPageErrors(browser) {
  return browser.execute(() => {
    window.__pageErrors = [];
    const original = console.error;
    console.error = (...args) => { window.__pageErrors.push(args.map(String).join(' ')); original(...args); };
    window.addEventListener('error', (event) => window.__pageErrors.push(event.message));
    window.addEventListener('unhandledrejection', (event) => window.__pageErrors.push(String(event.reason)));
  });
}

/** The page's errors since `recordPageErrors`. */
export function pageErrors(browser) {
  return browser.execute(() => window.__pageErrors ?? ['the page errors were not recorded']);
}

/**
 * Calls backend command `cmd` through build/tarnelo-call in `profile`'s
 * folders (the program's settings and library); answers the parsed answer or
 * throws with the rejection text.
 */
export function backend(profile, cmd, args = {}) {
  try {
    const out = execFileSync(path.join(buildDir, 'tarnelo-call'), [cmd, JSON.stringify(args)], {
      env: { PATH: process.env.PATH, LANG: 'C.UTF-8', ...profile.env },
      encoding: 'utf8',
    });
    return JSON.parse(out);
  } catch (error) {
    if (error.status === 1) throw new Error(JSON.parse(error.stdout));
    throw error;
  }
}

/**
 * Makes backend calls `[cmd, args]` one after another in one tarnelo-call
 * process; answers their answers in order or throws with the first rejection.
 */
export function backendBatch(profile, calls) {
  const input = calls.map(([cmd, args]) => JSON.stringify({ cmd, args })).join('\n');
  const out = execFileSync(path.join(buildDir, 'tarnelo-call'), ['--batch'], {
    env: { PATH: process.env.PATH, LANG: 'C.UTF-8', ...profile.env },
    encoding: 'utf8',
    input: `${input}\n`,
    maxBuffer: 256 * 1024 * 1024,
  });
  return out.trimEnd().split('\n').map((line) => {
    const reply = JSON.parse(line);
    if ('err' in reply) throw new Error(reply.err);
    return reply.ok;
  });
}

/** Creates a data library inside `profile` and answers its folder. */
export function makeLibrary(profile) {
  const parent = path.join(profile.root, 'library');
  mkdirSync(parent, { recursive: true });
  backend(profile, 'init_data_library_dir', { path: parent });
  return path.join(parent, 'TarneloData');
}

/**
 * Logs the built-in account in through the login view and opens `hash`
 * (for example "/app/teachers"); a library must exist unless the initial
 * password is still the only one.
 */
export async function logIn(browser, hash = '/app/questions/entry') {
  await fillLogin(browser, 'mosuli', initialPassword());
  await waitForRoute(browser, '/app/questions/entry');
  if (hash !== '/app/questions/entry') {
    await browser.execute((h) => { window.location.hash = `#${h}`; }, hash);
    await waitForRoute(browser, hash);
  }
}

/**
 * Drags with the real X pointer from one point of the window to another
 * (WebDriver pointer actions give no HTML5 dragover/drop in this web view).
 * Points are in CSS pixels of the page; under Xvfb without a window manager
 * the window sits at 0,0, so they are screen points as well.
 *
 * The web view starts its drag a moment after the pointer passes the drag
 * threshold, and motions before that are lost; it decides the drop by the last
 * dragover. So the pointer first moves just past the threshold and waits, then
 * travels in steps, and then hovers over the target before the release.
 */
export function dragWithPointer(display, from, to) {
  const xdo = (...args) => execFileSync('xdotool', args.map(String), { env: { ...process.env, DISPLAY: display } });
  const pause = (seconds) => execFileSync('sleep', [String(seconds)]);
  const at = (x, y) => xdo('mousemove', Math.round(x), Math.round(y));
  at(from.x, from.y);
  pause(0.1);
  xdo('mousedown', 1);
  pause(0.1);
  at(from.x + 6, from.y + 2);
  pause(0.4);
  const steps = 12;
  for (let i = 1; i <= steps; i += 1) {
    at(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
    pause(0.03);
  }
  for (const dx of [2, -2, 0]) {
    at(to.x + dx, to.y);
    pause(0.12);
  }
  pause(0.2);
  xdo('mouseup', 1);
  pause(0.1);
}

/** Stores a question through the backend from `fields` over blank defaults; answers the stored question. */
export function storeQuestion(profile, fields = {}) {
  return backend(profile, 'question_save', questionSave(fields));
}

/** The arguments of `question_save` for `fields` over blank defaults. */
export function questionSave(fields = {}) {
  return {
    question: {
      title: '', stem: '', imageText: '', year: '', questionNo: '', answer: '', analysis: '', createdBy: '',
      options: [], tags: [], knowledgePoints: [], ...fields,
    },
  };
}

/** A PNG of `width` x `height` RGB pixels; `colour(x, y)` answers [r, g, b]. */
export function pngImage(width, height, colour) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x += 1) row.set(colour(x, y), 1 + x * 3);
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0)),
  ]);
}
