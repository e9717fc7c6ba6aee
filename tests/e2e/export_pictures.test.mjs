// End-to-end tests of the exported pictures against what the window paints:
// the formulas of a sheet in its JPG and in its PDF's pictures, the pages a
// one-question sheet takes whatever the window's height and the frame it
// closes on them, where the pages of a paper full of formulas end, a
// question too tall for a picture at twice its size; and the painting view
// itself: what it loads whatever the copy says, its size and its bounds.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import path from 'node:path';
import {
  artifactsDir, backend, backendBatch, call, logIn, makeLibrary, makeProfile, pngImage, questionSave, runApp,
  screenshot, startDisplay, storeQuestion, waitForRoute, waitForToast,
} from './harness.mjs';
import {
  clickButton, inkRows, jpegSize, keepPageImages, nearColour, pagePicture, pdfPages, pickerScript, pictureColours, pixelAt,
  sheetSlices, slicePixels,
} from './exportFiles.mjs';

let display;
let profile;
let mathId;
let fractionsPaperId;
let outDir;

before(async () => {
  display = await startDisplay();
  profile = makeProfile();
  makeLibrary(profile);
  outDir = path.join(profile.root, 'out');
  mkdirSync(outDir);
  mathId = storeQuestion(profile, {
    title: '公式的版面',
    questionType: '计算题',
    stem: [
      '化简 $\\frac{a+b}{2}$，比较 $\\sqrt{x}$ 与 $x^2$ 的大小。',
      '计算 $\\int_1^e \\frac{1}{x}\\,dx$ 与 $\\begin{vmatrix} a & b \\\\ c & d \\end{vmatrix}$。',
      '$$f(x)=\\begin{cases} x^2, & x \\ge 0 \\\\ -x, & x < 0 \\end{cases}$$',
    ].join(''),
    answer: '$1$',
    analysis: '略',
    // Options, whose columns follow the window's width.
    options: ['A', 'B', 'C', 'D'].map((optionKey, index) => ({
      optionKey, content: `$\\frac{${index + 1}}{${index + 2}}$`, sortOrder: index + 1,
    })),
  }).id;

  // A paper of 36 questions whose stems, options, answers and analyses hold
  // display fractions, sums with limits above and below, and subscripts.
  const saved = backendBatch(profile, Array.from({ length: 36 }, (_, index) => {
    const n = index + 1;
    return ['question_save', questionSave({
      title: `第 ${n} 题`,
      questionType: '单选题',
      stem: `已知数列 $\\{a_n\\}$ 满足 $a_{n+1}=\\dfrac{a_n}{1+a_n}$，$a_1=1$，求 $S_{${n}}=\\sum\\limits_{k=1}^{${n}} a_k$ 的值。`,
      answer: `$S_{${n}}=\\dfrac{${n}}{${n + 1}}$，即 $\\sum\\limits_{k=1}^{${n}} \\dfrac{1}{k(k+1)}$`,
      analysis: `由 $\\dfrac{1}{a_{n+1}}-\\dfrac{1}{a_n}=1$ 得 $a_n=\\dfrac{1}{n}$，故 $\\sum\\limits_{k=1}^{n} a_k b_k=\\dfrac{n}{n+1}$。`
        .repeat(1 + (n % 3)),
      options: [
        `$\\dfrac{${n}}{${n + 1}}$`,
        `$\\sum\\limits_{i=1}^{${n}} x_i^2$`,
        `$a_{${n}}+b_{k}$`,
        `$\\dfrac{1}{2}\\sum\\limits_{k=0}^{${n}} \\dfrac{k}{k+1}$`,
      ].map((content, at) => ({ optionKey: 'ABCD'[at], content, sortOrder: at + 1 })),
    })];
  }));
  const paper = backend(profile, 'paper_save', {
    paper: {
      title: '数列求和',
      remark: '',
      createdBy: '测试',
      questions: saved.map((question, sortOrder) => ({ questionId: question.id, sortOrder })),
    },
  });
  fractionsPaperId = paper.paper?.id ?? paper.id;
});

