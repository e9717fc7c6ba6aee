// End-to-end tests of the two trees: the knowledge point page with drag and
// drop by the real X pointer, and the category tree with its backup buttons.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import {
  backend, dragWithPointer, logIn, makeLibrary, makeProfile, pageErrors, recordPageErrors, runApp, screenshot,
  startDisplay, storeQuestion, toastTexts, waitForToast,
} from './harness.mjs';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

/**
 * The stored tree as text: each node as "sortOrder:name", children in
 * brackets, siblings in stored order (sort order, then id), e.g.
 * "1:函数[1:一次函数], 2:几何".
 */
function storedTree(profile, command) {
  const list = backend(profile, command);
  const ids = new Set(list.map((node) => node.id));
  const childrenOf = (parent) => list
    .filter((node) => (parent === null ? node.parentId === null || !ids.has(node.parentId) : node.parentId === parent))
    .sort((a, b) => a.sortOrder - b.sortOrder || a.id - b.id);
  const show = (nodes) => nodes.map((node) => {
    const children = childrenOf(node.id);
    return `${node.sortOrder}:${node.name}${children.length > 0 ? `[${show(children)}]` : ''}`;
  }).join(', ');
  return show(childrenOf(null));
}

/** The names of the shown rows, top to bottom. */
function rowNames(browser) {
  return browser.execute(() => [...document.querySelectorAll('.node-name')].map((name) => name.textContent));
}

async function waitForRows(browser, wanted) {
  let names = [];
  await browser.waitUntil(async () => JSON.stringify(names = await rowNames(browser)) === JSON.stringify(wanted), {
    timeout: 10000, timeoutMsg: `rows ${JSON.stringify(names)}, not ${JSON.stringify(wanted)}`,
  });
}

/** The row of the node named `name`. */
function rowOf(browser, name) {
  return browser.$(`//div[contains(@class,"node-row")][.//span[@class="node-name"][.="${name}"]]`);
}

/** The box of a row in page pixels (the window sits at 0,0 of the X screen). */
async function rowBox(browser, name) {
  const row = await rowOf(browser, name);
  await row.waitForDisplayed({ timeout: 10000 });
  return browser.execute((element) => {
    const box = element.getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height };
  }, row);
}

/** Drags row `from` onto row `to` at `share` of its height with the real pointer. */
async function dragRow(browser, from, to, share) {
  const source = await rowBox(browser, from);
  const target = await rowBox(browser, to);
  dragWithPointer(display.display,
    { x: source.x + 30, y: source.y + source.height / 2 },
    { x: target.x + 60, y: target.y + target.height * share });
}

async function clickButton(browser, text, scope = '') {
  const button = await browser.$(`${scope}//button[normalize-space(.)="${text}"]`);
  await button.waitForClickable({ timeout: 10000 });
  await button.click();
}

/** Opens the "..." menu of row `name` and picks `entry`. */
async function pickFromMenu(browser, name, entry) {
  const row = await rowOf(browser, name);
  await row.moveTo();
  await (await row.$('.node-more')).click();
  // Menus opened before may still be in the page, hidden or fading out.
  const entries = `//div[contains(@class,"ant-dropdown") and not(contains(@class,"ant-dropdown-hidden"))]//li[normalize-space(.)="${entry}"]`;
  let item;
  await browser.waitUntil(async () => {
    for (const candidate of await browser.$$(entries)) {
      if (await candidate.isClickable()) { item = candidate; return true; }
    }
    return false;
  }, { timeout: 10000, timeoutMsg: `no menu entry ${entry} for ${name}` });
  await item.click();
}

/** The name dialog that is open: its title. */
async function dialogTitle(browser) {
  const title = await browser.$('.ant-modal-wrap:not([style*="display: none"]) .ant-modal-title');
  await title.waitForDisplayed({ timeout: 10000 });
  return title.getText();
}

/** Types `name` into the open name dialog and presses its OK. */
async function submitName(browser, name) {
  const input = await browser.$('.node-name-input');
  await input.waitForDisplayed({ timeout: 10000 });
  await input.clearValue();
  await input.setValue(name);
  await (await browser.$('.ant-modal-wrap:not([style*="display: none"]) .ant-modal-footer .ant-btn-primary')).click();
}

async function waitForDialogClosed(browser) {
  await browser.waitUntil(async () => !(await browser.$('.node-name-input').isExisting()), {
    timeout: 10000, timeoutMsg: 'the name dialog stayed open',
  });
}

/** Adds a node through a dialog opened by `open`; answers the dialog's title. */
async function addNode(browser, open, name, picture) {
  await open();
  const title = await dialogTitle(browser);
  if (picture) await screenshot(browser, picture);
  await submitName(browser, name);
  await waitForDialogClosed(browser);
  return title;
}

