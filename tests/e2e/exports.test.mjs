// End-to-end tests of the question and paper exports: the files written
// through the save picker, checked with poppler's tools.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  artifactsDir, backend, buildDir, logIn, makeLibrary, makeProfile, runApp, screenshot, startDisplay, toastTexts,
  pngImage, waitForRoute, waitForToast,
} from './harness.mjs';
import {
  clickButton, jpegSize, keepPageImages, linesCut, pagePixel, pdfFonts, pdfPages, pickerScript, sheetLines, sheetSlices,
  tool,
} from './exportFiles.mjs';

let display;
let profile;
let questionId;
let otherQuestionId;
let paperId;
let outDir;

/** A plain PNG of one colour. */
function png(width, height, rgb) {
  return pngImage(width, height, () => rgb);
}

before(async () => {
  display = await startDisplay();
  profile = makeProfile();
  const library = makeLibrary(profile);
  outDir = path.join(profile.root, 'out');
  mkdirSync(outDir);
  const picture = path.join(profile.root, 'figure.png');
  writeFileSync(picture, png(240, 120, [64, 120, 220]));
  const asset = backend(profile, 'import_asset', { sourcePath: picture });
  const optionPicture = path.join(profile.root, 'option.png');
  writeFileSync(optionPicture, png(80, 40, [230, 150, 40]));
  const optionAsset = backend(profile, 'import_asset', { sourcePath: optionPicture });
  assert.ok(existsSync(path.join(library, asset.filePath)));

  const base = {
    categoryId: null, year: '2025', questionNo: '7', difficulty: 3, createdBy: '测试',
    tags: ['函数', '期中'], knowledgePoints: ['二次函数'],
  };
  // A question of a type without options still shows its stored options here.
  const question = backend(profile, 'question_save', {
    question: {
      ...base,
      title: '二次函数的最值',
      stem: '已知函数 $f(x)=x^2-4x+3$，求 $f(x)$ 在区间 $[0,3]$ 上的最小值。',
      imageText: asset.filePath,
      questionType: '计算题',
      answer: '最小值为 $-1$',
      analysis: '配方得 $$f(x)=(x-2)^2-1$$ 当 $x=2$ 时取得最小值。',
      options: [
        { optionKey: 'A', content: '$-1$', imageText: optionAsset.filePath, sortOrder: 1 },
        { optionKey: 'B', content: '$0$', sortOrder: 2 },
        { optionKey: 'C', content: '$3$', sortOrder: 3 },
        { optionKey: 'D', content: '', sortOrder: 4 },
      ],
    },
  });
  questionId = question.id;
  const paperQuestions = [question.id];
  for (let n = 1; n <= 7; n++) {
    const saved = backend(profile, 'question_save', {
      question: {
        ...base,
        title: `第 ${n} 题`,
        stem: `计算 $\\frac{${n}}{${n + 1}} + \\sqrt{${n * n + 1}}$ 的值，并说明理由。`.repeat(3),
        imageText: '',
        questionType: '单选题',
        answer: `$${n}$`,
        analysis: '略',
        options: ['A', 'B', 'C', 'D'].map((key, i) => ({ optionKey: key, content: `$${n + i}$`, sortOrder: i + 1 })),
      },
    });
    paperQuestions.push(saved.id);
  }
  otherQuestionId = paperQuestions[1];
  const paper = backend(profile, 'paper_save', {
    paper: {
      title: '八年级数学期中测试',
      remark: '',
      createdBy: '测试',
      questions: paperQuestions.map((id, sortOrder) => ({ questionId: id, sortOrder })),
    },
  });
  paperId = paper.paper?.id ?? paper.id;
});

after(async () => {
  await display?.stop();
  profile?.remove();
});

/** The last save picker asked for `title`, a default name matching `name` and one filter. */
function assertPicker(title, name, filter, extension) {
  const request = profile.pickerRequests().at(-1);
  assert.equal(request.kind, 'save');
  assert.equal(request.title, title);
  assert.match(request.defaultPath, name);
  assert.deepEqual(request.filters, [{ name: filter, extensions: [extension] }]);
}

