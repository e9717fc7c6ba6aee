// What the export tests share: scripting the save pickers and clicking
// buttons, reading the exported files (JPEG headers, and PDFs through
// poppler's tools: pages, fonts, pixels, the sheet's pictures, rendered
// pages) and the sheet's lines as the window lays them out.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { artifactsDir } from './harness.mjs';

/**
 * Scripts the next pickers of one start of the program in `profile`: the
 * shell counts the pickers it has shown since it started, so each start's
 * answers grow as one list.
 */
export function pickerScript(profile) {
  const answers = [];
  return (...next) => {
    answers.push(...next);
    profile.setPickerAnswers(answers);
  };
}

/** Clicks the button whose whole text is `text`, within the XPath `within`. */
export async function clickButton(browser, text, within = '') {
  const button = await browser.$(`${within}//button[normalize-space(.)="${text}"]`);
  await button.waitForClickable({ timeout: 10000 });
  await button.click();
}

export const tool = (name, ...args) => execFileSync(name, args, { encoding: 'utf8' });

/** Width and height of a baseline or progressive JPEG file. */
export function jpegSize(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8, 'a JPEG file');
  for (let at = 2; at < bytes.length;) {
    const marker = bytes.readUInt16BE(at);
    if (marker === 0xffc0 || marker === 0xffc2) {
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    at += 2 + bytes.readUInt16BE(at + 2);
  }
  throw new Error('no frame header');
}

/** pdfinfo's page count and page size line. */
export function pdfPages(file) {
  const info = tool('pdfinfo', file);
  return {
    pages: Number(/^Pages:\s+(\d+)/m.exec(info)[1]),
    size: /^Page size:\s+(.*)$/m.exec(info)[1].trim(),
  };
}

/** pdffonts' rows: name, type, embedded, subset, ToUnicode. */
export function pdfFonts(file) {
  return tool('pdffonts', file).split('\n').slice(2).filter(Boolean).map((line) => {
    const cells = line.trim().split(/\s+/);
    const [emb, sub, uni] = cells.slice(-5, -2);
    return { name: cells[0], line, emb, sub, uni };
  });
}

/** The colour [r, g, b] of page `page` of a PDF at (x, y) millimetres. */
export function pagePixel(file, page, x, y) {
  const dots = (mm) => String(Math.round((mm / 25.4) * 72));
  const ppm = execFileSync('pdftoppm', ['-r', '72', '-f', String(page), '-l', String(page),
    '-x', dots(x), '-y', dots(y), '-W', '1', '-H', '1', file]);
  return [...ppm.subarray(ppm.length - 3)];
}

/** Keeps the PDF and its pages as PNG pictures among the artifacts. */
export function keepPageImages(file, name) {
  mkdirSync(artifactsDir, { recursive: true });
  copyFileSync(file, path.join(artifactsDir, `${name}.pdf`));
  tool('pdftoppm', '-r', '72', '-png', file, path.join(artifactsDir, name));
}

/**
 * The pictures of the sheet in a PDF, page by page: the JPEG images `width`
 * pixels wide (an image watermark is narrower), as {page, height, bytes}.
 */