/** Presses the OK of the kit's confirmation showing `title`, after checking its texts. */
async function confirm(browser, title, content, okText, picture) {
  const box = await browser.$('.ant-modal-confirm');
  await box.waitForDisplayed({ timeout: 10000 });
  const texts = await browser.execute((element) => ({
    title: element.querySelector('.ant-modal-confirm-title').textContent,
    content: element.querySelector('.ant-modal-confirm-content').textContent,
    buttons: [...element.querySelectorAll('.ant-modal-confirm-btns button')].map((b) => b.textContent),
    danger: element.querySelector('.ant-modal-confirm-btns button:last-child').classList.contains('ant-btn-dangerous'),
  }), box);
  assert.deepEqual(texts, { title, content, buttons: ['取消', okText], danger: true });
  if (picture) await screenshot(browser, picture);
  const ok = await box.$('.ant-modal-confirm-btns button:last-child');
  await ok.waitForClickable({ timeout: 10000 });
  await ok.click();
  await browser.waitUntil(async () => !(await browser.$('.ant-modal-confirm').isExisting()), {
    timeout: 15000, timeoutMsg: 'the confirmation stayed open',
  });
}

/** Waits until every toast has gone, so that the next one can be told apart. */
async function waitForToastsGone(browser) {
  await browser.waitUntil(async () => (await toastTexts(browser)).length === 0, { timeout: 12000 }).catch(() => {});
}

async function summaryNumbers(browser) {
  return browser.execute(() => [...document.querySelectorAll('.summary-card')].map((card) => card.innerText.trim()));
}