after(async () => {
  await display?.stop();
  profile?.remove();
});

async function openQuestion(browser) {
  await logIn(browser, `/question-export/${mathId}`);
  await (await browser.$('.question-sheet')).waitForDisplayed({ timeout: 15000 });
  await browser.executeAsync((done) => { document.fonts.ready.then(() => done()); });
}

/** Exports the PDF, with 允许分页 set to `pageBreak` when given; waits `timeout` ms for it. */
async function exportPdf(browser, file, { pageBreak, timeout = 180000 } = {}) {
  await clickButton(browser, '导出PDF');
  await (await browser.$('.export-settings')).waitForDisplayed({ timeout: 10000 });
  if (pageBreak !== undefined) {
    const toggle = await browser.$('//div[contains(@class,"export-row")][.//span[normalize-space(.)="允许分页"]]'
      + '//button[@role="switch"]');
    await toggle.waitForClickable({ timeout: 10000 });
    if ((await toggle.getAttribute('aria-checked')) !== String(pageBreak)) await toggle.click();
    await browser.waitUntil(async () => (await toggle.getAttribute('aria-checked')) === String(pageBreak),
      { timeout: 5000, timeoutMsg: '允许分页 did not change' });
  }
  await clickButton(browser, '导出', '//div[contains(@class,"export-actions")]');
  await waitForToast(browser, `PDF 已保存：${file}`, timeout);
}

/** Sets the window's size and waits until the page has it. */
async function resizeWindow(browser, width, height) {
  await browser.setWindowRect(null, null, width, height);
  await browser.waitUntil(async () => (await browser.execute(() => window.innerHeight)) > height - 60,
    { timeout: 5000, timeoutMsg: `the window became ${height} high` });
}

const isWhite = (pixel) => pixel.every((value) => value >= 248);

/**
 * Each formula of the sheet as the window paints it (WebDriver's screenshot
 * of the window) against the same place of `picture` (a data URL of the
 * sheet at twice its size): of the ink (dark pixels) of each, the share that
 * has ink of the other within one pixel. Answers one {formula, window,
 * picture, found, kept} a formula: `found` is the window's ink found in the
 * picture, `kept` the picture's ink that the window has too.
 */
