// End-to-end tests of a paper full of photos: 40 photos of 4000 x 3000
// pixels (made when the test runs, about 4 MB each), imported into the
// questions of a paper through the backend, export as a PDF whose pages show
// every one of them, while the program and the painting view's web process
// stay below 1 GB and the window's adds little to what showing them took;
// and the address at which the painting view is shown the library's
// pictures serves nothing else, and nothing to the window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  backend, backendBatch, call, logIn, makeLibrary, makeProfile, pngImage, questionSave, runApp, screenshot, startApp,
  startDisplay, toastTexts, waitForRoute,
} from './harness.mjs';
import {
  clickButton, keepPageImages, nearColour, pdfPages, pickerScript, pictureColours, pixelAt, slicePixels,
} from './exportFiles.mjs';
import { writePhoto } from './photos.mjs';

const PHOTOS = 40;
const GIB = 1024 ** 3;

let display;
let profile;
let library;
let paperId;
let photoBytes = 0;

before(async () => {
  display = await startDisplay();
  profile = makeProfile();
  library = makeLibrary(profile);
  const folder = path.join(profile.root, 'photos');
  mkdirSync(folder);
  const files = Array.from({ length: PHOTOS }, (_, index) => {
    const file = path.join(folder, `photo-${index + 1}.jpg`);
    photoBytes += writePhoto(file, 4000, 3000, index);
    return file;
  });
  const assets = backendBatch(profile, files.map((sourcePath) => ['import_asset', { sourcePath }]));
  const questions = backendBatch(profile, assets.map((asset, index) => ['question_save', questionSave({
    title: `第 ${index + 1} 题`,
    questionType: '解答题',
    stem: `观察第 ${index + 1} 张照片，写出其中的颜色由左上到右下怎样变化。`,
    imageText: asset.filePath,
  })]));
  const paper = backend(profile, 'paper_save', {
    paper: {
      title: '四十张照片',
      remark: '',
      createdBy: '测试',
      questions: questions.map((question, sortOrder) => ({ questionId: question.id, sortOrder })),
    },
  });
  paperId = paper.paper?.id ?? paper.id;
});

after(async () => {
  await display?.stop();
  profile?.remove();
});

/** The process `pid` and every process below it that still runs. */
function processTree(pid) {
  const all = [pid];
  for (let at = 0; at < all.length; at++) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${all[at]}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      try {
        const children = readFileSync(`/proc/${all[at]}/task/${task}/children`, 'utf8').trim();
        if (children !== '') all.push(...children.split(/\s+/).map(Number));
      } catch {
        // The task ended meanwhile.
      }
    }
  }
  return all;
}

/**
 * Samples the peak resident memory (VmHWM) of the program `pid` and of every
 * process it starts, every 100 ms until stopped; answers {stop()} whose
 * answer is one {pid, name, peak} a process, the peak in bytes.
 */
function samplePeaks(pid) {
  const peaks = new Map();
  const sample = () => {
    for (const each of processTree(pid)) {
      try {
        const status = readFileSync(`/proc/${each}/status`, 'utf8');
        const peak = Number(/^VmHWM:\s+(\d+) kB/m.exec(status)[1]) * 1024;
        const name = /^Name:\s+(.*)$/m.exec(status)[1];
        peaks.set(each, { pid: each, name, peak: Math.max(peak, peaks.get(each)?.peak ?? 0) });
      } catch {
        // The process ended meanwhile.
      }
    }
  };
  sample();
  const timer = setInterval(sample, 100);
  return {
    /** The peaks so far. */
    peek() {
      sample();
      return [...peaks.values()].map((entry) => ({ ...entry }));
    },
    stop() {
      clearInterval(timer);
      sample();
      return [...peaks.values()];
    },
  };
}

/** Peaks as a line of text. */
const peakText = (peaks) => peaks.map(({ pid, name, peak }) => `${name} (${pid}) ${mb(peak)}`).join(', ');

const mb = (bytes) => `${Math.round(bytes / 2 ** 20)} MB`;

/** Whether a pixel has a photo's colour: neither the sheet's white nor the grey of its text. */
const coloured = ([r, g, b]) => Math.max(r, g, b) - Math.min(r, g, b) > 30;

/**
 * The runs of rows of the sheet's pictures, in page order, that show a photo
 * in the columns [left, right): rows where most of those pixels are
 * coloured; each run as {page, top, rows}.
 */
function photoRuns(slices, left, right) {
  const runs = [];
  for (const slice of slices) {
    let start = -1;
    for (let y = 0; y <= slice.height; y++) {
      let count = 0;
      if (y < slice.height) {
        for (let x = left; x < right; x++) if (coloured(pixelAt(slice, x, y))) count++;
      }
      const photo = count > 0.6 * (right - left);
      if (photo && start < 0) start = y;
      if (!photo && start >= 0) {
        // A coloured rule or border is no photo.
        if (y - start >= 50) runs.push({ page: slice.page, top: start, rows: y - start });
        start = -1;
      }
    }
  }
  return runs;
}