describe('the knowledge point page', () => {
  test('adds, renames, drags with the real pointer and deletes knowledge points', async () => {
    const profile = makeProfile();
    makeLibrary(profile);
    await runApp(display.display, async (browser) => {
      await logIn(browser, '/app/basic/knowledge-points');
      await recordPageErrors(browser);
      const empty = await browser.$('.tree-empty');
      await empty.waitForDisplayed({ timeout: 10000 });
      assert.match(await empty.getText(), /暂无知识点/);
      assert.deepEqual(await summaryNumbers(browser), [
        '0\n知识点总数', '0\n一级知识点', '0\n子级知识点', '当前选择\n未选择\n选择左侧节点后，可在这里确认当前维护对象。',
      ]);
      await screenshot(browser, 'knowledge-points-empty');

      // Two roots, through the empty state and through "+"; then children through the menu.
      assert.equal(await addNode(browser, () => clickButton(browser, '新增根知识点', '//*[contains(@class,"tree-empty")]'), '函数'),
        '新增知识点');
      await waitForToast(browser, '保存成功');
      assert.equal(await addNode(browser, async () => (await browser.$('button[aria-label="新增根知识点"]')).click(), '几何'),
        '新增知识点');
      assert.equal(await addNode(browser, () => pickFromMenu(browser, '函数', '新增子级'), '一次函数', 'knowledge-point-dialog'),
        '新增子级知识点');
      assert.equal(await addNode(browser, () => pickFromMenu(browser, '一次函数', '新增同级'), '二次函数'), '新增知识点');
      assert.equal(await addNode(browser, () => pickFromMenu(browser, '几何', '重命名'), ' 平面几何 '), '修改知识点');
      await waitForRows(browser, ['函数', '一次函数', '二次函数', '平面几何']);
      assert.equal(storedTree(profile, 'knowledge_point_list'), '1:函数[1:一次函数, 2:二次函数], 2:平面几何');

      // A name that another point bears: the backend's message, the dialog stays.
      await pickFromMenu(browser, '函数', '新增同级');
      await submitName(browser, '函数');
      await browser.waitUntil(async () => (await toastTexts(browser)).some((t) => t.startsWith('UNIQUE constraint failed')),
        { timeout: 10000, timeoutMsg: 'no error for a taken name' });
      assert.equal(await (await browser.$('.node-name-input')).getValue(), '函数');
      await clickButton(browser, 'Cancel', '//div[contains(@class,"ant-modal-footer")]');
      await waitForDialogClosed(browser);

      // Inside: 平面几何 into the middle of 一次函数's row.
      await waitForToastsGone(browser);
      await dragRow(browser, '平面几何', '一次函数', 0.5);
      await waitForToast(browser, '排序已保存');
      await waitForRows(browser, ['函数', '一次函数', '平面几何', '二次函数']);
      assert.equal(storedTree(profile, 'knowledge_point_list'), '1:函数[1:一次函数[1:平面几何], 2:二次函数]');

      // Before: 二次函数 into the top of 函数's row, out to the roots.
      await waitForToastsGone(browser);
      await dragRow(browser, '二次函数', '函数', 0.12);
      await waitForToast(browser, '排序已保存');
      await waitForRows(browser, ['二次函数', '函数', '一次函数', '平面几何']);
      const arranged = storedTree(profile, 'knowledge_point_list');
      assert.equal(arranged, '1:二次函数, 2:函数[1:一次函数[1:平面几何]]');

      // Refused: 函数 onto its own grandchild changes nothing and sends nothing.
      await waitForToastsGone(browser);
      await dragRow(browser, '函数', '平面几何', 0.5);
      await browser.pause(1500);
      assert.equal(storedTree(profile, 'knowledge_point_list'), arranged);
      assert.deepEqual(await toastTexts(browser), []);

      // Selecting shows the node in the summary; searching highlights and stops drags.
      await (await browser.$('//span[@class="node-name"][.="一次函数"]')).click();
      await browser.waitUntil(async () => (await summaryNumbers(browser))[3].includes('一次函数'), { timeout: 5000 });
      assert.deepEqual((await summaryNumbers(browser)).slice(0, 3), ['4\n知识点总数', '2\n一级知识点', '2\n子级知识点']);
      await (await browser.$('.tree-search input')).setValue(' 函数');
      await waitForRows(browser, ['二次函数', '函数', '一次函数']);
      assert.deepEqual(await browser.execute(() => [...document.querySelectorAll('.node-hit')].map((n) => n.textContent)),
        ['函数', '函数', '函数']);
      assert.deepEqual(await browser.execute(() => [...document.querySelectorAll('.node-row')].map((r) => r.draggable)),
        [false, false, false]);
      await screenshot(browser, 'knowledge-points-search');
      await (await browser.$('.tree-search .ant-input-clear-icon')).click();
      await waitForRows(browser, ['二次函数', '函数', '一次函数', '平面几何']);
      await screenshot(browser, 'knowledge-points');

      // Deleting 一次函数 takes 平面几何 with it and clears the selection.
      await pickFromMenu(browser, '一次函数', '删除');
      await confirm(browser, '确认删除知识点？',
        '知识点“一次函数”及其子级删除后不可恢复，已关联题目会取消该知识点关系。', '删除');
      await waitForToast(browser, '删除成功');
      await waitForRows(browser, ['二次函数', '函数']);
      assert.equal(storedTree(profile, 'knowledge_point_list'), '1:二次函数, 2:函数');
      assert.match((await summaryNumbers(browser))[3], /未选择/);

      // Deleting the first root while it is open with a child: neither shows afterwards.
      await addNode(browser, () => pickFromMenu(browser, '二次函数', '新增子级'), '抛物线');
      await waitForRows(browser, ['二次函数', '抛物线', '函数']);
      await pickFromMenu(browser, '二次函数', '删除');
      await confirm(browser, '确认删除知识点？',
        '知识点“二次函数”及其子级删除后不可恢复，已关联题目会取消该知识点关系。', '删除');
      await waitForRows(browser, ['函数']);
      await browser.pause(500);
      assert.deepEqual(await rowNames(browser), ['函数']);
      assert.equal(storedTree(profile, 'knowledge_point_list'), '2:函数');

      // 刷新 after another program changed the library: an open first root and its child are gone.
      const open = backend(profile, 'knowledge_point_save', { knowledgePoint: { name: '数列', sortOrder: 1 } });
      const child = backend(profile, 'knowledge_point_save', { knowledgePoint: { name: '等差数列', parentId: open.id, sortOrder: 1 } });
      backend(profile, 'knowledge_point_save', { knowledgePoint: { name: '通项', parentId: child.id, sortOrder: 1 } });
      await clickButton(browser, '刷新');
      await waitForRows(browser, ['数列', '等差数列', '函数']);
      backend(profile, 'knowledge_point_delete', { id: open.id });
      await clickButton(browser, '刷新');
      await waitForRows(browser, ['函数']);
      await browser.pause(500);
      assert.deepEqual(await rowNames(browser), ['函数']);
      assert.deepEqual(await pageErrors(browser), []);
    }, profile);
  });
});

/** The name of the selected tree row, or null. */
function selectedRowName(browser) {
  return browser.execute(() => {
    const row = document.querySelector('.ant-tree-node-selected .node-name');
    return row ? row.textContent.trim() : null;
  });
}

/** The titles of the question bank's cards. */
function bankTitles(browser) {
  return browser.execute(() =>
    Array.from(document.querySelectorAll('.bank-card-title')).map((c) => c.textContent.trim()));
}

