// End-to-end: from the question query through the paper cart and the paper
// sheet to a stored paper, its preview, its copy back into the cart and its
// delete, in the real window with the real backend.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  backend, backendBatch, logIn, makeLibrary, makeProfile, pngImage, route, runApp, screenshot, startDisplay, toastTexts,
  storeQuestion, waitForRoute, waitForToast,
} from './harness.mjs';

const CART_KEY = 'tarnelo_paper_cart_v1';

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

// A small RGB picture (a teal-to-amber gradient) as PNG bytes.
function gradientPng(width, height) {
  return pngImage(width, height, (x, y) => {
    const t = x / (width - 1);
    return [Math.round(15 + t * 225), Math.round(145 - t * 10 + (y % 20 < 10 ? 10 : 0)), Math.round(135 - t * 100)];
  });
}

function options(contents, images = []) {
  return contents.map((content, index) => ({
    optionKey: String.fromCharCode(65 + index), content, imageText: images[index] ?? '', sortOrder: index + 1,
  }));
}

function saveQuestion(profile, fields) {
  return storeQuestion(profile, fields).id;
}

/** A library with categories 数学 > 函数 and 语文, and five questions. */
function fillLibrary(profile) {
  makeLibrary(profile);
  const picture = path.join(profile.root, 'figure.png');
  writeFileSync(picture, gradientPng(240, 90));
  const image = backend(profile, 'import_asset', { sourcePath: picture }).filePath;
  const math = backend(profile, 'category_save', { category: { name: '数学' } }).id;
  const functions = backend(profile, 'category_save', { category: { name: '函数', parentId: math } }).id;
  const chinese = backend(profile, 'category_save', { category: { name: '语文' } }).id;
  const ids = {};
  ids.quadratic = saveQuestion(profile, {
    categoryId: functions, title: '二次函数求值', stem: '已知 $f(x)=x^2+1$，求 $f(2)$ 的值。', year: '2026',
    questionNo: 'A-01', questionType: '单选题', difficulty: 3, answer: '$5$', analysis: '代入 $x=2$ 即得。',
    imageText: '手绘示意图', options: options(['$3$', '$4$', '$5$', '$6$']), tags: ['期中'], knowledgePoints: ['二次函数'],
  });
  ids.monotone = saveQuestion(profile, {
    categoryId: math, title: '函数单调性', stem: '讨论函数 $y=\\frac{1}{x}$ 的单调性。', questionType: '解答题',
    difficulty: 2, tags: ['期末'], imageText: image,
  });
  ids.poem = saveQuestion(profile, {
    categoryId: chinese, title: '古诗默写', stem: '床前明月光，______。', questionType: '填空题', difficulty: 1,
    options: options(['疑是地上霜', '低头思故乡']), tags: ['期中'], knowledgePoints: ['唐诗'],
  });
  ids.mixed = saveQuestion(profile, { title: '综合练习', stem: '计算 $1+2+\\cdots+10$。', questionType: '计算题' });
  ids.graph = saveQuestion(profile, {
    categoryId: functions, title: '函数图像', stem: '下列哪些函数的图像经过原点？', year: '2025', questionType: '多选题',
    difficulty: 4, options: options(['$y=x$', '$y=x^2$', '$y=x+1$'], [image]), tags: ['期中', '图像'],
  });
  return ids;
}

const text = async (browser, selector) => (await browser.$(selector)).getText();

async function waitForText(browser, selector, wanted) {
  let seen;
  await browser.waitUntil(async () => {
    const element = await browser.$(selector);
    seen = (await element.isExisting()) ? await element.getText() : undefined;
    return seen === wanted;
  }, { timeout: 10000, timeoutMsg: `${selector} did not show "${wanted}" (saw "${seen}")` });
}

/** The ids of the result cards, in order. */
const cardIds = (browser) => browser.execute(() =>
  Array.from(document.querySelectorAll('.result-card')).map((card) => Number(card.dataset.questionId)));

async function waitForCards(browser, ids, count = ids.length) {
  await waitForText(browser, '[data-testid="result-summary"]', `共 ${ids.length} 道题，已加入试题栏 ${count} 道`);
  await browser.waitUntil(async () => JSON.stringify(await cardIds(browser)) === JSON.stringify(ids), {
    timeout: 10000, timeoutMsg: `the cards are not ${ids}`,
  });
}

const card = (browser, id) => browser.$(`.result-card[data-question-id="${id}"]`);