describe('a paper of 40 photos', () => {
  test('exports as a PDF that shows every photo, the program and the painting view below 1 GB', async () => {
    assert.ok(photoBytes / PHOTOS > 3.5e6, `${Math.round(photoBytes / PHOTOS)} bytes a photo`);
    const app = await startApp(display.display, profile);
    const { browser } = app;
    const [pid] = app.programPids();
    const sampler = samplePeaks(pid);
    let peaks = [];
    let shown = [];
    try {
      await browser.setWindowRect(null, null, 1280, 900);
      await logIn(browser, `/paper-export/${paperId}`);
      // Every photo shown in the window, of its proportions.
      await browser.waitUntil(async () => browser.execute((count) => {
        const images = Array.from(document.querySelectorAll('.paper-preview img'));
        return images.length === count
          && images.every((image) => image.complete && image.naturalWidth * 3 === image.naturalHeight * 4);
      }, PHOTOS), { timeout: 300000, interval: 1000, timeoutMsg: 'the photos are not all shown' });
      await screenshot(browser, 'export-photos-window');
      shown = sampler.peek();
      console.log(`peak resident memory (VmHWM) with the photos shown: ${peakText(shown)}`);
      const sheet = await browser.execute(() => {
        const box = document.querySelector('.paper-preview').getBoundingClientRect();
        return {
          width: box.width,
          photos: Array.from(document.querySelectorAll('.paper-preview img'), (image) => {
            const rect = image.getBoundingClientRect();
            return { left: rect.left - box.left, right: rect.right - box.left, height: rect.height };
          }),
        };
      });

      const pdf = path.join(profile.root, 'photos.pdf');
      pickerScript(profile)(pdf);
      await clickButton(browser, '导出PDF');
      await (await browser.$('.export-settings')).waitForDisplayed({ timeout: 10000 });
      const started = Date.now();
      await clickButton(browser, '导出', '//div[contains(@class,"export-actions")]');
      // The export's own answer, whichever it is.
      let texts = [];
      await browser.waitUntil(async () => (texts = await toastTexts(browser))
        .some((text) => text === `PDF 已保存：${pdf}` || text.startsWith('导出PDF失败')), {
        timeout: 600000, interval: 1000, timeoutMsg: `no answer of the export (saw ${JSON.stringify(texts)})`,
      });
      assert.ok(texts.includes(`PDF 已保存：${pdf}`), JSON.stringify(texts));
      console.log(`the export took ${((Date.now() - started) / 1000).toFixed(1)} s`);
      peaks = sampler.stop();
      keepPageImages(pdf, 'export-photos-pdf');

      // The pages: at least as many as the sheet's height fills, one picture a page.
      const pictureWidth = Math.round(sheet.width * 2);
      const slices = slicePixels(pdf, pictureWidth);
      const { pages } = pdfPages(pdf);
      assert.equal(slices.length, pages, 'one picture of the sheet a page');
      const sheetRows = await browser.execute(() => document.querySelector('.paper-preview').getBoundingClientRect().height * 2);
      assert.ok(pages >= Math.ceil(sheetRows / (pictureWidth * (297 / 210))), `${pages} pages for ${sheetRows} rows`);

      // Every photo is painted, whole, on a page: a run of coloured rows
      // as high as the window shows it, in the photos' columns.
      const left = Math.ceil(Math.max(...sheet.photos.map((photo) => photo.left)) * 2) + 4;
      const right = Math.floor(Math.min(...sheet.photos.map((photo) => photo.right)) * 2) - 4;
      assert.ok(right - left > 100, `the photos' common columns: ${left} to ${right}`);
      const runs = photoRuns(slices, left, right);
      assert.equal(runs.length, PHOTOS, `photos found on the pages: ${JSON.stringify(runs)}`);
      runs.forEach((run, index) => {
        const rows = sheet.photos[index].height * 2;
        assert.ok(Math.abs(run.rows - rows) <= 4, `photo ${index + 1}: ${run.rows} rows painted, ${rows} shown`);
      });
    } finally {
      if (peaks.length === 0) peaks = sampler.stop();
      console.log(`peak resident memory (VmHWM) to the end of the export: ${peakText(peaks)}`);
      await app.end();
    }
    // The program, and each web process the export starts (the painting
    // view's), stay below 1 GB. The window's own web process holds the
    // photos it shows decoded (a dozen near the part in view, 48 MB each)
    // before any export; the export adds its pages' pictures and the PDF.
    const before = new Map(shown.map((entry) => [entry.pid, entry.peak]));
    const view = shown.filter(({ name }) => name.startsWith('WebKitWebProces')).map(({ pid: each }) => each);
    for (const { pid: each, name, peak } of peaks) {
      if (view.includes(each)) {
        assert.ok(peak - before.get(each) < 512 * 2 ** 20,
          `the window's ${name} (${each}) went from ${mb(before.get(each))} to ${mb(peak)} in the export`);
      } else {
        assert.ok(peak < GIB, `${name} (${each}) took ${mb(peak)}`);
      }
    }
  });
});