describe('the category tree', () => {
  test('adds, renames and deletes categories, and restores an exported backup', async () => {
    const profile = makeProfile();
    makeLibrary(profile);
    // A question without a category: the bank lists it only while no category is chosen.
    const kept = storeQuestion(profile, { title: '备份里的题', stem: '题干' });
    await runApp(display.display, async (browser) => {
      await logIn(browser, '/app/questions/entry');
      await recordPageErrors(browser);
      const empty = await browser.$('.tree-empty');
      await empty.waitForDisplayed({ timeout: 10000 });
      assert.match(await empty.getText(), /暂无分类/);

      assert.equal(await addNode(browser, () => clickButton(browser, '新增根分类', '//*[contains(@class,"tree-empty")]'), '数学'),
        '新增分类');
      await waitForToast(browser, '保存成功');
      // The saved category is selected, and the bank lists its questions (none).
      await browser.waitUntil(async () => (await selectedRowName(browser)) === '数学', {
        timeout: 10000, timeoutMsg: 'the saved category is not selected',
      });
      await (await browser.$('.bank-empty')).waitForDisplayed({ timeout: 10000 });
      assert.equal(await addNode(browser, () => pickFromMenu(browser, '数学', '新增子级'), '代数'), '新增子级分类');
      assert.equal(await addNode(browser, () => pickFromMenu(browser, '代数', '新增同级'), '几何'), '新增分类');
      assert.equal(await addNode(browser, () => pickFromMenu(browser, '代数', '重命名'), '代数基础'), '修改分类');
      assert.equal(await addNode(browser, async () => (await browser.$('button[aria-label="新增根分类"]')).click(), '物理'),
        '新增分类');
      await waitForRows(browser, ['数学', '代数基础', '几何', '物理']);

      await pickFromMenu(browser, '物理', '删除');
      await confirm(browser, '确认删除分类？', '分类“物理”删除后不可恢复，已关联题目会取消分类归属。', '删除');
      await waitForToast(browser, '删除成功');
      await waitForRows(browser, ['数学', '代数基础', '几何']);
      const keptTree = storedTree(profile, 'category_list');
      assert.equal(keptTree, '1:数学[1:代数基础, 2:几何]');

      // Export: the archive's path shows in the toast.
      await waitForToastsGone(browser);
      await (await browser.$('button[aria-label="导出题库备份"]')).click();
      let exported;
      await browser.waitUntil(async () => {
        exported = (await toastTexts(browser)).find((t) => t.startsWith('导出成功：'));
        return exported !== undefined;
      }, { timeout: 15000, timeoutMsg: 'no export toast' });
      const archive = exported.slice('导出成功：'.length);
      assert.match(archive, /TarneloData\/backups\/tarnelo-backup-\d{14}\.zip$/);
      assert.ok(existsSync(archive), archive);
      await screenshot(browser, 'category-tree');

      // The library changes after the export ...
      backend(profile, 'question_delete', { id: kept.id });
      await pickFromMenu(browser, '数学', '删除');
      await confirm(browser, '确认删除分类？', '分类“数学”删除后不可恢复，已关联题目会取消分类归属。', '删除');
      await addNode(browser, async () => (await browser.$('button[aria-label="新增根分类"]')).click(), '语文');
      // The children of 数学 show as roots; 语文 is the first root with no parent at all.
      await waitForRows(browser, ['代数基础', '语文', '几何']);

      // ... a cancelled picker does nothing ...
      await waitForToastsGone(browser);
      profile.setPickerAnswers([null, [archive]]);
      await (await browser.$('button[aria-label="备份还原"]')).click();
      await browser.pause(800);
      assert.equal(await browser.$('.ant-modal-confirm').isExisting(), false);

      // ... and the restore brings the exported tree back.
      await (await browser.$('button[aria-label="备份还原"]')).click();
      await confirm(browser, '确认覆盖还原数据？',
        '还原后当前题库分类、题目和资源会被备份文件覆盖，请确认已选择正确的 zip 备份文件。', '覆盖还原', 'category-restore-confirm');
      await waitForToast(browser, `还原成功：${archive}`);
      const asked = profile.pickerRequests();
      assert.equal(asked.length, 2);
      for (const request of asked) {
        assert.deepEqual(
          { kind: request.kind, directory: request.directory, multiple: request.multiple, title: request.title,
            filters: request.filters },
          { kind: 'open', directory: false, multiple: false, title: '选择澜卷阁备份文件',
            filters: [{ name: 'Zip 备份文件', extensions: ['zip'] }] });
      }
      await waitForRows(browser, ['数学', '代数基础', '几何']);
      assert.equal(storedTree(profile, 'category_list'), keptTree);
      // The bank starts over on the restored library: no category, the whole bank.
      assert.equal(await selectedRowName(browser), null);
      await browser.waitUntil(async () => (await bankTitles(browser)).some((t) => t.includes('备份里的题')), {
        timeout: 10000, timeoutMsg: 'the bank did not reload the restored questions',
      });
      assert.deepEqual(await pageErrors(browser), []);
    }, profile);
  });
});