async function clickButton(scope, label) {
  const button = await scope.$(`button=${label}`);
  await button.waitForExist({ timeout: 10000 });
  // Away from the floating cart in the corner.
  await button.scrollIntoView({ block: 'center' });
  await button.waitForClickable({ timeout: 10000 });
  await button.click();
}

async function typeFilter(browser, placeholder, value) {
  const input = await browser.$(`input[placeholder="${placeholder}"]`);
  await input.click();
  await input.clearValue();
  await input.setValue(value);
}

const storedCart = (browser) => browser.execute((key) => JSON.parse(localStorage.getItem(key)), CART_KEY);

const sheetIds = (browser) => browser.execute(() =>
  Array.from(document.querySelectorAll('.sheet-question')).map((item) => Number(item.dataset.questionId)));

/** Waits until all toasts are gone, so that the next one can be told apart. */
async function noToasts(browser) {
  await browser.waitUntil(async () => (await toastTexts(browser)).length === 0, { timeout: 8000 }).catch(() => {});
}

async function closeDrawer(browser) {
  // A toast would take the click meant for the close button under it.
  await noToasts(browser);
  await (await browser.$('.ant-drawer-open .ant-drawer-close')).click();
  await browser.waitUntil(async () => !(await (await browser.$('.ant-drawer-open')).isExisting()), {
    timeout: 5000, timeoutMsg: 'the drawer did not close',
  });
}

async function goTo(browser, hash) {
  await browser.execute((h) => { window.location.hash = `#${h}`; }, hash);
  await waitForRoute(browser, hash);
}