// ---- the address of the library's pictures ------------------------------


describe('the address of the library\'s pictures', () => {
  test('shows the painting view the library\'s pictures alone, and the window none', async () => {
    const png = (rgb) => pngImage(40, 40, () => rgb);
    // A picture of the library, and pictures it must not show: one outside
    // the library (also through a link among the pictures), one in another
    // folder of the library.
    const own = path.join(profile.root, 'own.png');
    writeFileSync(own, png([0, 160, 0]));
    const { filePath } = backend(profile, 'import_asset', { sourcePath: own });
    // One whose name must be written percent-encoded in an address.
    const named = 'assets/thumbs/照片 #1%.png';
    writeFileSync(path.join(library, named), png([0, 100, 200]));
    writeFileSync(path.join(profile.root, 'outside.png'), png([200, 0, 0]));
    symlinkSync(path.join(profile.root, 'outside.png'), path.join(library, 'assets', 'images', 'outside-link.png'));
    writeFileSync(path.join(library, 'assets', 'exports', 'export.png'), png([0, 0, 220]));
    writeFileSync(path.join(library, 'elsewhere.png'), png([200, 0, 200]));
    const address = (name) => `/library-picture/240x240/${name}`;
    const encodedAddress = (name) => address(name.split('/').map(encodeURIComponent).join('/'));
    const refused = {
      'a link among the pictures to a file outside the library': address('assets/images/outside-link.png'),
      'a path up out of the picture folders': address('assets/images/%2E%2E/%2E%2E/%2E%2E/outside.png'),
      'a path up, written plainly': address('assets/images/../../../outside.png'),
      'a file of another folder of the library': address('assets/exports/export.png'),
      'a file at the library\'s top': address('elsewhere.png'),
      'the file outside, by its full path': address(encodeURIComponent(path.join(profile.root, 'outside.png'))),
    };

    await runApp(display.display, async (browser) => {
      await waitForRoute(browser, '/login');
      // The window reads nothing through the address, not even the library's own picture.
      const read = await browser.executeAsync((addresses, done) => {
        Promise.all(addresses.map((at) => fetch(at).then(
          async (response) => `${response.status} ${response.headers.get('content-type')} ${(await response.blob()).size}`,
          (error) => `failed: ${error.name}`,
        ))).then(done);
      }, [address(filePath), encodedAddress(named), ...Object.values(refused)]);
      for (const answer of read) assert.match(answer, /^failed: /, `the window read ${JSON.stringify(read)}`);

      // The painting view shows the library's picture, and nothing of the others.
      const cells = [address(filePath), encodedAddress(named), ...Object.values(refused)];
      const html = '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">'
        + `<div data-sheet-picture style="width:${120 * cells.length}px;height:120px;background:#ffffff;display:flex">`
        + cells.map((src) => `<img src="${src}" style="width:120px;height:120px;flex:none">`).join('')
        + '</div></body></html>';
      const answer = await call(browser, 'plugin:export|sheet_pictures', {
        html,
        sheet: { width: 120 * cells.length, height: 120 },
        scale: 2,
        pictureWidth: 240 * cells.length,
        bands: [{ top: 0, rows: 240 }],
        quality: 0.95,
      });
      assert.ok(Array.isArray(answer.ok) && answer.ok.length === 1, JSON.stringify(answer).slice(0, 300));
      const colours = await pictureColours(browser, answer.ok[0].dataUrl, cells.map((_, index) => [240 * index + 120, 120]));
      assert.ok(nearColour(colours[0], [0, 160, 0]), `the library's picture shows: ${colours[0]}`);
      assert.ok(nearColour(colours[1], [0, 100, 200]), `the picture of an encoded name shows: ${colours[1]}`);
      // Where a picture failed to load, nothing of the files it names shows.
      const forbidden = [[200, 0, 0], [0, 0, 220], [200, 0, 200]];
      Object.keys(refused).forEach((what, index) => {
        const colour = colours[index + 2];
        assert.ok(!forbidden.some((rgb) => nearColour(colour, rgb)), `${what}: ${colour}`);
      });
    }, profile, true);
  });
});