/** The rendered text of the first element matching `selector`. */
const textOf = (browser, selector) =>
  browser.execute((s) => document.querySelector(s)?.innerText.trim() ?? null, selector);

/** The switch of the dialog row labelled `label`. */
const rowSwitch = (browser, label) =>
  browser.$(`//div[contains(@class,"export-row")][.//span[normalize-space(.)="${label}"]]//button[@role="switch"]`);

/** Puts `value` into the watermark picture field as a paste would (a long data URL is not typed). */
async function setWatermarkImage(browser, value) {
  await browser.execute((text) => {
    const input = document.querySelector('input[placeholder="请输入图片链接或 dataURL"]');
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
  assert.equal(await browser.$('input[placeholder="请输入图片链接或 dataURL"]').getValue(), value);
}

/** `jpeg` without its marker segments of type `marker` (say 0xe2, the colour profile). */
function withoutSegments(jpeg, marker) {
  const kept = [jpeg.subarray(0, 2)];
  let at = 2;
  while (jpeg[at] === 0xff && jpeg[at + 1] !== 0xda) {
    const end = at + 2 + jpeg.readUInt16BE(at + 2);
    if (jpeg[at + 1] !== marker) kept.push(jpeg.subarray(at, end));
    at = end;
  }
  kept.push(jpeg.subarray(at));
  return Buffer.concat(kept);
}

/** Opens 导出配置 and waits until its opening animation is over. */
async function openSettings(browser) {
  await clickButton(browser, '导出PDF');
  await (await browser.$('.export-settings')).waitForDisplayed({ timeout: 10000 });
  await browser.waitUntil(async () => browser.execute(() =>
    document.querySelector('.ant-zoom-enter, .ant-zoom-appear') === null),
  { timeout: 5000, timeoutMsg: 'the dialog kept moving' });
}

async function setNumber(browser, label, value) {
  const input = await browser.$(`//label[span[normalize-space(.)="${label}"]]//input`);
  await input.click();
  await browser.keys(['Control', 'a']);
  await browser.keys([...String(value), 'Tab']);
  assert.equal(await input.getValue(), String(value));
}

async function openExport(browser, hash, sheet) {
  await logIn(browser, hash);
  await (await browser.$(sheet)).waitForDisplayed({ timeout: 15000 });
  // KaTeX fonts and pictures are in before anything is compared or exported.
  await browser.executeAsync((done) => { document.fonts.ready.then(() => done()); });
}

async function waitForFile(file) {
  const { setTimeout: sleep } = await import('node:timers/promises');
  for (let i = 0; i < 100 && !existsSync(file); i++) await sleep(100);
  assert.ok(existsSync(file), `${file} was written`);
}

const modalOpen = (browser) => browser.execute(() =>
  Array.from(document.querySelectorAll('.ant-modal-wrap')).some((w) => w.style.display !== 'none'));

describe('the export chunk', () => {
  test('holds the Chinese face, which the page loads only with an export route', async () => {
    const pageDir = path.join(buildDir, 'page-dist');
    const face = readFileSync(process.env.TARNELO_CJK_FONT || '/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf');
    // A stretch of the face's Base64 text from inside its glyph data.
    const sample = face.subarray(1_000_002, 1_000_050).toString('base64');
    const scripts = readdirSync(path.join(pageDir, 'assets')).filter((f) => f.endsWith('.js'));
    const holders = scripts.filter((f) => readFileSync(path.join(pageDir, 'assets', f), 'latin1').includes(sample));
    assert.equal(holders.length, 1, `one chunk holds the face: ${holders}`);
    const entry = readFileSync(path.join(pageDir, 'index.html'), 'utf8');
    assert.ok(!entry.includes(holders[0]), 'the entry page neither loads nor preloads it');

    await runApp(display.display, async (browser) => {
      // Module chunks that the page has asked for, as the bundle's preload links name them.
      const loaded = () => browser.execute(() => Array.from(document.querySelectorAll('link[href], script[src]'), (n) => n.href || n.src));
      await logIn(browser, '/app/questions/entry');
      assert.ok(!(await loaded()).some((url) => url.endsWith(holders[0])), 'not loaded by the main frame');
      await browser.execute((id) => { window.location.hash = `#/question-export/${id}`; }, questionId);
      await (await browser.$('.question-sheet')).waitForDisplayed({ timeout: 15000 });
      assert.ok((await loaded()).some((url) => url.endsWith(holders[0])), 'loaded with the export page');
    }, profile, true);
  });
});

describe('question export', () => {
  test('saves the sheet as a JPG and as a landscape A4 PDF with its header and watermark', async () => {
    const answer = pickerScript(profile);
    await runApp(display.display, async (browser) => {
      await openExport(browser, `/question-export/${questionId}`, '.question-sheet');
      assert.match(await textOf(browser, '.question-sheet'), /二次函数的最值/);
      assert.equal((await browser.$$('.question-option')).length, 4, 'options of a 计算题 are shown');
      assert.equal(await browser.$('img[alt="题目配图预览"]').isDisplayed(), true);
      assert.equal((await browser.$$('img[alt="选项图片"]')).length, 1);
      assert.ok((await browser.$$('.question-sheet .katex')).length >= 3, 'math is typeset');
      await screenshot(browser, 'question-export');

      for (const label of ['答案', '解析', '知识点', '标签']) await clickButton(browser, label, '//header');
      assert.deepEqual(
        await browser.execute(() => Array.from(document.querySelectorAll('.sheet-box-title'), (t) => t.innerText.trim())),
        ['答案', '解析', '知识点', '标签'],
      );
      await screenshot(browser, 'question-export-toggled');

      // The JPG: the sheet alone, at twice its size; the path gets its extension.
      const sheetBox = await browser.execute(() => {
        const { width, height } = document.querySelector('.question-sheet').getBoundingClientRect();
        return { width, height };
      });
      const jpg = path.join(outDir, 'question');
      answer(jpg);
      await clickButton(browser, '导出图片');
      await waitForToast(browser, `图片已保存：${jpg}.jpg`, 30000);
      assertPicker('保存导出图片', new RegExp(`^question-${questionId}-\\d{14}\\.jpg$`), 'JPEG 图片', 'jpg');
      const size = jpegSize(readFileSync(`${jpg}.jpg`));
      copyFileSync(`${jpg}.jpg`, path.join(artifactsDir, 'question-export.jpg'));
      assert.equal(size.width, Math.round(sheetBox.width * 2));
      assert.equal(size.height, Math.round(sheetBox.height * 2));

      // The PDF: a cancelled picker writes nothing and keeps the dialog open;
      // a missing folder shows the backend's refusal.
      await openSettings(browser);
      assert.equal(await browser.$('input[placeholder="请输入左侧页眉内容"]').getValue(), '澜卷阁 解题策');
      assert.equal(await browser.$('input[placeholder="请输入中间页眉内容"]').isEnabled(), false);
      await (await rowSwitch(browser, '中间内容')).click();
      await browser.$('input[placeholder="请输入中间页眉内容"]').setValue('期中复习 Grade 8');
      await (await rowSwitch(browser, '文本')).click();
      await browser.$('input[placeholder="请输入水印文本"]').setValue('内部资料');
      await setNumber(browser, '旋转', 30);
      await screenshot(browser, 'question-export-settings');

      const pdf = path.join(outDir, 'question.PDF');
      answer(null, path.join(outDir, 'missing', 'x.pdf'), pdf);
      await clickButton(browser, '导出', '//div[contains(@class,"export-actions")]');
      await browser.pause(1500);
      assert.deepEqual((await toastTexts(browser)).filter((t) => t.includes('PDF')), []);
      assert.equal(await modalOpen(browser), true, 'the dialog stays open after a cancel');
      await clickButton(browser, '导出', '//div[contains(@class,"export-actions")]');
      await waitForToast(browser, '导出PDF失败：保存目录不存在', 30000);
      assert.equal(await modalOpen(browser), true, 'the dialog stays open after a failure');
      assert.equal(existsSync(path.join(outDir, 'missing')), false);
      await clickButton(browser, '导出', '//div[contains(@class,"export-actions")]');
      await waitForToast(browser, `PDF 已保存：${pdf}`, 30000);
      assertPicker('保存导出PDF', new RegExp(`^question-${questionId}-\\d{14}\\.pdf$`), 'PDF 文件', 'pdf');
      await browser.waitUntil(async () => !(await modalOpen(browser)), { timeout: 5000, timeoutMsg: 'the dialog closes' });

      // With a header, each landscape page holds at most floor(180.0016 x 1520 / 190) = 1440 rows;
      // a page ends between lines, so a line the full page would cut begins the next one.
      assert.equal(size.width, 1520);
      const slices = sheetSlices(pdf, 1520);
      assert.deepEqual(pdfPages(pdf), { pages: slices.length, size: '841.89 x 595.28 pts (A4)' });
      assert.deepEqual(slices.map((slice) => slice.page), slices.map((_, index) => index + 1), 'one picture a page');
      assert.ok(slices.every((slice) => slice.height <= 1440), `${slices.map((slice) => slice.height)}`);
      assert.deepEqual(linesCut(await sheetLines(browser, '.question-sheet'), slices), []);
      const cjk = pdfFonts(pdf).find((f) => f.name.endsWith('+DroidSansFallbackFull'));
      assert.ok(cjk, 'the Chinese face is embedded');
      assert.match(cjk.line, /CID TrueType/);
      assert.deepEqual([cjk.emb, cjk.sub, cjk.uni], ['yes', 'yes', 'yes']);
      // Only the glyphs used: the subset is a small part of the 4 MB face.
      assert.ok(readFileSync(pdf).length < 1_000_000, `${readFileSync(pdf).length} bytes`);
      const text = tool('pdftotext', '-layout', pdf, '-');
      for (const wanted of ['澜卷阁 解题策', '期中复习 Grade 8']) assert.ok(text.includes(wanted), `${wanted} in ${text}`);
      // The turned watermark stays text (read out a character at a time).
      for (const character of '内部资料') assert.ok(text.includes(character), `${character} in ${text}`);
      keepPageImages(pdf, 'question-export-pdf');

      await clickButton(browser, '占满屏幕');
      await browser.waitUntil(async () => (await browser.execute(() =>
        document.querySelector('.question-sheet').getBoundingClientRect().width)) > 1000, { timeout: 5000 });
      await screenshot(browser, 'question-export-wide');
    }, profile, true);
  });

  test('refuses a watermark picture that is no picture: a file path, a data URL of other bytes', async () => {
    const answer = pickerScript(profile);
    await runApp(display.display, async (browser) => {
      await openExport(browser, `/question-export/${questionId}`, '.question-sheet');
      await openSettings(browser);
      await (await rowSwitch(browser, '图片')).click();
      const field = await browser.$('input[placeholder="请输入图片链接或 dataURL"]');
      // A path is fetched from the page's own address, which answers with the page itself.
      const sources = [
        path.join(profile.root, 'figure.png'),
        `data:image/png;base64,${Buffer.from('<!DOCTYPE html><html><body>澜卷阁</body></html>').toString('base64')}`,
      ];
      for (const [index, source] of sources.entries()) {
        await field.clearValue();
        await field.setValue(source);
        assert.equal(await field.getValue(), source);
        const pdf = path.join(outDir, `watermark-${index}.pdf`);
        answer(pdf);
        await clickButton(browser, '导出', '//div[contains(@class,"export-actions")]');
        await waitForToast(browser, '导出PDF失败：Error: 水印图片无法读取', 30000);
        assert.equal(await modalOpen(browser), true, 'the dialog stays open');
        assert.equal(existsSync(pdf), false, `${source} writes nothing`);
        await browser.waitUntil(async () => (await toastTexts(browser)).length === 0,
          { timeout: 15000, timeoutMsg: 'the toast stayed' });
      }
    }, profile, true);
  });

  test('refuses a watermark picture cut short and leaves the earlier file as it was', async () => {
    const answer = pickerScript(profile);
    await runApp(display.display, async (browser) => {
      await openExport(browser, `/question-export/${questionId}`, '.question-sheet');
      // A real JPEG from the window's own encoder. Without its colour profile
      // its frame header lies in its first 300 bytes, as in most writers' files.
      const made = await browser.execute(() => {
        const canvas = document.createElement('canvas');
        canvas.width = 400;
        canvas.height = 200;
        const context = canvas.getContext('2d');
        const ground = context.createLinearGradient(0, 0, 400, 200);
        ground.addColorStop(0, '#d03030');
        ground.addColorStop(1, '#3050d0');
        context.fillStyle = ground;
        context.fillRect(0, 0, 400, 200);
        context.fillStyle = '#ffffff';
        context.font = '48px sans-serif';
        context.fillText('澜卷阁 LOGO', 20, 120);
        return canvas.toDataURL('image/jpeg', 0.9);
      });
      const jpeg = withoutSegments(Buffer.from(made.slice(made.indexOf(',') + 1), 'base64'), 0xe2);
      const frameAt = jpeg.indexOf(Buffer.from([0xff, 0xc0]));
      assert.ok(frameAt > 0 && frameAt + 19 <= 300, `the frame header at ${frameAt}`);
      const asDataUrl = (bytes) => `data:image/jpeg;base64,${bytes.toString('base64')}`;

      // The whole picture is drawn: the earlier file.
      const pdf = path.join(outDir, 'watermarked.pdf');
      await openSettings(browser);
      await (await rowSwitch(browser, '图片')).click();
      await setWatermarkImage(browser, asDataUrl(jpeg));
      answer(pdf);
      await clickButton(browser, '导出', '//div[contains(@class,"export-actions")]');
      await waitForToast(browser, `PDF 已保存：${pdf}`, 30000);
      const images = tool('pdfimages', '-list', pdf).split('\n').slice(2).filter(Boolean)
        .map((line) => line.trim().split(/\s+/)).map((cells) => `${cells[3]}x${cells[4]} ${cells[8]}`);
      assert.ok(images.includes('400x200 jpeg'), `the watermark among ${images}`);
      keepPageImages(pdf, 'question-export-picture-watermark');
      const earlier = readFileSync(pdf);
      await browser.waitUntil(async () => (await toastTexts(browser)).length === 0,
        { timeout: 15000, timeoutMsg: 'the toast stayed' });

      await openSettings(browser);
      const cutShort = [
        ['its first bytes', jpeg.subarray(0, 20)],
        ['the file cut after 300 bytes', jpeg.subarray(0, 300)],
        // The web view decodes this one to its full size, its last rows empty.
        ['the file cut in its coded data', jpeg.subarray(0, jpeg.length - 300)],
      ];
      for (const [what, bytes] of cutShort) {
        await setWatermarkImage(browser, asDataUrl(bytes));
        answer(pdf);
        await clickButton(browser, '导出', '//div[contains(@class,"export-actions")]');
        await waitForToast(browser, '导出PDF失败：Error: 水印图片无法读取', 30000);
        assert.equal(await modalOpen(browser), true, 'the dialog stays open');
        assert.ok(readFileSync(pdf).equals(earlier), `${what}: the earlier file is as it was`);
        await browser.waitUntil(async () => (await toastTexts(browser)).length === 0,
          { timeout: 15000, timeoutMsg: 'the toast stayed' });
      }
    }, profile, true);
  });

  test('follows a change of only the id in the address: the other question shows and 导出图片 saves it', async () => {
    const answer = pickerScript(profile);
    await runApp(display.display, async (browser) => {
      /** Exports the JPG to `name` in the out folder; answers its bytes, checked against the sheet's size. */
      const exportJpg = async (name, id) => {
        const { width, height } = await browser.execute(() => {
          const box = document.querySelector('.question-sheet').getBoundingClientRect();
          return { width: box.width, height: box.height };
        });
        const jpg = path.join(outDir, name);
        answer(jpg);
        await clickButton(browser, '导出图片');
        await waitForToast(browser, `图片已保存：${jpg}`, 30000);
        assertPicker('保存导出图片', new RegExp(`^question-${id}-\\d{14}\\.jpg$`), 'JPEG 图片', 'jpg');
        const bytes = readFileSync(jpg);
        assert.deepEqual(jpegSize(bytes), { width: Math.round(width * 2), height: Math.round(height * 2) });
        await browser.waitUntil(async () => (await toastTexts(browser)).length === 0,
          { timeout: 15000, timeoutMsg: 'the toast stayed' });
        return bytes;
      };
      await openExport(browser, `/question-export/${questionId}`, '.question-sheet');
      assert.equal(await textOf(browser, '.question-title'), '二次函数的最值');
      const first = await exportJpg('first-question.jpg', questionId);

      await browser.execute((id) => { window.location.hash = `#/question-export/${id}`; }, otherQuestionId);
      await waitForRoute(browser, `/question-export/${otherQuestionId}`);
      await browser.waitUntil(async () => (await textOf(browser, '.question-title')) === '第 1 题',
        { timeout: 15000, timeoutMsg: 'the sheet kept the first question' });
      assert.equal(await textOf(browser, '.export-heading-subtitle'), '第 1 题');
      assert.equal(await browser.$('img[alt="题目配图预览"]').isExisting(), false, 'the first question\'s picture is gone');
      await browser.executeAsync((done) => { document.fonts.ready.then(() => done()); });
      await screenshot(browser, 'question-export-followed-id');
      const followed = await exportJpg('other-question.jpg', otherQuestionId);

      // The same question opened afresh gives the same picture.
      await browser.refresh();
      await (await browser.$('.question-sheet')).waitForDisplayed({ timeout: 15000 });
      await browser.executeAsync((done) => { document.fonts.ready.then(() => done()); });
      assert.equal(await textOf(browser, '.question-title'), '第 1 题');
      const fresh = await exportJpg('other-question-fresh.jpg', otherQuestionId);
      assert.ok(followed.equals(fresh), 'the picture of the followed id is that of the question opened afresh');
      assert.ok(!followed.equals(first), 'and not that of the first question');
    }, profile, true);
  });

  test('warns about an id that is no number and shows 未找到题目', async () => {
    const answer = pickerScript(profile);
    await runApp(display.display, async (browser) => {
      await logIn(browser, '/question-export/abc');
      await waitForToast(browser, '题目编号不存在');
      await (await browser.$('.export-empty')).waitForDisplayed({ timeout: 10000 });
      assert.match(await textOf(browser, '.export-empty'), /未找到题目/);
      assert.equal(await textOf(browser, '.export-heading-subtitle'), '未命名题目');
      await screenshot(browser, 'question-export-missing');
      // Clicked while the dialog still zooms in, 导出 may be missed.
      await openSettings(browser);
      answer(path.join(outDir, 'nothing.pdf'));
      await clickButton(browser, '导出', '//div[contains(@class,"export-actions")]');
      await waitForToast(browser, '导出PDF失败：Error: 导出区域不存在', 15000);
    }, profile, true);
  });
});

describe('paper export', () => {
  test('saves the paper as portrait A4 pages, or on one page when 允许分页 is off', async () => {
    const answer = pickerScript(profile);
    await runApp(display.display, async (browser) => {
      await openExport(browser, `/paper-export/${paperId}`, '.paper-preview');
      assert.equal(await textOf(browser, '.export-heading-subtitle'), '八年级数学期中测试');
      await clickButton(browser, '答案', '//header');
      await (await browser.$('.answer-block')).waitForDisplayed({ timeout: 5000 });
      await screenshot(browser, 'paper-export');

      await openSettings(browser);
      await (await rowSwitch(browser, '图片')).click();
      // A data URL is used as it is, not fetched.
      const stamp = `data:image/png;base64,${png(40, 20, [220, 60, 60]).toString('base64')}`;
      await browser.execute((value) => {
        const input = document.querySelector('input[placeholder="请输入图片链接或 dataURL"]');
        input.value = value;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }, stamp);
      await (await rowSwitch(browser, '文本')).click();
      await browser.$('input[placeholder="请输入水印文本"]').setValue('样卷');
      await setNumber(browser, '旋转', -45);
      await setNumber(browser, '透明', 0.3);
      await screenshot(browser, 'paper-export-settings');

      const pages = path.join(outDir, 'paper-pages.pdf');
      answer(pages);
      await clickButton(browser, '导出', '//div[contains(@class,"export-actions")]');
      await waitForToast(browser, `PDF 已保存：${pages}`, 60000);
      assertPicker('保存导出PDF', new RegExp(`^paper-${paperId}-\\d{14}\\.pdf$`), 'PDF 文件', 'pdf');
      const many = pdfPages(pages);
      assert.equal(many.size, '595.28 x 841.89 pts (A4)');
      assert.ok(many.pages >= 2, `${many.pages} pages`);
      // Pages end between lines: a page holds at most floor(269.0000833 x width / 190)
      // rows, and where that many would cut through a line the page ends above it.
      const width = Math.round(2 * await browser.execute(() => document.querySelector('.paper-preview').getBoundingClientRect().width));
      const most = Math.floor((269.0000833 * width) / 190);
      const slices = sheetSlices(pages, width);
      assert.equal(slices.length, many.pages, 'one picture a page');
      assert.ok(slices.every((slice) => slice.height <= most), `${slices.map((slice) => slice.height)} of ${most}`);
      const lines = await sheetLines(browser, '.paper-preview');
      assert.deepEqual(linesCut(lines, slices), []);
      const full = slices.map(() => ({ height: most }));
      assert.ok(linesCut(lines, full).length > 0, 'full pages would have cut a line');
      const text = tool('pdftotext', pages, '-');
      assert.equal(text.split('澜卷阁 试卷').length - 1, many.pages, 'the header on every page');
      // The red stamp (220, 60, 60) lies over the sheet on every page at 0.3
      // opacity: beside the centre (away from the turned text) the page is
      // reddish rather than the sheet's white or ink, and far from the
      // stamp's own red.
      for (let page = 1; page <= many.pages; page++) {
        const [r, g, b] = pagePixel(pages, page, 105 - 12, 148.5 + 12);
        assert.ok(r - g > 25 && r - b > 25 && r - g < 100, `page ${page} at the stamp: ${[r, g, b]}`);
      }
      keepPageImages(pages, 'paper-export-pdf');

      await openSettings(browser);
      await (await rowSwitch(browser, '允许分页')).click();
      const one = path.join(outDir, 'paper-one');
      answer(one);
      await clickButton(browser, '导出', '//div[contains(@class,"export-actions")]');
      await waitForToast(browser, `PDF 已保存：${one}.pdf`, 60000);
      assert.deepEqual(pdfPages(`${one}.pdf`), { pages: 1, size: '595.28 x 841.89 pts (A4)' });
      keepPageImages(`${one}.pdf`, 'paper-export-one-page');
    }, profile, true);
  });
});