async function formulaMatches(browser, picture) {
  const formulas = await browser.$$('.question-sheet .katex');
  assert.ok(formulas.length >= 6, `${formulas.length} formulas typeset`);
  const shots = [];
  for (const formula of formulas) {
    await formula.scrollIntoView({ block: 'center' });
    // The formula's ink lies in the boxes KaTeX sizes to it, not in its line box.
    const box = await browser.execute((element) => {
      const rects = Array.from(element.querySelectorAll('.katex-html > .katex-base'), (base) => base.getBoundingClientRect());
      const sheet = document.querySelector('.question-sheet').getBoundingClientRect();
      const left = Math.floor(Math.min(...rects.map((r) => r.left))) - 2;
      const top = Math.floor(Math.min(...rects.map((r) => r.top))) - 2;
      return {
        left, top,
        width: Math.ceil(Math.max(...rects.map((r) => r.right))) + 2 - left,
        height: Math.ceil(Math.max(...rects.map((r) => r.bottom))) + 2 - top,
        sheetLeft: sheet.left, sheetTop: sheet.top,
        source: element.querySelector('annotation')?.textContent ?? element.textContent,
      };
    }, formula);
    shots.push({ ...box, png: `data:image/png;base64,${await browser.takeScreenshot()}` });
  }
  return browser.executeAsync((shots, picture, done) => {
    const load = (url) => new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve(image);
      image.onerror = () => reject(new Error('an image did not load'));
      image.src = url;
    });
    const inkOf = (draw, width, height) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.fillStyle = '#ffffff';
      context.fillRect(0, 0, width, height);
      draw(context);
      const { data } = context.getImageData(0, 0, width, height);
      const ink = new Uint8Array(width * height);
      for (let i = 0; i < ink.length; i++) {
        ink[i] = 0.299 * data[4 * i] + 0.587 * data[4 * i + 1] + 0.114 * data[4 * i + 2] < 140 ? 1 : 0;
      }
      return ink;
    };
    const share = (of, within, width, height) => {
      let all = 0;
      let near = 0;
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          if (!of[y * width + x]) continue;
          all++;
          let hit = false;
          for (let dy = -1; dy <= 1 && !hit; dy++) {
            for (let dx = -1; dx <= 1 && !hit; dx++) {
              const u = x + dx;
              const v = y + dy;
              hit = u >= 0 && v >= 0 && u < width && v < height && within[v * width + u] === 1;
            }
          }
          if (hit) near++;
        }
      }
      return { all, share: all === 0 ? 0 : near / all };
    };
    (async () => {
      const sheet = await load(picture);
      const results = [];
      for (const shot of shots) {
        const image = await load(shot.png);
        const { width, height } = shot;
        const seen = inkOf((c) => c.drawImage(image, shot.left, shot.top, width, height, 0, 0, width, height), width, height);
        const painted = inkOf((c) => {
          c.imageSmoothingQuality = 'high';
          const x = (shot.left - shot.sheetLeft) * 2;
          const y = (shot.top - shot.sheetTop) * 2;
          c.drawImage(sheet, x, y, width * 2, height * 2, 0, 0, width, height);
        }, width, height);
        const found = share(seen, painted, width, height);
        const kept = share(painted, seen, width, height);
        results.push({ formula: shot.source, window: found.all, picture: kept.all, found: found.share, kept: kept.share });
      }
      return results;
    })().then(done, (error) => done([{ error: String(error) }]));
  }, shots, picture);
}

function assertMatches(matches, what) {
  for (const match of matches) {
    assert.equal(match.error, undefined, match.error);
    const line = `${what}, ${match.formula}: ${JSON.stringify(match)}`;
    assert.ok(match.window >= 10 && match.picture >= 10, `ink on both: ${line}`);
    // Drawn at twice the size and scaled down, strokes come out a little
    // wider than the window's: of the picture's ink a little more is alone.
    assert.ok(match.found >= 0.95 && match.kept >= 0.9, line);
  }
}

/** Exports the JPG and the PDF in a window `width` px wide and compares their formulas with the window's. */
async function formulasAsPainted(width) {
  const answer = pickerScript(profile);
  await runApp(display.display, async (browser) => {
    await browser.setWindowRect(null, null, width, 900);
    await openQuestion(browser);
    await screenshot(browser, `export-math-${width}`);
    const sheet = await browser.execute(() => document.querySelector('.question-sheet').getBoundingClientRect().width);

    const jpg = path.join(outDir, `math-${width}.jpg`);
    answer(jpg);
    await clickButton(browser, '导出图片');
    await waitForToast(browser, `图片已保存：${jpg}`, 30000);
    copyFileSync(jpg, path.join(artifactsDir, `export-math-${width}.jpg`));
    const bytes = readFileSync(jpg);
    assert.equal(jpegSize(bytes).width, Math.round(sheet * 2));
    assertMatches(await formulaMatches(browser, `data:image/jpeg;base64,${bytes.toString('base64')}`), 'JPG');

    const pdf = path.join(outDir, `math-${width}.pdf`);
    answer(pdf);
    await exportPdf(browser, pdf);
    keepPageImages(pdf, `export-math-${width}-pdf`);
    const [first] = sheetSlices(pdf, Math.round(sheet * 2));
    assertMatches(await formulaMatches(browser, `data:image/jpeg;base64,${first.bytes.toString('base64')}`), 'PDF');
  }, profile, true);
}

