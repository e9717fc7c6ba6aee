// End-to-end tests of the people registers: teachers and students.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  backend, logIn, makeLibrary, makeProfile, pageErrors, recordPageErrors, runApp, screenshot, startDisplay, toastTexts,
  waitForDrawerSettled,
} from './harness.mjs';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

const DRAWER = '//div[contains(@class,"ant-drawer-open")]';

/** The table's rows as the texts of their cells (without 操作). */
function tableRows(browser) {
  return browser.execute(() => [...document.querySelectorAll('tbody tr.ant-table-row')]
    .map((row) => [...row.querySelectorAll('td')].slice(0, -1).map((cell) => cell.textContent.trim())));
}

async function waitForTable(browser, check, what) {
  let rows = [];
  await browser.waitUntil(async () => check(rows = await tableRows(browser)), {
    timeout: 10000, timeoutMsg: `${what}; rows ${JSON.stringify(rows)}`,
  });
  return rows;
}

async function clickButton(browser, text, scope = '') {
  const button = await browser.$(`${scope}//button[normalize-space(.)="${text}"]`);
  await button.waitForClickable({ timeout: 10000 });
  await button.click();
}

/** The drawer's field labelled `label`. */
function field(browser, label) {
  return browser.$(`${DRAWER}//div[contains(@class,"ant-form-item")][.//label[.="${label}"]]//*[self::input or self::textarea]`);
}

async function fill(browser, values) {
  for (const [label, value] of Object.entries(values)) {
    const input = await field(browser, label);
    await input.waitForDisplayed({ timeout: 10000 });
    await input.clearValue();
    if (value !== '') await input.setValue(value);
  }
}

/** Chooses `label` in the drawer's 状态 control; a click made while the drawer still slides in may miss. */
async function chooseStatus(browser, label) {
  const item = `${DRAWER}//label[contains(@class,"ant-segmented-item")][normalize-space(.)="${label}"]`;
  await browser.waitUntil(async () => {
    const choice = await browser.$(item);
    if ((await choice.getAttribute('class')).includes('ant-segmented-item-selected')) return true;
    await choice.click();
    return false;
  }, { timeout: 10000, interval: 300, timeoutMsg: `状态 ${label} was not chosen` });
}

async function openDrawer(browser, open, title) {
  await open();
  const heading = await browser.$(`${DRAWER}//div[contains(@class,"ant-drawer-title")]`);
  await heading.waitForDisplayed({ timeout: 10000 });
  assert.equal(await heading.getText(), title);
  await waitForDrawerSettled(browser);
}

async function waitForDrawerClosed(browser) {
  await browser.waitUntil(async () => !(await browser.$(DRAWER).isExisting()), {
    timeout: 10000, timeoutMsg: 'the drawer stayed open',
  });
}

/** Presses 编辑 or 删除 in the row whose first cell is `first`. */
async function rowAction(browser, first, action) {
  const link = await browser.$(`//tr[contains(@class,"ant-table-row")][td[1][normalize-space(.)="${first}"]]//a[.="${action}"]`);
  await link.waitForClickable({ timeout: 10000 });
  await link.click();
}

/** Confirms the pop-up that asks `question`. */
async function confirmPopup(browser, question) {
  const popup = await browser.$(`//div[contains(@class,"ant-popover") and not(contains(@class,"ant-popover-hidden"))][.//*[normalize-space(.)="${question}"]]`);
  await popup.waitForDisplayed({ timeout: 10000 });
  const ok = await popup.$('.ant-popconfirm-buttons .ant-btn-primary');
  await ok.waitForClickable({ timeout: 10000 });
  await ok.click();
}

const byAccount = (profile, account) => backend(profile, 'teacher_list').find((t) => t.account === account);

