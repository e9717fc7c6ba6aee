// End-to-end: the settings view, the notification bell and an update found,
// verified and installed against a local HTTPS update endpoint.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  backend, buildDir, desktopBinary, logIn, makeLibrary, makeProfile, runApp, screenshot, startDisplay,
  waitForToast,
} from './harness.mjs';
import { startEndpoint, waitForFile } from './updateEndpoint.mjs';

const signingKey = path.join(buildDir, 'update-key', 'tarnelo-update.key');

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

/** The texts and state of the open kit confirmation dialog. */
async function dialogState(browser) {
  return browser.execute(() => {
    const dialogs = [...document.querySelectorAll('.ant-modal-confirm')];
    const dialog = dialogs[dialogs.length - 1];
    if (!dialog) return null;
    return {
      title: dialog.querySelector('.ant-modal-confirm-title')?.textContent,
      text: dialog.querySelector('.ant-modal-confirm-content')?.textContent,
      notes: dialog.querySelector('[data-testid="release-notes"]')?.textContent ?? null,
      status: dialog.querySelector('[data-testid="install-status"]')?.textContent.trim() ?? '',
      percent: dialog.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow') ?? null,
      buttons: [...dialog.querySelectorAll('.ant-modal-confirm-btns button')]
        .map((b) => ({ text: b.textContent, disabled: b.disabled })),
      width: dialog.closest('.ant-modal')?.style.width,
    };
  });
}

async function clickDialogButton(browser, text) {
  let button;
  await browser.waitUntil(async () => {
    for (const b of await browser.$$('.ant-modal-confirm-btns button')) {
      if ((await b.getText()) === text && (await b.isClickable())) button = b;
    }
    return button !== undefined;
  }, { timeout: 10000, timeoutMsg: `no button ${text}` });
  await button.click();
}

