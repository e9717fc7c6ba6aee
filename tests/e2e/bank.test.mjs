// End-to-end: the question bank, the question editor, the annotation board and
// the formula library in the real window, checked through the backend.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import {
  backend, backendBatch, logIn, makeLibrary, makeProfile, pngImage, questionSave, runApp, screenshot, startDisplay,
  waitForRoute, waitForToast,
} from './harness.mjs';

/** A PNG of `width` x `height` pixels in two colours, stripes of 10 px. */
function stripedPng(width, height) {
  return pngImage(width, height, (x) => (Math.floor(x / 10) % 2 ? [15, 143, 131] : [227, 246, 243]));
}

let display;
before(async () => { display = await startDisplay(); });
after(async () => { await display?.stop(); });

/** The form section of the editor labelled `label`. */
const section = (label) => `//section[div[normalize-space()="${label}"] or div/div[normalize-space()="${label}"]]`;

async function click(browser, selector) {
  const element = await browser.$(selector);
  await element.waitForClickable({ timeout: 10000 });
  await element.click();
  return element;
}

async function typeInto(browser, selector, text) {
  const element = await browser.$(selector);
  await element.waitForDisplayed({ timeout: 10000 });
  await element.setValue(text);
}

/**
 * Scrolls the bank's list a screen further ('page') or to its middle
 * ('middle') and waits until the page has painted twice: the list hears of a
 * scroll as it renders.
 */
function scrollAndPaint(browser, where) {
  return browser.executeAsync((to, done) => {
    const area = document.querySelector('.bank-questions');
    area.scrollTop = to === 'page' ? area.scrollTop + area.clientHeight : area.scrollHeight / 2;
    requestAnimationFrame(() => requestAnimationFrame(() => done()));
  }, where);
}

async function goTo(browser, hash) {
  await browser.execute((h) => { window.location.hash = `#${h}`; }, hash);
  await waitForRoute(browser, hash);
}

/** The stored questions, newest first. */
const storedQuestions = (profile) => backend(profile, 'question_list', {});

function readClipboard() {
  return execFileSync('xclip', ['-o', '-selection', 'clipboard'], {
    env: { ...process.env, DISPLAY: display.display }, encoding: 'utf8',
  });
}