describe('the people registers', () => {
  test('teachers and students are added, edited and deleted', async () => {
    const profile = makeProfile();
    makeLibrary(profile);
    await runApp(display.display, async (browser) => {
      await logIn(browser, '/app/teachers');
      await recordPageErrors(browser);
      await (await browser.$('thead th')).waitForDisplayed({ timeout: 10000 });
      assert.deepEqual(await browser.execute(() => [...document.querySelectorAll('thead th')].map((h) => h.textContent)),
        ['账号', '姓名', '手机号', '状态', '更新时间', '操作']);
      await waitForTable(browser, (rows) => rows.length === 1 && rows[0][0] === 'mosuli', 'the built-in account');

      // A new teacher, disabled.
      await openDrawer(browser, () => clickButton(browser, '新增教师'), '教师信息');
      assert.equal(await (await field(browser, '登录密码')).getAttribute('placeholder'), '不修改可留空');
      await fill(browser, { 登录账号: 'wang', 登录密码: 'secret-1', 教师姓名: '王老师', 手机号: '13800000000', 备注: '初三' });
      await chooseStatus(browser, '停用');
      await screenshot(browser, 'teacher-drawer');
      await clickButton(browser, '保存', DRAWER);
      await waitForDrawerClosed(browser);
      let rows = await waitForTable(browser, (r) => r.length === 2, 'the new teacher');
      assert.deepEqual(rows[0].slice(0, 4), ['wang', '王老师', '13800000000', '停用']);
      assert.deepEqual(
        (({ name, phone, remark, status }) => ({ name, phone, remark, status }))(byAccount(profile, 'wang')),
        { name: '王老师', phone: '13800000000', remark: '初三', status: 'disabled' });
      assert.throws(() => backend(profile, 'login', { account: 'wang', password: 'secret-1' }), /账号或密码错误/);

      // Editing shows no password and keeps the stored one.
      await openDrawer(browser, () => rowAction(browser, 'wang', '编辑'), '教师信息');
      assert.equal(await (await field(browser, '登录账号')).getValue(), 'wang');
      assert.equal(await (await field(browser, '登录密码')).getValue(), '');
      await fill(browser, { 教师姓名: '王明' });
      await chooseStatus(browser, '启用');
      await clickButton(browser, '保存', DRAWER);
      await waitForDrawerClosed(browser);
      rows = await waitForTable(browser, (r) => r[0]?.[1] === '王明', 'the edited teacher');
      assert.equal(rows[0][3], '启用');
      assert.equal(backend(profile, 'login', { account: 'wang', password: 'secret-1' }).name, '王明');

      // A taken account: the backend's message, and the drawer keeps what was typed.
      await openDrawer(browser, () => clickButton(browser, '新增教师'), '教师信息');
      assert.equal(await (await field(browser, '登录账号')).getValue(), '');
      await fill(browser, { 登录账号: 'wang', 教师姓名: '另一位' });
      await clickButton(browser, '保存', DRAWER);
      await browser.waitUntil(async () => (await toastTexts(browser)).some((t) => t.startsWith('UNIQUE constraint failed')),
        { timeout: 10000, timeoutMsg: 'no message for a taken account' });
      assert.equal(await (await field(browser, '教师姓名')).getValue(), '另一位');
      await clickButton(browser, '取消', DRAWER);
      await waitForDrawerClosed(browser);
      assert.equal(backend(profile, 'teacher_list').length, 2);
      await screenshot(browser, 'teachers');

      await rowAction(browser, 'wang', '删除');
      await confirmPopup(browser, '确认删除该教师？');
      await waitForTable(browser, (r) => r.length === 1, 'the teacher deleted');
      assert.equal(byAccount(profile, 'wang'), undefined);

      // The built-in account is never deleted, and that is no error.
      await browser.waitUntil(async () => (await toastTexts(browser)).length === 0, { timeout: 10000 });
      await rowAction(browser, 'mosuli', '删除');
      await confirmPopup(browser, '确认删除该教师？');
      await browser.pause(800);
      assert.deepEqual((await tableRows(browser)).map((r) => r[0]), ['mosuli']);
      assert.deepEqual(await toastTexts(browser), []);

      // Students.
      await browser.execute(() => { window.location.hash = '#/app/students'; });
      await (await browser.$('//h2[.="学员管理"]')).waitForDisplayed({ timeout: 10000 });
      await openDrawer(browser, () => clickButton(browser, '新增学员'), '学员信息');
      await fill(browser, { 姓名: '李雷', 手机号: '13900000000', 年级: '初二', 学校: '第一中学', 备注: '数学课代表' });
      await clickButton(browser, '保存', DRAWER);
      await waitForDrawerClosed(browser);
      rows = await waitForTable(browser, (r) => r.length === 1, 'the new student');
      assert.deepEqual(rows[0].slice(0, 4), ['李雷', '13900000000', '初二', '第一中学']);

      await openDrawer(browser, () => rowAction(browser, '李雷', '编辑'), '学员信息');
      await fill(browser, { 年级: '初三' });
      await clickButton(browser, '保存', DRAWER);
      await waitForDrawerClosed(browser);
      await waitForTable(browser, (r) => r[0]?.[2] === '初三', 'the edited student');
      const [stored] = backend(profile, 'student_list');
      assert.deepEqual([stored.name, stored.grade, stored.remark], ['李雷', '初三', '数学课代表']);
      await screenshot(browser, 'students');

      await rowAction(browser, '李雷', '删除');
      await confirmPopup(browser, '确认删除该学员？');
      await waitForTable(browser, (r) => r.length === 0, 'the student deleted');
      assert.deepEqual(backend(profile, 'student_list'), []);
      assert.deepEqual(await pageErrors(browser), []);
    }, profile);
  });
});