export function sheetSlices(file, width) {
  const rows = tool('pdfimages', '-list', file).split('\n').slice(2).filter(Boolean)
    .map((line) => line.trim().split(/\s+/))
    .map((cells) => ({ page: Number(cells[0]), width: Number(cells[3]), height: Number(cells[4]), enc: cells[8] }));
  const folder = mkdtempSync(path.join(os.tmpdir(), 'tarnelo-slices-'));
  try {
    execFileSync('pdfimages', ['-all', file, path.join(folder, 'image')]);
    const files = readdirSync(folder).sort();
    assert.equal(files.length, rows.length, 'one file per image');
    return rows
      .map((row, index) => ({ ...row, bytes: readFileSync(path.join(folder, files[index])) }))
      .filter((row) => row.width === width)
      .map(({ page, height, enc, bytes }) => {
        assert.equal(enc, 'jpeg', 'the sheet is placed as JPEG');
        return { page, height, bytes };
      });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/**
 * The lines of the sheet `selector` as the window lays them out, in picture
 * rows (2 per CSS pixel) from its top: each line of text, each piece of a
 * formula and each picture, as [top, bottom].
 */
export function sheetLines(browser, selector) {
  return browser.execute((s) => {
    const sheet = document.querySelector(s);
    const origin = sheet.getBoundingClientRect().top;
    const rows = [];
    const add = (rect) => {
      if (rect.height > 0) rows.push([Math.floor((rect.top - origin) * 2), Math.ceil((rect.bottom - origin) * 2)]);
    };
    const range = document.createRange();
    const walker = document.createTreeWalker(sheet, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.textContent.trim() === '' || node.parentElement.closest('.katex')) continue;
      range.selectNodeContents(node);
      for (const rect of range.getClientRects()) add(rect);
    }
    for (const base of sheet.querySelectorAll('.katex-html > .katex-base')) add(base.getBoundingClientRect());
    for (const image of sheet.querySelectorAll('img')) add(image.getBoundingClientRect());
    return rows;
  }, selector);
}

/** The lines of `lines` that the cuts between `slices` run through. */
export function linesCut(lines, slices) {
  const cuts = [];
  let at = 0;
  for (const slice of slices.slice(0, -1)) cuts.push((at += slice.height));
  return lines.filter(([top, bottom]) => cuts.some((cut) => top + 1 < cut && cut < bottom - 1));
}

/** A binary PPM (P6) picture as {width, height, rgb}. */
function readPpm(bytes) {
  const fields = [];
  let at = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(bytes[at]))) at++;
    if (bytes[at] === 0x23) {
      while (bytes[at] !== 0x0a) at++;
      continue;
    }
    const start = at;
    while (!/\s/.test(String.fromCharCode(bytes[at]))) at++;
    fields.push(bytes.subarray(start, at).toString('latin1'));
  }
  assert.equal(fields[0], 'P6', 'a binary PPM');
  assert.equal(fields[3], '255');
  return { width: Number(fields[1]), height: Number(fields[2]), rgb: bytes.subarray(at + 1) };
}

/**
 * The sheet's pictures in a PDF as decoded pixels, page by page: those
 * `width` pixels wide, as {page, width, height, rgb} (rows of r, g, b bytes).
 */
export function slicePixels(file, width) {
  const pages = tool('pdfimages', '-list', file).split('\n').slice(2).filter(Boolean)
    .map((line) => line.trim().split(/\s+/)).map((cells) => Number(cells[0]));
  const folder = mkdtempSync(path.join(os.tmpdir(), 'tarnelo-pixels-'));
  try {
    execFileSync('pdfimages', [file, path.join(folder, 'image')]);
    const files = readdirSync(folder).sort();
    assert.equal(files.length, pages.length, 'one file per image');
    return files
      .map((name, index) => ({ page: pages[index], ...readPpm(readFileSync(path.join(folder, name))) }))
      .filter((picture) => picture.width === width);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** The colour [r, g, b] of a picture's pixel. */
export function pixelAt(picture, x, y) {
  const at = (y * picture.width + x) * 3;
  return [picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]];
}

/** The rows of `picture` among `rows` that hold ink: a pixel darker than the sheet's pale grounds and frames. */
export function inkRows(picture, rows) {
  return rows.filter((row) => {
    for (let x = 0; x < picture.width; x++) {
      const [r, g, b] = pixelAt(picture, x, row);
      if (0.299 * r + 0.587 * g + 0.114 * b < 200) return true;
    }
    return false;
  });
}

/** Page `page` of a PDF rendered at `dpi` dots per inch, as {width, height, rgb}. */
export function pagePicture(file, page, dpi) {
  return readPpm(execFileSync('pdftoppm', ['-r', String(dpi), '-f', String(page), '-l', String(page), file],
    { maxBuffer: 1 << 28 }));
}

/** The colours [r, g, b] of a picture (a data URL) at each of `points` [x, y]. */
export function pictureColours(browser, url, points) {
  return browser.executeAsync((url, points, done) => {
    const image = new Image();
    image.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      done(points.map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3))));
    };
    image.onerror = () => done(null);
    image.src = url;
  }, url, points);
}

/** Whether the colour `rgb` is within 24 of `wanted` in each channel. */
export const nearColour = (rgb, wanted) => rgb.every((value, index) => Math.abs(value - wanted[index]) <= 24);