describe('question bank and editor', () => {
  test('first use, a question with TeX, image, tags and knowledge points, a type change, a board and the library', async () => {
    const profile = makeProfile();
    const libraryParent = path.join(profile.root, 'picked');
    execFileSync('mkdir', ['-p', libraryParent]);
    const picture = path.join(profile.root, 'home', 'figure.png');
    writeFileSync(picture, stripedPng(160, 90));
    // The pickers answer in order: the first-use folder, then the picture.
    profile.setPickerAnswers([libraryParent, picture]);

    await runApp(display.display, async (browser) => {
      // Wide enough for the editor's form and preview side by side.
      await browser.setWindowRect(null, null, 1500, 950);
      // First use: the bank asks for the library folder and then loads.
      await logIn(browser);
      await browser.$('.ant-empty-description=暂无题目').waitForDisplayed({ timeout: 15000 });
      const settings = backend(profile, 'get_app_settings');
      const teacherName = await browser.execute(() => JSON.parse(localStorage.getItem('tarnelo_teacher')).name);
      assert.ok(teacherName);
      assert.equal(settings.dataLibraryPath, path.join(libraryParent, 'TarneloData'));
      const knowledgePoint = backend(profile, 'knowledge_point_save', { knowledgePoint: { name: '一元二次方程' } });
      await screenshot(browser, 'bank-empty');

      // A single-choice question with TeX, an imported picture, tags and a knowledge point.
      await click(browser, 'button=新增题目');
      await waitForRoute(browser, '/question-editor');
      await click(browser, 'button=单选题');
      await click(browser, 'button[title="3 星难度"]');
      await typeInto(browser, `${section('标题')}//input`, '求根');
      await typeInto(browser, `${section('题目')}//textarea`, '方程 $x^2-2x+1=0$ 的根是');
      const optionAreas = await browser.$$('.option-card textarea');
      await optionAreas[0].setValue('$x=1$');
      await optionAreas[1].setValue('$x=-1$');
      await click(browser, 'button=配图');
      await waitForToast(browser, '图片已导入资源目录');
      await browser.$('img[alt="题目配图预览"]').waitForDisplayed({ timeout: 10000 });
      await click(browser, `${section('标签')}//input`);
      await browser.keys([...'a，b;c']);
      await click(browser, `${section('知识点')}//div[contains(@class,"ant-select-selector")]`);
      await click(browser, '.ant-select-tree-title=一元二次方程');
      await browser.keys(['Escape']);
      await browser.$('.preview-sheet .katex').waitForDisplayed({ timeout: 5000 });
      await screenshot(browser, 'editor-new-question');
      await click(browser, 'button=保存');
      await waitForToast(browser, '题目已保存');
      await waitForRoute(browser, '/app/questions/entry');

      let [stored] = storedQuestions(profile);
      assert.equal(stored.questionType, '单选题');
      assert.equal(stored.difficulty, 3);
      assert.equal(stored.createdBy, teacherName);
      assert.match(stored.imageText, /^assets\/images\//);
      assert.deepEqual(stored.tags, ['a', 'b', 'c']);
      assert.deepEqual(stored.knowledgePointIds, [knowledgePoint.id]);
      assert.deepEqual(stored.options.map((o) => [o.optionKey, o.content]),
        [['A', '$x=1$'], ['B', '$x=-1$'], ['C', ''], ['D', '']]);

      // The list shows it with typeset math and its picture.
      const card = await browser.$('.bank-card');
      await card.waitForDisplayed({ timeout: 10000 });
      await card.$('.math-inline .katex').waitForExist({ timeout: 5000 });
      await card.$('img[alt="题目配图预览"]').waitForDisplayed({ timeout: 10000 });
      assert.equal(await card.$('.title-text').getText(), '求根');
      await screenshot(browser, 'bank-with-question');

      // Changed to 填空题, the question is stored without options.
      await click(browser, 'button=编辑');
      await waitForRoute(browser, `/question-editor/${stored.id}`);
      await browser.waitUntil(async () => (await browser.$(`${section('标题')}//input`).getValue()) === '求根');
      await click(browser, 'button=填空题');
      assert.equal(await browser.$('.option-card').isExisting(), false);
      await click(browser, 'button=保存');
      await waitForToast(browser, '题目已保存');
      await waitForRoute(browser, '/app/questions/entry');
      [stored] = storedQuestions(profile);
      assert.equal(stored.questionType, '填空题');
      assert.deepEqual(stored.options, []);
      assert.equal(stored.createdBy, teacherName);
      await browser.$('.chip=填空题').waitForDisplayed({ timeout: 10000 });
      assert.equal(await browser.$('.bank-card-option').isExisting(), false, 'the card shows no options');

      // A drawing on the board is stored as its JSON and a PNG.
      await click(browser, 'button=编辑');
      await waitForRoute(browser, `/question-editor/${stored.id}`);
      await click(browser, 'button=画板');
      const canvas = await browser.$('canvas.board-canvas');
      await canvas.waitForDisplayed({ timeout: 5000 });
      await canvas.scrollIntoView({ block: 'center' });
      await browser.action('pointer')
        .move({ origin: canvas, x: -120, y: -40 }).down()
        .move({ origin: canvas, x: -60, y: 0, duration: 100 })
        .move({ origin: canvas, x: 0, y: 30, duration: 100 })
        .up().perform();
      await click(browser, 'label=矩形');
      await browser.action('pointer')
        .move({ origin: canvas, x: 40, y: -60 }).down()
        .move({ origin: canvas, x: 150, y: 40, duration: 100 })
        .up().perform();
      // The text tool asks with the web view's own prompt.
      await click(browser, 'label=文字');
      // Pointer actions wait for the prompt they open; a press dispatched just
      // after the call returns opens it the same way.
      await browser.execute(() => {
        const board = document.querySelector('canvas.board-canvas');
        const box = board.getBoundingClientRect();
        setTimeout(() => board.dispatchEvent(new MouseEvent('mousedown', {
          bubbles: true, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2,
        })), 50);
      });
      await browser.waitUntil(async () => (await browser.getAlertText().catch(() => null)) === '请输入标注文字',
        { timeout: 5000, timeoutMsg: 'no prompt for the text' });
      await browser.sendAlertText('顶点');
      await browser.acceptAlert();
      await screenshot(browser, 'editor-board');
      await click(browser, 'button=保存批注板');
      await waitForToast(browser, '批注板已保存');
      assert.equal(await browser.$('canvas.board-canvas').isExisting(), false, 'the board is not shown again');
      const library = settings.dataLibraryPath;
      const boards = readdirSync(path.join(library, 'assets', 'boards'));
      assert.equal(boards.length, 1);
      const board = JSON.parse(readFileSync(path.join(library, 'assets', 'boards', boards[0]), 'utf8'));
      assert.deepEqual(Object.keys(board), ['width', 'height', 'strokes']);
      assert.deepEqual([board.width, board.height], [760, 360]);
      assert.deepEqual(board.strokes.map((s) => s.tool), ['pen', 'rect', 'text']);
      assert.equal(board.strokes[2].text, '顶点');
      // Pressed in the middle of the shown canvas: the middle in drawing pixels.
      const [{ x, y }] = board.strokes[2].points;
      assert.ok(Math.abs(x - 380) < 1.5 && Math.abs(y - 180) < 1.5, JSON.stringify(board.strokes[2].points));
      assert.deepEqual(Object.keys(board.strokes[2]), ['tool', 'color', 'points', 'text']);
      assert.ok(board.strokes[0].points.length >= 2);
      assert.equal(board.strokes[1].points.length, 2);
      const preview = path.join(library, 'assets', 'thumbs', boards[0].replace(/\.json$/, '.png'));
      assert.ok(existsSync(preview));
      assert.equal(readFileSync(preview).subarray(1, 4).toString(), 'PNG');

      // The formula library copies a snippet to the clipboard.
      await click(browser, '.dock-main');
      await click(browser, '.dock-item-symbol');
      await browser.$('.library-title').waitForDisplayed({ timeout: 5000 });
      await screenshot(browser, 'formula-library');
      await click(browser, 'button=常用符号');
      await click(browser, '.library-category=分数根式');
      await click(browser, '//div[contains(@class,"library-card")][span[text()="平方根"]]');
      await waitForToast(browser, '已复制');
      assert.equal(readClipboard(), '$\\sqrt{x}$');
    }, profile);
  });

  test('a formula of a megabyte is shown as its source and every view stays usable', { timeout: 90000 }, async () => {
    const profile = makeProfile();
    makeLibrary(profile);
    // A stem of one formula of 1 MB, a long plain stem without any formula, and a usual one.
    const hugeStem = `$${'x+'.repeat(500000)}x$`;
    const plainStem = '这是一段很长的题干，其中没有公式。'.repeat(12000);
    const [huge] = backendBatch(profile, [
      ['question_save', questionSave({ title: '巨型公式', stem: hugeStem, questionType: '解答题' })],
      ['question_save', questionSave({ title: '长文本', stem: plainStem, questionType: '解答题' })],
      ['question_save', questionSave({ title: '普通', stem: '已知 $x^2=4$，求 $x$。', questionType: '解答题' })],
    ]);
    const { paper } = backend(profile, 'paper_save', {
      paper: { title: '巨型试卷', remark: '', createdBy: '', questions: [{ questionId: huge.id, sortOrder: 0 }] },
    });

    /**
     * How the math texts in `selector` show `stem`: for each one, whether its
     * text is the stem, how many pieces are typeset, and whether its one piece
     * shown as source is the stem (answered small: the texts are long).
     */
    const shownAs = (browser, selector, stem) => browser.execute((scope, wanted) => [...document.querySelectorAll(scope)]
      .map((root) => {
        const sources = [...root.querySelectorAll('.math-source')];
        return {
          text: root.textContent === wanted,
          typeset: root.querySelectorAll('.katex').length,
          source: sources.length === 1 && sources[0].textContent === wanted,
          colour: sources.length === 1 ? getComputedStyle(sources[0]).color : '',
        };
      }), selector, stem);
    const asSource = { text: true, typeset: 0, source: true, colour: 'rgb(212, 56, 13)' };
    const search = async (browser, title) => {
      await browser.$('.bank-search-input input').setValue(title);
      await click(browser, 'button[aria-label="搜索"]');
      await browser.waitUntil(async () => (await browser.$$('.bank-card')).length === 1
        && (await browser.$('.bank-card .title-text').getText()) === title,
      { timeout: 30000, timeoutMsg: `the search for ${title} did not show it alone` });
    };

    await runApp(display.display, async (browser) => {
      await logIn(browser);
      await browser.$('.bank-card .katex').waitForExist({ timeout: 30000 });
      await search(browser, '巨型公式');
      assert.deepEqual(await shownAs(browser, '.bank-card-body > .math-text', hugeStem), [asSource]);
      await screenshot(browser, 'bank-huge-formula');
      // A long text without formulas is shown as text, whole.
      await search(browser, '长文本');
      assert.deepEqual(await shownAs(browser, '.bank-card-body > .math-text', plainStem),
        [{ text: true, typeset: 0, source: false, colour: '' }]);
      await search(browser, '普通');
      assert.deepEqual(await shownAs(browser, '.bank-card-body > .math-text', '已知 x^2=4，求 x。'),
        [{ text: false, typeset: 2, source: false, colour: '' }]);

      // The editor's preview, the query and its detail, the paper sheet, the
      // paper preview and both exports show it as its source too.
      const showsSource = async (where, selector) => {
        let seen = [];
        await browser.waitUntil(async () => (seen = await shownAs(browser, selector, hugeStem))
          .some((shown) => isDeepStrictEqual(shown, asSource)),
        { timeout: 30000 }).catch(() => assert.fail(`${where} did not show the formula as its source: ${JSON.stringify(seen)}`));
      };
      await goTo(browser, `/question-editor/${huge.id}`);
      await showsSource('the editor preview', '.preview-stem .math-text');
      await screenshot(browser, 'editor-huge-formula');
      await goTo(browser, '/app/questions/query');
      await showsSource('the query', '.result-card .math-text');
      await click(browser, `//*[contains(@class,"result-card")][@data-question-id="${huge.id}"]//button[normalize-space(.)="查看"]`);
      await showsSource('the question detail', '.ant-drawer-content .math-text');
      await browser.execute((id) => localStorage.setItem('tarnelo_paper_cart_v1',
        JSON.stringify({ items: [{ questionId: id, addedAt: '2026-01-05 08:00:00' }] })), huge.id);
      await goTo(browser, '/app/questions/paper-assemble');
      await showsSource('the paper sheet', '.paper-assemble .math-text');
      await goTo(browser, '/app/questions/papers');
      await click(browser, '//*[contains(@class,"ant-table-row")]//button[normalize-space(.)="查看"]');
      await showsSource('the paper preview', '.ant-drawer-content .paper-preview .math-text');
      await goTo(browser, `/question-export/${huge.id}`);
      await showsSource('the question export', '.export-sheet .math-text');
      await goTo(browser, `/paper-export/${paper.id}`);
      await showsSource('the paper export', '.export-sheet .math-text');
    }, profile);
  });

  test('the punctuation after an inline formula stays on the formula\'s line, on screen and on the export sheets', async () => {
    const profile = makeProfile();
    makeLibrary(profile);
    const [short, fraction] = backendBatch(profile, [
      ['question_save', questionSave({ title: '短公式', stem: '设函数 $f(x)=x^2+1$，求 $f(2)$ 的值。' })],
      ['question_save', questionSave({ title: '分式', stem: '设函数 $f(x)=\\frac{1}{x^2}$；求 $f(2)$ 的值。' })],
      ['question_save', questionSave({ title: '长公式', stem: `化简 $${'a_{1}+'.repeat(40)}a_{41}$。` })],
    ]);
    const { paper } = backend(profile, 'paper_save', { paper: { title: '标点', remark: '', createdBy: '', questions: [
      { questionId: short.id, sortOrder: 0 }, { questionId: fraction.id, sortOrder: 1 },
    ] } });

    /**
     * Narrows the math text `nth` of `selector` to `width` px ('end': to
     * where its first formula ends, so the formula ends a line and the mark
     * after it does not fit), and answers where the mark after that formula
     * and the formula's last piece are, and on how many lines the formula lies.
     */
    const measure = (browser, selector, nth, width) => browser.execute((scope, index, narrowTo) => {
      const root = document.querySelectorAll(scope)[index];
      const formula = root.querySelector('.math-inline');
      const pieces = () => [...formula.querySelectorAll('.katex-base')].map((piece) => piece.getBoundingClientRect());
      const left = root.getBoundingClientRect().left;
      const narrow = `${narrowTo === 'end' ? pieces().at(-1).right - left + 0.5 : narrowTo}px`;
      // A flex item that grows takes its width from max-width.
      root.style.width = narrow;
      root.style.maxWidth = narrow;
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (node !== null && (formula.contains(node) || !(formula.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING))) {
        node = walker.nextNode();
      }
      const range = document.createRange();
      range.setStart(node, 0);
      range.setEnd(node, 1);
      const mark = range.getBoundingClientRect();
      const last = pieces().at(-1);
      return {
        mark: node.textContent[0],
        markTop: mark.top,
        markMiddle: (mark.top + mark.bottom) / 2,
        lastTop: last.top,
        lastBottom: last.bottom,
        lines: new Set(pieces().map((piece) => Math.round(piece.top))).size,
      };
    }, selector, nth, width);
    const onItsLine = (where, shown, wanted) => {
      assert.equal(shown.mark, wanted, where);
      assert.ok(shown.markMiddle > shown.lastTop && shown.markMiddle < shown.lastBottom,
        `${where}: the mark is on another line than the formula's end: ${JSON.stringify(shown)}`);
    };
    const cardIndex = (browser, title) => browser.execute((wanted) => [...document.querySelectorAll('.bank-card')]
      .findIndex((card) => card.querySelector('.title-text').textContent === wanted), title);
    const stems = '.bank-card-body > .math-text';

    await runApp(display.display, async (browser) => {
      await logIn(browser);
      await browser.waitUntil(async () => (await browser.$$('.bank-card .katex')).length === 5, { timeout: 20000 });
      // Formulas that end in a letter and in a fraction (a box of its own).
      for (const [title, wanted] of [['短公式', '，'], ['分式', '；']]) {
        onItsLine(title, await measure(browser, stems, await cardIndex(browser, title), 'end'), wanted);
      }
      await screenshot(browser, 'bank-punctuation-narrow');
      // A long formula still breaks inside, and its mark stays with its last piece.
      const long = await measure(browser, stems, await cardIndex(browser, '长公式'), 260);
      assert.ok(long.lines > 1, `the formula does not break: ${JSON.stringify(long)}`);
      onItsLine('长公式', long, '。');

      // The export sheets, of which the exported pictures are taken, keep them together too.
      for (const [question, wanted] of [[short, '，'], [fraction, '；']]) {
        // From the bank, as the teacher comes: the page reads its question when it opens.
        await goTo(browser, '/app/questions/entry');
        await goTo(browser, `/question-export/${question.id}`);
        await browser.waitUntil(async () => (await browser.$('.export-sheet .question-title').getText()) === question.title
          && (await browser.$('.export-sheet .question-stem .katex').isExisting()), { timeout: 10000, timeoutMsg: `the export of ${question.title} did not show` });
        onItsLine(`question export of ${question.title}`, await measure(browser, '.export-sheet .question-stem', 0, 'end'), wanted);
      }
      await goTo(browser, `/paper-export/${paper.id}`);
      await browser.waitUntil(async () => (await browser.$$('.export-sheet .question-lead .katex')).length === 4, { timeout: 10000 });
      for (const [nth, wanted] of [[0, '，'], [1, '；']]) {
        onItsLine(`paper export, question ${nth + 1}`, await measure(browser, '.export-sheet .question-lead', nth, 'end'), wanted);
      }
      await screenshot(browser, 'paper-export-punctuation-narrow');
    }, profile);
  });

  test('pictures keep their proportions in the bank, the editor, the query, the paper views and the exports', { timeout: 90000 }, async () => {
    const profile = makeProfile();
    makeLibrary(profile);
    const picture = path.join(profile.root, 'wide.png');
    writeFileSync(picture, stripedPng(200, 140));
    const image = backend(profile, 'import_asset', { sourcePath: picture }).filePath;
    const option = (optionKey, sortOrder, imageText) => ({ optionKey, content: `$${optionKey.toLowerCase()}$`, imageText, sortOrder });
    const question = backend(profile, 'question_save', questionSave({
      title: '配图', stem: '看图选择。', questionType: '单选题', imageText: image,
      options: [option('A', 1, image), option('B', 2, ''), option('C', 3, image), option('D', 4, '')],
    }));
    const paper = backend(profile, 'paper_save', {
      paper: { title: '配图试卷', remark: '', createdBy: '', questions: [{ questionId: question.id, sortOrder: 0 }] },
    }).paper;

    /**
     * Waits until `count` loaded pictures are in `scope` and answers the
     * drawn box of each as [alt, width, height].
     */
    async function pictures(browser, scope, count) {
      let boxes = [];
      await browser.waitUntil(async () => {
        boxes = await browser.execute((within) => [...document.querySelectorAll(`${within} img`)]
          .filter((img) => img.complete && img.naturalWidth === 200 && img.naturalHeight === 140)
          .map((img) => {
            const box = img.getBoundingClientRect();
            return [img.alt, box.width, box.height];
          }), scope);
        return boxes.length === count;
      }, { timeout: 10000, timeoutMsg: `${scope}: ${count} pictures did not load (saw ${JSON.stringify(boxes)})` });
      return boxes;
    }
    // Every picture drawn out of the proportions of 200 x 140 (by more than a pixel).
    const distorted = [];
    const assertProportions = (where, boxes) => {
      for (const [alt, width, height] of boxes) {
        if (!(width > 0 && Math.abs(width - (height * 200) / 140) <= 1 && Math.abs(height - (width * 140) / 200) <= 1)) {
          distorted.push(`${where}: ${alt} at ${width} x ${height}`);
        }
      }
    };

    await runApp(display.display, async (browser) => {
      await logIn(browser);
      // Side by side and, at most 1280 px wide, stacked.
      for (const width of [1500, 1240]) {
        await browser.setWindowRect(null, null, width, 950);
        await goTo(browser, '/app/questions/entry');
        assertProportions(`bank at ${width}`, await pictures(browser, '.bank-card', 3));
        await goTo(browser, `/question-editor/${question.id}`);
        assertProportions(`editor form at ${width}`, await pictures(browser, '.editor-form', 3));
        assertProportions(`editor preview at ${width}`, await pictures(browser, '.preview-sheet', 3));
        if (width === 1500) await screenshot(browser, 'editor-picture-proportions');
        await goTo(browser, '/app/questions/query');
        assertProportions(`query at ${width}`, await pictures(browser, '.result-card', 2));
        await click(browser, '//*[contains(@class,"result-card")]//button[normalize-space(.)="查看"]');
        assertProportions(`question detail at ${width}`, await pictures(browser, '.ant-drawer-content', 3));
        await browser.execute((id) => localStorage.setItem('tarnelo_paper_cart_v1',
          JSON.stringify({ items: [{ questionId: id, addedAt: '2026-01-05 08:00:00' }] })), question.id);
        await goTo(browser, '/app/questions/paper-assemble');
        assertProportions(`paper sheet at ${width}`, await pictures(browser, '.paper-assemble', 3));
        await goTo(browser, '/app/questions/papers');
        await click(browser, '//*[contains(@class,"ant-table-row")]//button[normalize-space(.)="查看"]');
        assertProportions(`paper preview at ${width}`, await pictures(browser, '.ant-drawer-content .paper-preview', 3));
        await goTo(browser, `/question-export/${question.id}`);
        assertProportions(`question export at ${width}`, await pictures(browser, '.export-sheet', 3));
        if (width === 1240) await screenshot(browser, 'question-export-picture-proportions');
        await goTo(browser, `/paper-export/${paper.id}`);
        assertProportions(`paper export at ${width}`, await pictures(browser, '.export-sheet', 3));
      }
      assert.deepEqual(distorted, []);
    }, profile);
  });

  test('a long list keeps only the cards near the view, every one in order, and its place after a delete', async () => {
    const profile = makeProfile();
    makeLibrary(profile);
    const count = 400;
    backendBatch(profile, Array.from({ length: count }, (_, i) => ['question_save', questionSave({
      title: `第${i + 1}题`, stem: `已知 $x^{${i + 1}}$ 与 $$\\frac{${i + 1}}{2}$$`, questionType: '单选题',
      options: [{ optionKey: 'A', content: `$${i}$`, imageText: '', sortOrder: 1 }, { optionKey: 'B', content: '', imageText: '', sortOrder: 2 }],
    })]));
    // The list shows the newest first.
    const titles = storedQuestions(profile).map((q) => q.title);
    assert.equal(titles.length, count);

    await runApp(display.display, async (browser) => {
      await logIn(browser);
      await browser.$('.bank-card .katex').waitForExist({ timeout: 20000 });
      /** The cards in the page as [position, title], and where the list is scrolled. */
      const cards = () => browser.execute(() => ({
        shown: [...document.querySelectorAll('.bank-card')].map((card) => [
          Number(card.querySelector('.position-badge').textContent), card.querySelector('.title-text').textContent]),
        scrollTop: document.querySelector('.bank-questions').scrollTop,
      }));
      const inOrder = (shown) => shown.every(([position, title], i) =>
        title === titles[position - 1] && (i === 0 || position === shown[i - 1][0] + 1));

      let { shown } = await cards();
      assert.equal(shown[0][0], 1);
      assert.ok(inOrder(shown), JSON.stringify(shown));
      assert.ok(shown.length < 30, `${shown.length} cards in the page`);

      // Paged through to the end, every position passes by once, in order.
      const seen = new Set();
      await browser.waitUntil(async () => {
        ({ shown } = await cards());
        assert.ok(inOrder(shown), JSON.stringify(shown));
        assert.ok(shown.length < 30, `${shown.length} cards in the page`);
        for (const [position] of shown) seen.add(position);
        if (seen.has(count)) return true;
        await scrollAndPaint(browser, 'page');
        return false;
      }, { timeout: 120000, interval: 10, timeoutMsg: `the end was not reached (${seen.size} seen)` });
      assert.equal(seen.size, count);
      await screenshot(browser, 'bank-long-list-end');

      // Back in the middle, a delete keeps the reader there.
      await scrollAndPaint(browser, 'middle');
      await browser.waitUntil(async () => (await cards()).shown.some(([position]) => position > 150), { timeout: 10000 });
      const middle = await browser.execute(() => {
        const area = document.querySelector('.bank-questions').getBoundingClientRect();
        const card = [...document.querySelectorAll('.bank-card')].find((c) => c.getBoundingClientRect().top >= area.top);
        return Number(card.querySelector('.position-badge').textContent);
      });
      const deleteButton = await browser.$(`//article[.//span[contains(@class,"position-badge")][.="${middle}"]]//button[normalize-space(.)="删除"]`);
      await deleteButton.click();
      await click(browser, '//div[contains(@class,"ant-modal-confirm")]//button[contains(@class,"ant-btn-primary")]');
      await browser.waitUntil(async () => (await cards()).shown.find(([position]) => position === middle)?.[1] === titles[middle],
        { timeout: 10000, timeoutMsg: 'the next question did not take the deleted one\'s place' });
      assert.equal(storedQuestions(profile).length, count - 1);
      ({ shown } = await cards());
      const after = titles.filter((_, i) => i !== middle - 1);
      assert.ok(shown.every(([position, title]) => title === after[position - 1]), JSON.stringify(shown));
      assert.ok((await cards()).scrollTop > 0, 'the list went back to the top');

      // A search starts at the top again.
      await browser.$('.bank-search-input input').setValue('第1题');
      await click(browser, 'button[aria-label="搜索"]');
      await browser.waitUntil(async () => {
        const now = await cards();
        return now.scrollTop === 0 && now.shown.length === 1 && now.shown[0][1] === '第1题';
      }, { timeout: 10000, timeoutMsg: 'the search did not show its one question at the top' });
    }, profile);
  });
});