describe('exported pictures', () => {
  // 1400 px: the copy is painted wider than the window, as wide as its
  // picture; 1100 px: the option columns follow a narrow window, which the
  // wider copy would not see, so it is painted at the window's width.
  for (const width of [1400, 1100]) {
    test(`show every formula as a window ${width} px wide paints it, in the JPG and in the PDF`, async () => {
      await formulasAsPainted(width);
    });
  }

  test('of a one-question sheet fill one landscape page at any window height', async () => {
    const answer = pickerScript(profile);
    await runApp(display.display, async (browser) => {
      await openQuestion(browser);
      for (const height of [520, 1000]) {
        await resizeWindow(browser, 1280, height);
        const pdf = path.join(outDir, `one-${height}.pdf`);
        answer(pdf);
        await exportPdf(browser, pdf);
        assert.deepEqual(pdfPages(pdf), { pages: 1, size: '841.89 x 595.28 pts (A4)' }, `window ${height} high`);
      }
    }, profile, true);
  });

  test('of a one-question sheet close its frame on the page when the window is taller than the page', async () => {
    const answer = pickerScript(profile);
    await runApp(display.display, async (browser) => {
      await openQuestion(browser);
      await resizeWindow(browser, 1280, 1000);
      await screenshot(browser, 'export-frame-window');
      const sheet = await browser.execute(() => {
        const element = document.querySelector('.question-sheet');
        const style = getComputedStyle(element);
        const box = element.getBoundingClientRect();
        const last = element.lastElementChild.getBoundingClientRect();
        return {
          width: box.width,
          height: box.height,
          colour: style.borderBottomColor,
          // As high as the sheet would be without the window's ground below its content.
          closed: last.bottom - box.top + parseFloat(style.paddingBottom) + parseFloat(style.borderBottomWidth),
        };
      });
      // With the header a landscape page holds 1440 rows of the sheet's picture, 2 a CSS pixel.
      assert.ok(sheet.height * 2 > 1440 && sheet.closed * 2 < 1400, JSON.stringify(sheet));
      const frame = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(sheet.colour).slice(1).map(Number);

      const pdf = path.join(outDir, 'frame.pdf');
      answer(pdf);
      await exportPdf(browser, pdf);
      keepPageImages(pdf, 'export-frame-pdf');
      assert.equal(pdfPages(pdf).pages, 1);

      // The page at 150 dpi: the sheet is drawn 190 mm wide from 53.5 mm, below the header.
      const page = pagePicture(pdf, 1, 150);
      const dots = (mm) => Math.round((mm / 25.4) * 150);
      const scale = dots(190) / sheet.width;
      const row = dots(40);
      let left = 0;
      while (isWhite(pixelAt(page, left, row))) left++;
      let right = page.width - 1;
      while (isWhite(pixelAt(page, right, row))) right--;
      assert.ok(Math.abs(left - dots(53.5)) <= 2 && Math.abs(right - dots(243.5)) <= 2, `sheet from ${left} to ${right}`);
      const near = (pixel) => pixel.every((value, at) => Math.abs(value - frame[at]) <= 24);
      const side = (x, y) => [x - 1, x, x + 1].some((at) => near(pixelAt(page, at, y)));
      assert.ok(side(left + 1, row) && side(right - 1, row), 'the side borders have the frame\'s colour');
      // Rows of the frame's colour across the sheet: its top and its bottom edge.
      const across = [];
      for (let y = 0; y < page.height; y++) {
        let framed = 0;
        for (let x = left + 24; x <= right - 24; x++) if (near(pixelAt(page, x, y))) framed++;
        if (framed >= 0.95 * (right - left - 47)) across.push(y);
      }
      assert.ok(across.length >= 2, `rows across the sheet: ${across}`);
      const [top, bottom] = [across[0], across.at(-1)];
      // The frame closes right under the content: as high as the sheet without the window's ground.
      assert.ok(Math.abs(bottom - top - sheet.closed * scale) <= 4, `frame ${top} to ${bottom}, ${sheet.closed} CSS px`);
      // The side borders run down to the bottom edge and round into it; nothing of the sheet lies below it.
      for (const x of [left + 1, right - 1]) {
        let end = row;
        while (end < page.height && side(x, end)) end++;
        assert.ok(end < bottom && end > bottom - 8 * scale - 4, `side at ${x} ends at ${end}, the bottom at ${bottom}`);
      }
      for (let y = bottom + 3; y < page.height; y++) {
        for (let x = left - 2; x <= right + 2; x++) {
          assert.ok(isWhite(pixelAt(page, x, y)), `white below the frame at ${x}, ${y}: ${pixelAt(page, x, y)}`);
        }
      }
    }, profile, true);
  });

  test('of a paper whose answers hold fractions and sums break its pages in the white between lines', async () => {
    const answer = pickerScript(profile);
    await runApp(display.display, async (browser) => {
      await logIn(browser, `/paper-export/${fractionsPaperId}`);
      await (await browser.$('.paper-preview')).waitForDisplayed({ timeout: 15000 });
      await clickButton(browser, '答案', '//header');
      await clickButton(browser, '解析', '//header');
      await (await browser.$('.answer-block')).waitForDisplayed({ timeout: 5000 });
      await browser.executeAsync((done) => { document.fonts.ready.then(() => done()); });
      await screenshot(browser, 'export-fractions');
      const width = await browser.execute(() => document.querySelector('.paper-preview').getBoundingClientRect().width);

      const pdf = path.join(outDir, 'fractions.pdf');
      answer(pdf);
      await exportPdf(browser, pdf, { timeout: 90000 });
      keepPageImages(pdf, 'export-fractions-pdf');
      const { pages } = pdfPages(pdf);
      assert.ok(pages >= 8, `${pages} pages`);
      const slices = slicePixels(pdf, Math.round(width * 2));
      // Each page ends, and the next begins, with rows of white: no line is cut.
      for (let page = 1; page < pages; page++) {
        const end = slices.filter((slice) => slice.page === page).at(-1);
        const next = slices.find((slice) => slice.page === page + 1);
        assert.deepEqual(inkRows(end, [end.height - 2, end.height - 1]), [], `the end of page ${page}`);
        assert.deepEqual(inkRows(next, [0, 1]), [], `the top of page ${page + 1}`);
      }
    }, profile, true);
  });
});