describe('settings, notifications and updates', () => {
  test('finds, verifies and installs an update from the local endpoint', { skip: !existsSync(signingKey) && 'this build has no update signing key of its own' }, async () => {
    const profile = makeProfile();
    const endpoint = await startEndpoint(profile.root);
    try {
      const library = makeLibrary(profile);

      // The program runs as a copy in a folder of its own, which the update
      // replaces; a wrapper keeps its exit code and its arguments.
      const programDir = path.join(profile.root, 'program');
      mkdirSync(programDir);
      const program = path.join(programDir, 'tarnelo-desktop');
      copyFileSync(desktopBinary, program);
      chmodSync(program, 0o755);
      const wrapper = path.join(programDir, 'run.sh');
      // (The driver stops the wrapper when the program ends, so the exit
      // code is kept by a shell in a session of its own.)
      writeFileSync(wrapper, `#!/bin/sh\nprintf '%s\\n' "$@" > "${programDir}/launched-with"\n`
        + `setsid sh -c '"$0" "$@"; echo $? > "${programDir}/exit-code"' "${program}" "$@" &\nwait\n`);
      chmodSync(wrapper, 0o755);
      profile.binary = wrapper;
      profile.args = ['--from-the-settings-test'];
      profile.extraEnv = {
        TARNELO_TEST_UPDATE_ENDPOINT: endpoint.url('/tarnelo/latest.json'),
        TARNELO_TEST_UPDATE_CA: endpoint.ca,
      };

      // The "new program": a script that records how it was started,
      // padded so that its download takes a moment.
      const startedWith = path.join(programDir, 'new-program-started-with');
      const newProgram = `#!/bin/sh\nprintf '%s\\n' "$@" > "${startedWith}.part" && mv "${startedWith}.part" "${startedWith}"\n`
        + `# ${'x'.repeat(200000)}\n`;
      const release = path.join(endpoint.www, 'tarnelo-desktop-0.2.4.bin');
      writeFileSync(release, newProgram);
      // Signed as tools/release.sh signs: the trusted comment names the
      // release and its platform.
      execFileSync('minisign', ['-S', '-s', signingKey, '-m', release, '-t', 'tarnelo-desktop 0.2.4 linux-x86_64'], { stdio: 'ignore' });
      const signature = readFileSync(`${release}.minisig`).toString('base64');
      const notes = '新增题库批量导出。\n<b>修复</b>若干问题。';
      writeFileSync(path.join(endpoint.www, 'tarnelo', 'latest.json'), JSON.stringify({
        version: '0.2.4',
        notes,
        pub_date: '2025-03-07T14:05:09Z',
        platforms: { 'linux-x86_64-bin': { url: endpoint.url('/tarnelo-desktop-0.2.4.bin'), signature } },
      }));
      writeFileSync(path.join(endpoint.www, 'routes.json'), JSON.stringify({
        '/tarnelo-desktop-0.2.4.bin': { pause_after: 100000, pause: 4 },
      }));

      await runApp(display.display, async (browser) => {
        await logIn(browser, '/app/settings');

        // The version and the library.
        const version = await browser.$('[data-testid="app-version"]');
        await browser.waitUntil(async () => (await version.getText()) === '0.2.3', { timeout: 10000 });
        const libraryPath = await browser.$('[data-testid="library-path"]');
        assert.equal(await libraryPath.getText(), library);
        assert.equal(await (await browser.$('[data-testid="account"]')).getText(), 'mosuli');

        // 选择数据仓库 through the folder picker.
        const chosen = path.join(profile.root, 'chosen');
        mkdirSync(chosen);
        profile.setPickerAnswers([chosen]);
        await (await browser.$('[data-testid="choose-library"]')).click();
        await waitForToast(browser, '数据仓库已设置');
        const chosenLibrary = path.join(chosen, 'TarneloData');
        await browser.waitUntil(async () => (await libraryPath.getText()) === chosenLibrary, { timeout: 10000 });
        assert.equal(backend(profile, 'get_app_settings').dataLibraryPath, chosenLibrary);
        assert.ok(existsSync(path.join(chosenLibrary, 'tarnelo.sqlite')));
        await browser.waitUntil(async () => (await browser.$$('.ant-message-notice')).length === 0, { timeout: 8000 })
          .catch(() => {});
        await screenshot(browser, 'settings-view');

        // 检查更新 finds the release.
        await (await browser.$('[data-testid="check-update"]')).click();
        await browser.waitUntil(async () => (await dialogState(browser))?.title === '发现新版本', { timeout: 20000 });
        assert.equal(await (await browser.$('[data-testid="update-status"]')).getText(), '发现新版本 0.2.4');
        const offered = await dialogState(browser);
        assert.match(offered.text, /当前版本：0\.2\.3/);
        assert.match(offered.text, /最新版本：0\.2\.4/);
        assert.equal(offered.notes, notes, 'the notes are shown as text');
        assert.deepEqual(offered.buttons.map((b) => b.text), ['暂不更新', '立即更新']);
        await screenshot(browser, 'settings-update-dialog');
        await clickDialogButton(browser, '暂不更新');
        await browser.waitUntil(async () => (await dialogState(browser)) === null, { timeout: 5000 });

        // The bell's silent check found it too.
        const badge = await browser.$('[data-testid="notification-trigger"] .ant-badge-count');
        await browser.waitUntil(async () => (await badge.getText()) === '1', { timeout: 10000 });
        await (await browser.$('[data-testid="notification-trigger"]')).click();
        const entry = await browser.$('[data-testid="notification-entry"]');
        await entry.waitForDisplayed({ timeout: 5000 });
        assert.match(await entry.getText(), /发现新版本 0\.2\.4/);
        assert.match(await entry.getText(), /当前版本 0\.2\.3，点击查看更新内容。/);
        assert.match(await entry.getText(), /2025|20\d\d-\d\d-\d\d \d\d:\d\d/);
        assert.equal(await (await browser.$('[data-testid="unread-text"]')).getText(), '1 条未读');
        await screenshot(browser, 'notification-popover');

        await entry.click();
        await browser.waitUntil(async () => (await dialogState(browser))?.title === '发现新版本', { timeout: 5000 });
        const dialog = await dialogState(browser);
        assert.equal(dialog.width, '680px');
        assert.equal(dialog.notes, notes);
        assert.deepEqual(dialog.buttons, [{ text: '暂不更新', disabled: false }, { text: '立即更新', disabled: false }]);
        await screenshot(browser, 'notification-update-dialog');

        // Record every state the dialog goes through: the program ends
        // shortly after the last one.
        await browser.execute(() => {
          window.__updateStates = [];
          const note = () => {
            const status = document.querySelector('.ant-modal-confirm [data-testid="install-status"]');
            const bar = document.querySelector('.ant-modal-confirm [role="progressbar"]');
            if (status) window.__updateStates.push(`${bar?.getAttribute('aria-valuenow')} ${status.textContent.trim()}`);
          };
          new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
        });
        await clickDialogButton(browser, '立即更新');
        await browser.waitUntil(async () => {
          const s = await dialogState(browser);
          return s && Number(s.percent) > 0 && s.status === '正在下载更新';
        }, { timeout: 10000 });
        const installing = await dialogState(browser);
        assert.deepEqual(installing.buttons, [{ text: '暂不更新', disabled: true }, { text: '正在更新', disabled: true }]);
        await screenshot(browser, 'notification-update-progress');

        const states = await browser.executeAsync((done) => {
          const finished = () => window.__updateStates.some((s) => s === '100 更新安装完成，正在重启');
          const wait = () => (finished() ? done(window.__updateStates) : setTimeout(wait, 20));
          wait();
        });
        assert.ok(states.includes('100 更新安装完成，正在重启'), JSON.stringify(states));
        assert.ok(!states.some((s) => s.startsWith('100 ') && s !== '100 更新安装完成，正在重启'), JSON.stringify(states));
        const stored = await browser.execute(() => JSON.parse(localStorage.getItem('tarnelo_notifications')));
        assert.equal(stored[0].updateInfo.installed, true);
        assert.equal(stored[0].title, '已更新到 0.2.4');
      }, profile, true);

      // The program ended with 0, its file is the new program, and that
      // started once the old one had ended, with the same arguments.
      await waitForFile(startedWith);
      await waitForFile(path.join(programDir, 'exit-code'));
      assert.equal(readFileSync(path.join(programDir, 'exit-code'), 'utf8').trim(), '0');
      assert.equal(readFileSync(program, 'utf8'), newProgram);
      assert.equal(readFileSync(startedWith, 'utf8'), readFileSync(path.join(programDir, 'launched-with'), 'utf8'));
      assert.match(readFileSync(startedWith, 'utf8'), /--from-the-settings-test/);
      // The download and the new program's work file are gone.
      assert.deepEqual(readdirSync(programDir).filter((name) => name.startsWith('.tarnelo-desktop.update-')), []);
      const requests = readFileSync(path.join(profile.root, 'requests.log'), 'utf8');
      assert.match(requests, /"User-Agent": "tarnelo-desktop\/0\.2\.3"/);
    } finally {
      endpoint.stop();
      profile.remove();
    }
  });
});