describe('question query, paper cart and papers', () => {
  test('finds questions, fills the cart, assembles, stores, previews, copies and deletes a paper', async () => {
    const profile = makeProfile();
    const ids = fillLibrary(profile);
    const all = [ids.graph, ids.mixed, ids.poem, ids.monotone, ids.quadratic];
    await runApp(display.display, async (browser) => {
      await logIn(browser, '/app/questions/query');
      await waitForCards(browser, all, 0);
      assert.equal(await (await browser.$('[data-testid="cart-badge"]')).isExisting(), false, 'no badge at 0');

      // The category select searches names and takes in the whole subtree.
      await (await browser.$('[data-testid="category-select"]')).click();
      await browser.keys('函');
      await browser.waitUntil(async () => (await browser.$$('.ant-select-tree-title')).length > 0, { timeout: 5000 });
      const shown = await browser.execute(() =>
        Array.from(document.querySelectorAll('.ant-select-tree-title')).map((node) => node.textContent));
      assert.deepEqual(shown, ['数学', '函数'], 'the search shows the matching name under its parent');
      await browser.keys(['Backspace']);
      await (await browser.$('.ant-select-tree-title=数学')).click();
      await waitForCards(browser, [ids.graph, ids.monotone, ids.quadratic], 0);

      // Typing alone does not query; Enter does, within the chosen category.
      await typeFilter(browser, '请输入标题', '单调');
      await browser.pause(400);
      assert.deepEqual(await cardIds(browser), [ids.graph, ids.monotone, ids.quadratic]);
      await browser.keys('Enter');
      await waitForCards(browser, [ids.monotone], 0);

      // 重置 clears every filter and queries again; then the tag filter.
      await clickButton(browser, '重置');
      await waitForCards(browser, all, 0);
      assert.equal(await (await browser.$('input[placeholder="请输入标题"]')).getValue(), '');
      await typeFilter(browser, '请输入标签', '期中');
      await clickButton(browser, '查询');
      await waitForCards(browser, [ids.graph, ids.poem, ids.quadratic], 0);

      // The card of a question: texts, fallbacks, options only for option types.
      const quadratic = await card(browser, ids.quadratic);
      const meta = await quadratic.$('.card-meta').getText();
      assert.match(meta, /题型：单选题/);
      assert.match(meta, /难度：★★★☆☆/);
      assert.match(meta, /分类：函数/);
      assert.match(meta, /题号：A-01/);
      assert.match(meta, /更新：\d{4}-\d{2}-\d{2}/);
      assert.equal((await quadratic.$$('.question-option')).length, 4);
      assert.equal((await (await card(browser, ids.poem)).$$('.question-option')).length, 0, '填空题 shows no options');
      assert.deepEqual(await (await card(browser, ids.graph)).$$('.pill').map((pill) => pill.getText()), ['图像', '期中']);

      // Three questions into the cart.
      for (const id of [ids.quadratic, ids.poem, ids.graph]) {
        await noToasts(browser);
        await clickButton(await card(browser, id), '+试题栏');
        await waitForToast(browser, '已加入试题栏');
      }
      await waitForCards(browser, [ids.graph, ids.poem, ids.quadratic], 3);
      const added = await (await card(browser, ids.graph)).$('button=已加入');
      assert.equal(await added.isEnabled(), false);
      assert.equal(await text(browser, '[data-testid="cart-badge"]'), '3');
      const cart = await storedCart(browser);
      assert.deepEqual(cart.items.map((item) => item.questionId), [ids.quadratic, ids.poem, ids.graph]);

      // With one of the three in the results, the analysis counts 3, 1 and 2.
      await clickButton(browser, '重置');
      await waitForCards(browser, all, 3);
      await typeFilter(browser, '请输入标题', '二次');
      await browser.keys('Enter');
      await waitForCards(browser, [ids.quadratic], 3);
      await (await browser.$('.cart-button')).moveTo();
      const panel = await browser.$('[data-testid="cart-panel"]');
      await browser.waitUntil(async () => Number(await panel.getCSSProperty('opacity').then((p) => p.value)) === 1, {
        timeout: 5000, timeoutMsg: 'the analysis did not show on hover',
      });
      const figures = await browser.execute(() => Array.from(document.querySelectorAll('.cart-figure'))
        .map((figure) => figure.innerText.replace(/\s+/g, ' ').trim()));
      assert.deepEqual(figures, ['3 总题量', '1 当前可分析', '2 未在当前列表']);
      const rows = await browser.execute(() => Array.from(document.querySelectorAll('.cart-row'))
        .map((row) => [row.querySelector('.cart-row-name').textContent, row.querySelector('.cart-row-fill').style.width,
          row.querySelector('.cart-row-count').textContent]));
      assert.deepEqual(rows, [['单选题', '100%', '1'], ['★★★☆☆', '100%', '1']]);
      await screenshot(browser, 'papers-query');

      // The detail drawer of a question, then one that fails to load.
      await clickButton(browser, '重置');
      await waitForCards(browser, all, 3);
      await clickButton(await card(browser, ids.quadratic), '查看');
      const drawer = await browser.$('.ant-drawer-content');
      await waitForText(browser, '.ant-drawer-title', '题目详情');
      await waitForText(browser, '.detail-title', '二次函数求值');
      await browser.waitUntil(async () => (await drawer.getText()).includes('图片不存在或无法预览'), { timeout: 5000 });
      const detail = await drawer.getText();
      for (const part of ['题号 A-01', '单选题', '★★★☆☆', '函数', '选项', '二次函数', '期中', '答案', '解析']) {
        assert.ok(detail.includes(part), `the drawer shows ${part}`);
      }
      await screenshot(browser, 'papers-question-detail');
      await closeDrawer(browser);
      backend(profile, 'question_delete', { id: ids.mixed });
      await noToasts(browser);
      await clickButton(await card(browser, ids.mixed), '解析');
      await waitForToast(browser, 'Query returned no rows');
      await browser.waitUntil(async () => (await drawer.getText()).includes('Query returned no rows'), { timeout: 5000 });
      assert.equal(await (await browser.$('.ant-drawer-content .detail')).isExisting(), false,
        'no earlier question after a failed load');
      await closeDrawer(browser);

      // The floating cart opens the sheet, in cart order.
      const cartButton = await browser.$('button[title="进入试题栏"]');
      await cartButton.waitForClickable({ timeout: 5000 });
      await cartButton.click();
      await waitForRoute(browser, '/app/questions/paper-assemble');
      await browser.waitUntil(async () => (await sheetIds(browser)).length === 3, { timeout: 10000 });
      assert.deepEqual(await sheetIds(browser), [ids.quadratic, ids.poem, ids.graph]);
      assert.equal(await text(browser, '[data-testid="sheet-summary"]'), '试题栏已加入 3 道题，可直接在试卷中调整顺序');
      assert.match(await (await browser.$('input[placeholder="请输入试卷标题"]')).getValue(), /^试卷-\d{12}$/);
      const items = await browser.$$('.sheet-question');
      assert.equal(await (await items[0].$('button=上移')).isEnabled(), false);
      assert.equal(await (await items[2].$('button=下移')).isEnabled(), false);
      assert.equal((await items[1].$$('.question-option')).length, 0, '填空题 shows no options on the sheet');
      assert.equal(await (await items[2].$('img[alt="选项图片"]')).isExisting(), true);

      // 下移 on the first question rewrites the whole cart with one addedAt.
      await clickButton(items[0], '下移');
      assert.deepEqual(await sheetIds(browser), [ids.poem, ids.quadratic, ids.graph]);
      const moved = await storedCart(browser);
      assert.deepEqual(moved.items.map((item) => item.questionId), [ids.poem, ids.quadratic, ids.graph]);
      assert.equal(new Set(moved.items.map((item) => item.addedAt)).size, 1);

      const title = await browser.$('input[placeholder="请输入试卷标题"]');
      await title.click();
      await title.clearValue();
      await title.setValue('期中测试卷');
      await browser.execute(() => { document.querySelector('.paper-assemble').scrollTop = 0; });
      await screenshot(browser, 'papers-assemble');

      // Generate: the proposed title, a remark of spaces around, the stored paper.
      await clickButton(browser, '生成试卷');
      const nameField = await browser.$('input[placeholder="请输入试卷名称"]');
      await nameField.waitForDisplayed({ timeout: 5000 });
      assert.equal(await nameField.getValue(), '期中测试卷');
      await (await browser.$('textarea[placeholder="请输入备注"]')).setValue('  第一单元  ');
      await noToasts(browser);
      await (await browser.$('.ant-modal-footer .ant-btn-primary')).click();
      await waitForToast(browser, '试卷已生成');
      await waitForRoute(browser, '/app/questions/papers');
      assert.equal(await browser.execute((key) => localStorage.getItem(key), CART_KEY), null, 'the cart is empty');
      const [paper, ...others] = backend(profile, 'paper_list');
      assert.equal(others.length, 0);
      const teacher = await browser.execute(() => JSON.parse(localStorage.getItem('tarnelo_teacher')));
      assert.equal(paper.title, '期中测试卷');
      assert.equal(paper.remark, '第一单元');
      assert.equal(paper.createdBy, teacher.name || teacher.account);
      assert.equal(paper.questionCount, 3);
      const stored = backend(profile, 'paper_get', { id: paper.id });
      assert.deepEqual(stored.questions.map((q) => q.id), [ids.poem, ids.quadratic, ids.graph]);

      // The maintenance table and the preview drawer.
      await waitForText(browser, '.ant-table-row td:first-child', '期中测试卷');
      const cells = await browser.execute(() =>
        Array.from(document.querySelectorAll('.ant-table-row td')).map((td) => td.textContent.trim()));
      assert.deepEqual(cells.slice(0, 6), ['期中测试卷', '3 道', paper.createdBy, '第一单元', paper.createdAt, paper.updatedAt]);
      await noToasts(browser);
      await screenshot(browser, 'papers-maintenance');
      await clickButton(await browser.$('.ant-table-row'), '查看');
      await waitForText(browser, '.ant-drawer-title', '试卷详情');
      const preview = await browser.$('.ant-drawer-content .paper-preview');
      await preview.waitForDisplayed({ timeout: 10000 });
      await browser.waitUntil(async () => (await preview.$$('img[alt="选项图片"]')).length === 1, { timeout: 5000 });
      assert.equal(await preview.$('h1').getText(), '期中测试卷');
      assert.equal((await preview.$$('.paper-question')).length, 3);
      assert.equal(await (await preview.$('.answer-block')).isExisting(), false, 'answers stay hidden');
      await screenshot(browser, 'papers-preview');
      await closeDrawer(browser);

      // The empty cart shows an empty sheet with nothing to clear or generate.
      await clickButton(browser, '组装试卷');
      await waitForRoute(browser, '/app/questions/paper-assemble');
      await (await browser.$('.ant-empty-description=暂无已选题目')).waitForDisplayed({ timeout: 5000 });
      assert.equal(await (await browser.$('button=清空')).isEnabled(), false);
      assert.equal(await (await browser.$('button=生成试卷')).isEnabled(), false);

      // 复制 replaces the cart with the paper's questions.
      await goTo(browser, '/app/questions/papers');
      await waitForText(browser, '.ant-table-row td:first-child', '期中测试卷');
      await noToasts(browser);
      await clickButton(await browser.$('.ant-table-row'), '复制');
      await waitForToast(browser, '已复制到组卷购物车');
      await waitForRoute(browser, '/app/questions/paper-assemble');
      await browser.waitUntil(async () => (await sheetIds(browser)).length === 3, { timeout: 10000 });
      assert.deepEqual(await sheetIds(browser), [ids.poem, ids.quadratic, ids.graph]);

      // A cart holding a deleted question warns and is rewritten.
      backend(profile, 'question_delete', { id: ids.quadratic });
      await goTo(browser, '/app/questions/papers');
      await noToasts(browser);
      await goTo(browser, '/app/questions/paper-assemble');
      await waitForToast(browser, '部分题目已不存在，已从试题栏移除');
      await browser.waitUntil(async () => (await sheetIds(browser)).length === 2, { timeout: 10000 });
      assert.deepEqual(await sheetIds(browser), [ids.poem, ids.graph]);
      assert.deepEqual((await storedCart(browser)).items.map((item) => item.questionId), [ids.poem, ids.graph]);

      // 清空 behind its confirmation.
      await noToasts(browser);
      await clickButton(browser, '清空');
      await waitForText(browser, '.ant-popover .ant-popconfirm-message-title', '确认清空试题栏？');
      await (await browser.$('.ant-popover .ant-popconfirm-buttons .ant-btn-primary')).click();
      await waitForToast(browser, '试题栏已清空');
      assert.equal(await browser.execute((key) => localStorage.getItem(key), CART_KEY), null);

      // 删除 behind its confirmation.
      await goTo(browser, '/app/questions/papers');
      await waitForText(browser, '.ant-table-row td:first-child', '期中测试卷');
      await noToasts(browser);
      await clickButton(await browser.$('.ant-table-row'), '删除');
      await waitForText(browser, '.ant-popover .ant-popconfirm-message-title', '确认删除该试卷？');
      await (await browser.$('.ant-popover .ant-popconfirm-buttons .ant-btn-primary')).click();
      await waitForToast(browser, '试卷已删除');
      assert.deepEqual(backend(profile, 'paper_list'), []);
      assert.equal(await route(browser), '/app/questions/papers');
    }, profile);
  });
  test('no column of the paper list lies under another, from 1180 px of window width up', async () => {
    const profile = makeProfile();
    makeLibrary(profile);
    const question = storeQuestion(profile, { title: '题', stem: '题干' }).id;
    // A full page of papers with long titles, names and remarks.
    backendBatch(profile, Array.from({ length: 10 }, (_, n) => ['paper_save', { paper: {
      title: `八年级数学第${n + 1}单元期中测试卷（含答案与解析）`,
      remark: '这份试卷用于期中复习，重点是函数与几何，答案附在最后一页。'.repeat(2),
      createdBy: '蓝槿老师',
      questions: [{ questionId: question, sortOrder: 0 }],
    } }]));

    /**
     * The header cells of the table as [heading, left, right], the part of
     * the table in view, and the body cells whose content is wider than the
     * cell.
     */
    const layout = (browser) => browser.execute(() => {
      const view = document.querySelector('.paper-table .ant-table-content').getBoundingClientRect();
      return {
        view: [view.left, view.right],
        headers: [...document.querySelectorAll('.paper-table .ant-table-thead th')].map((th) => {
          const box = th.getBoundingClientRect();
          return [th.textContent.trim(), box.left, box.right];
        }),
        spilling: [...document.querySelectorAll('.paper-table .ant-table-row td, .paper-table .row-actions')]
          .filter((cell) => cell.scrollWidth > cell.clientWidth + 1)
          .map((cell) => `${cell.className}: ${cell.textContent}`),
      };
    });
    /** What is wrong with `layout`: columns out of view, columns over each other, content out of its cell. */
    const faults = ({ view, headers, spilling }) => {
      const found = [];
      const byLeft = [...headers].sort((a, b) => a[1] - b[1]);
      byLeft.forEach(([heading, left, right], index) => {
        if (left < view[0] - 0.5 || right > view[1] + 0.5) found.push(`${heading} out of view`);
        const next = byLeft[index + 1];
        if (next !== undefined && right > next[1] + 0.5) found.push(`${heading} and ${next[0]} overlap`);
      });
      return [...found, ...spilling.map((cell) => `spills: ${cell}`)];
    };

    await runApp(display.display, async (browser) => {
      await logIn(browser, '/app/questions/papers');
      await browser.waitUntil(async () => (await browser.$$('.ant-table-row')).length === 10, { timeout: 10000 });
      const seen = {};
      for (let width = 1180; width <= 1600; width += 35) {
        await browser.setWindowRect(null, null, width, 950);
        let last;
        await browser.waitUntil(async () => {
          last = await layout(browser);
          return last.headers.length === 7 && faults(last).length === 0;
        }, { timeout: 3000 }).catch(() => {});
        if (faults(last).length > 0) seen[width] = faults(last);
        if (width === 1180 || width === 1600) await screenshot(browser, `papers-columns-${width}`);
      }
      assert.deepEqual(seen, {});
    }, profile);
  });
});