// ---- the painting view ----------------------------------------------------

/** A one-colour PNG as a data URL. */
const pngUrl = (width, height, rgb) => `data:image/png;base64,${pngImage(width, height, () => rgb).toString('base64')}`;

/**
 * A local HTTP server the painting view must never reach: it counts the
 * requests and the connections made to it, and answers every request with a
 * style sheet that paints the sheet blue.
 */
async function outsideServer() {
  const seen = { requests: [], connections: 0 };
  const server = createHttpServer((request, response) => {
    seen.requests.push(request.url);
    response.setHeader('Content-Type', 'text/css');
    response.end('[data-sheet-picture] { background: #0000ff !important; }');
  });
  server.on('connection', () => { seen.connections += 1; });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { seen, origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}


describe('the painting view', () => {
  test('loads nothing from another address or the disk, whatever the copy says, but data and blob pictures', async () => {
    const outside = await outsideServer();
    const o = outside.origin;
    // A style sheet on the disk that would paint the sheet blue as well.
    const diskSheet = path.join(profile.root, 'paint.css');
    writeFileSync(diskSheet, '[data-sheet-picture] { background: #0000ff !important; }');
    const disk = `file://${diskSheet}`;
    // The sheet: 300 by 120 CSS pixels, a green data: picture and a red
    // blob: one side by side, on white.
    const sheet = (blob) => '<div data-sheet-picture style="width:300px;height:120px;background:#ffffff;display:flex">'
      + `<img src="${pngUrl(8, 8, [0, 160, 0])}" style="width:120px;height:120px">`
      + `<img src="${blob}" style="width:120px;height:120px"></div>`;
    const page = (head, body = '') => (blob) =>
      `<!DOCTYPE html><html><head><meta charset="utf-8">${head}</head><body style="margin:0">${sheet(blob)}${body}</body></html>`;
    const fetches = `<link rel="stylesheet" href="${o}/sheet.css"><link rel="stylesheet" href="${disk}">`;
    const documents = {
      // The policy was put after the first text that looks like a head's start tag.
      'a head tag in a comment before the document': (blob) => `<!-- <head> -->${page(fetches)(blob)}`,
      'a head tag in an attribute of the root': (blob) =>
        page(fetches)(blob).replace('<html>', '<html data-x="<head>">'),
      'no head at all': (blob) => `<!DOCTYPE html><html>${fetches}<body style="margin:0">${sheet(blob)}</body></html>`,
      'pictures, frames and objects': page('', `<img src="${o}/a.png"><img srcset="${o}/b.png 2x"><iframe src="${o}/frame"></iframe>`
        + `<iframe srcdoc="<img src='${o}/srcdoc.png'>"></iframe><object data="${o}/object"></object><embed src="${o}/embed">`
        + `<input type="image" src="${o}/input.png"><video src="${o}/video" poster="${o}/poster.png"></video>`
        + `<img src="${disk}"><iframe src="${disk}"></iframe>`),
      'SVG references': page('', `<svg width="10" height="10"><image href="${o}/svg.png" width="10" height="10"/>`
        + `<use href="${o}/use.svg#x"/></svg>`),
      'style sheet imports, fonts and CSS addresses': page(`<style>@import url("${o}/import.css"); @import url("${disk}");`
        + `@font-face { font-family: far; src: url("${o}/font.woff2"); } p { font-family: far; }</style>`,
      `<p>字</p><div style="width:10px;height:10px;background:url('${o}/background.png')"></div>`),
      'a refresh and a base': page(`<meta http-equiv="refresh" content="0; url=${o}/refresh"><base href="${o}/">`,
        '<img src="relative.png">'),
      'connections ahead of time': page(`<link rel="preconnect" href="${o}"><link rel="dns-prefetch" href="${o}">`
        + `<link rel="prefetch" href="${o}/prefetch"><link rel="preload" as="style" href="${o}/preload.css">`),
      'scripts': page(`<script src="${o}/script.js"></script>`,
        `<img src="none.png" onerror="new Image().src='${o}/onerror'"><script>fetch('${o}/inline')</script>`),
    };
    try {
      await runApp(display.display, async (browser) => {
        await waitForRoute(browser, '/login');
        const blob = await browser.execute((png) => {
          const bytes = Uint8Array.from(atob(png.slice(png.indexOf(',') + 1)), (c) => c.charCodeAt(0));
          return URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
        }, pngUrl(8, 8, [200, 0, 0]));
        for (const [what, html] of Object.entries(documents)) {
          const before = { requests: outside.seen.requests.length, connections: outside.seen.connections };
          const answer = await call(browser, 'plugin:export|sheet_pictures', {
            html: html(blob),
            // The page's own view, once asked for; painted in the calling view's size now.
            viewport: { width: 1280, height: 800 },
            sheet: { width: 300, height: 120 },
            scale: 2,
            pictureWidth: 600,
            bands: [{ top: 0, rows: 240 }],
            quality: 0.95,
          });
          // Whatever the copy asked for late has had its time.
          await browser.pause(500);
          assert.deepEqual(outside.seen.requests.slice(before.requests), [], `${what}: requests reached the server`);
          assert.equal(outside.seen.connections - before.connections, 0, `${what}: connections reached the server`);
          assert.ok(Array.isArray(answer.ok) && answer.ok.length === 1, `${what}: ${JSON.stringify(answer).slice(0, 300)}`);
          const [green, red, white] = await pictureColours(browser, answer.ok[0].dataUrl, [[120, 120], [360, 120], [590, 10]]);
          assert.ok(nearColour(green, [0, 160, 0]), `${what}: the data: picture shows: ${green}`);
          assert.ok(nearColour(red, [200, 0, 0]), `${what}: the blob: picture shows: ${red}`);
          assert.ok(nearColour(white, [255, 255, 255]), `${what}: nothing painted the sheet: ${white}`);
        }
      }, profile, true);
    } finally {
      outside.close();
    }
  });

  test('is as large as the calling view and refuses a request beyond its bounds in Chinese', async () => {
    await runApp(display.display, async (browser) => {
      await waitForRoute(browser, '/login');
      // A sheet sized by the view: the copy comes out as on screen only in a
      // view as large as the calling one, whatever the request says of it.
      const box = await browser.execute(() => {
        const probe = document.createElement('div');
        probe.style.cssText = 'width: 50vw; height: 10vh';
        document.body.append(probe);
        const { width, height } = probe.getBoundingClientRect();
        probe.remove();
        return { width, height };
      });
      const viewSized = await call(browser, 'plugin:export|sheet_pictures', {
        html: '<!DOCTYPE html><html><head></head><body style="margin:0">'
          + '<div data-sheet-picture style="width:50vw;height:10vh;background:#ddeeff"></div></body></html>',
        viewport: { width: 16384, height: 16384 },
        sheet: box,
        scale: 2,
        pictureWidth: Math.round(box.width * 2),
        bands: [{ top: 0, rows: Math.ceil(box.height * 2) }],
        quality: 0.9,
      });
      assert.ok(Array.isArray(viewSized.ok), JSON.stringify(viewSized).slice(0, 300));
      assert.deepEqual([viewSized.ok[0].width, viewSized.ok[0].height],
        [Math.round(box.width * 2), Math.ceil(box.height * 2)]);

      const html = '<!DOCTYPE html><html><head></head><body><div data-sheet-picture></div></body></html>';
      const refusals = [
        // One picture of 32,000 by 32,000 pixels (3 GB of pixels).
        ['a picture of a billion pixels', {
          html, sheet: { width: 16000, height: 16000 }, scale: 2, pictureWidth: 32000, bands: [{ top: 0, rows: 32000 }],
        }, '导出区域过大：即使缩小到屏幕上的大小，一张图片仍多于 1 亿像素的上限'],
        ['a picture taller than a JPEG holds', {
          html, sheet: { width: 100, height: 70000 }, scale: 1, pictureWidth: 100, bands: [{ top: 0, rows: 70000 }],
        }, '导出区域过高：即使缩小到屏幕上的大小，图片仍高于 65000 像素的上限'],
        ['a scale below the screen\'s size', {
          html, sheet: { width: 100, height: 100 }, scale: 0.5, pictureWidth: 50, bands: [{ top: 0, rows: 50 }],
        }, '导出请求无效：图片比例须在 1 到 2 之间'],
      ];
      for (const [what, request, text] of refusals) {
        assert.deepEqual(await call(browser, 'plugin:export|sheet_pictures', { ...request, quality: 0.9 }), { err: text }, what);
      }
      // A hundred megabytes of text, made in the page.
      const long = await browser.executeAsync((done) => {
        const text = '试卷内容 '.repeat(100e6 / 13);
        window.webkit.messageHandlers.tarnelo.postMessage({
          cmd: 'plugin:export|sheet_pictures',
          args: {
            html: `<!DOCTYPE html><html><head></head><body><div data-sheet-picture>${text}</div></body></html>`,
            sheet: { width: 100, height: 100 }, scale: 2, pictureWidth: 200, bands: [{ top: 0, rows: 200 }], quality: 0.9,
          },
        }).then((envelope) => done(envelope), (error) => done({ thrown: String(error) }));
      });
      assert.deepEqual(long, { err: '导出内容过大：版面超过 64 MB 的上限，请减少题目后再导出' });
    }, profile, true);
  });
});

// ---- a sheet taller than one picture ---------------------------------------

describe('a question taller than one picture', () => {
  /** A question whose stem has `lines` lines of text. */
  const tallQuestion = (lines) => storeQuestion(profile, {
    title: `${lines} 行的题目`,
    questionType: '计算题',
    stem: Array.from({ length: lines }, (_, index) => `第 ${index + 1} 行：计算 ${index} + ${index + 1} 的值。`).join('\n'),
  }).id;

  test('is painted smaller than twice its size down to its size on screen, and refused beyond that', async () => {
    const tall = tallQuestion(1200);
    const taller = tallQuestion(2400);
    const answer = pickerScript(profile);
    await runApp(display.display, async (browser) => {
      await browser.setWindowRect(null, null, 1280, 900);
      await logIn(browser, `/question-export/${tall}`);
      await (await browser.$('.question-sheet')).waitForDisplayed({ timeout: 15000 });
      const sheet = await browser.execute(() => {
        const { width, height } = document.querySelector('.question-sheet').getBoundingClientRect();
        return { width, height };
      });
      assert.ok(sheet.height > 32500, `the sheet is ${sheet.height} px high: taller than a picture at twice its size`);
      await screenshot(browser, 'export-tall-question');

      // The JPG: the largest scale in thousandths at which the picture keeps
      // within 65,000 rows and 1e8 pixels; never below 1.
      const fits = (scale) => Math.ceil(sheet.height * scale) <= 65000
        && Math.ceil(sheet.height * scale) * Math.round(sheet.width * scale) <= 1e8;
      let scale = 2;
      while (!fits(scale)) scale = Math.round(scale * 1000 - 1) / 1000;
      assert.ok(scale >= 1 && scale < 2, `scale ${scale}`);
      const jpg = path.join(outDir, 'tall.jpg');
      answer(jpg);
      await clickButton(browser, '导出图片');
      await waitForToast(browser, `图片已保存：${jpg}`, 120000);
      copyFileSync(jpg, path.join(artifactsDir, 'export-tall-question.jpg'));
      assert.deepEqual(jpegSize(readFileSync(jpg)),
        { width: Math.round(sheet.width * scale), height: Math.ceil(sheet.height * scale) });

      // The PDF on one page goes the same way; in pages, each page is a
      // picture of its own, painted at twice the size.
      const one = path.join(outDir, 'tall-one.pdf');
      answer(one);
      await exportPdf(browser, one, { pageBreak: false });
      assert.deepEqual(pdfPages(one), { pages: 1, size: '841.89 x 595.28 pts (A4)' });
      assert.deepEqual(sheetSlices(one, Math.round(sheet.width * scale)).map((slice) => slice.height),
        [Math.ceil(sheet.height * scale)]);
      keepPageImages(one, 'export-tall-question-one-page');

      const pages = path.join(outDir, 'tall-pages.pdf');
      answer(pages);
      await exportPdf(browser, pages, { pageBreak: true });
      const slices = sheetSlices(pages, Math.round(sheet.width * 2));
      assert.ok(slices.length > 1, `${slices.length} pages`);
      assert.equal(slices.length, pdfPages(pages).pages, 'one picture a page');
      copyFileSync(pages, path.join(artifactsDir, 'export-tall-question-pages.pdf'));

      // Twice as tall: even at its size on screen the picture is too tall.
      await browser.execute(() => { window.location.hash = '#/app/questions/entry'; });
      await waitForRoute(browser, '/app/questions/entry');
      await browser.execute((id) => { window.location.hash = `#/question-export/${id}`; }, taller);
      await browser.waitUntil(async () => (await browser.execute(() =>
        document.querySelector('.question-sheet')?.getBoundingClientRect().height ?? 0)) > 65000,
      { timeout: 30000, timeoutMsg: 'the taller question is not shown' });
      const none = path.join(outDir, 'taller.jpg');
      answer(none);
      await clickButton(browser, '导出图片');
      await waitForToast(browser, '导出图片失败：导出区域过高：即使缩小到屏幕上的大小，图片仍高于 65000 像素的上限', 60000);
      assert.equal(existsSync(none), false);
    }, profile, true);
  });
});
