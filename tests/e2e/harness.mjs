// Drives build/tarnelo-desktop through WebKitWebDriver on a display of its
// own (Xvfb). Every start of the program gets its own WebDriver session;
// a profile (its HOME and XDG folders) can be kept across starts.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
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

function freePort() {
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
  return {
    root,
    env,
    answersFile: answers,
    requestsFile: requests,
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
 * Starts the program once (a WebDriver session) in `profile` on `display`,
 * waits for its page and answers {browser, end()}. A profile may name its
 * own `binary` (a copy of the program), its `args` and `extraEnv`.
 */
export async function startApp(display, profile) {
  const port = await freePort();
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    DISPLAY: display,
    ...profile.env,
    TARNELO_AUTOMATION: '1',
    TARNELO_TEST_DIALOG_ANSWERS: profile.answersFile,
    ...profile.extraEnv,
    TARNELO_TEST_DIALOG_REQUESTS: profile.requestsFile,
    // Software rendering: Xvfb has no GPU.
    LIBGL_ALWAYS_SOFTWARE: '1',
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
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
  } catch (error) {
    driver.kill('SIGTERM');
    await waitForExit(driver);
    throw new Error(`${error.message}\n--- WebKitWebDriver ---\n${driverLog}`);
  }
  return {
    browser,
    log: () => driverLog,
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
 */
export function dragWithPointer(display, from, to) {
  const xdo = (...args) => execFileSync('xdotool', args.map(String), { env: { ...process.env, DISPLAY: display } });
  xdo('mousemove', from.x, from.y);
  xdo('mousedown', 1);
  // Move in steps so that the web view starts the drag and sees dragover.
  const steps = 12;
  for (let i = 1; i <= steps; i += 1) {
    xdo('mousemove', Math.round(from.x + ((to.x - from.x) * i) / steps), Math.round(from.y + ((to.y - from.y) * i) / steps));
    execFileSync('sleep', ['0.03']);
  }
  xdo('sleep', '0.2');
  xdo('mouseup', 1);
}
