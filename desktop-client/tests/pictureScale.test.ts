import { readFileSync } from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import {
  MIN_PICTURE_SCALE,
  PICTURE_BOUNDS,
  PICTURE_SCALE,
  measureSheet,
  pictureScale,
  picturesFit,
} from '@/export/sheetPicture'
import { maxSliceRows, pageGeometry, slicePlacement } from '@/lib/exportGeometry'

// A4 landscape as the PDF writer reports it, with a header: the question's pages.
const question = pageGeometry('question', 297.0000833, 210.0015556, { wide: false, hasHeader: true })
const pageRows = (pictureWidth: number) => maxSliceRows(question, pictureWidth)

describe('the bounds the page fits a sheet to', () => {
  it('are the shell\'s own', () => {
    const header = readFileSync(path.resolve(process.cwd(), '../src/shell/export/sheet_picture.h'), 'utf8')
    /** The value of a constant of the header: a number, 1 << n or int{1} << n, with digit separators. */
    const constant = (name: string): number => {
      const match = new RegExp(`constexpr [\\w:]+ ${name} = ([^;]+);`).exec(header)
      if (!match) throw new Error(`${name} is not in the header`)
      const text = match[1]!.replace(/std::int64_t\{(\d+)\}/, '$1').replaceAll("'", '')
      const shift = /^(\d+) << (\d+)$/.exec(text)
      return shift ? Number(shift[1]) * 2 ** Number(shift[2]) : Number(text)
    }
    expect({
      side: constant('max_picture_side'),
      pixels: constant('max_picture_pixels'),
      sheetRows: constant('max_sheet_rows'),
      requestPixels: constant('max_request_pixels'),
    }).toEqual(PICTURE_BOUNDS)
    expect(constant('max_sheet_picture_scale')).toBe(PICTURE_SCALE)
    expect(constant('min_sheet_picture_scale')).toBe(MIN_PICTURE_SCALE)
  })
})

describe('the picture scale of a sheet', () => {
  it.each([
    // what, CSS width, CSS height, in pages, scale
    ['a question of a few lines', 760, 900, false, 2],
    // 1,200 lines: 65,000 / 34,552 = 1.8812 picture rows per CSS pixel.
    ['a question of 1,200 lines', 779, 34552, false, 1.881],
    ['the same question in pages', 779, 34552, true, 2],
    // 1e8 pixels bound it first: sqrt(1e8 / (1600 x 34,552)) = 1.3449.
    ['a wide question of 1,200 lines', 1600, 34552, false, 1.344],
    // 69,104 rows even at the screen's size: the shell refuses it.
    ['a question of 2,400 lines', 779, 69104, false, MIN_PICTURE_SCALE],
    // 2^20 rows of a sheet: 1,048,576 / 525,288 = 1.9962.
    ['a sheet taller than the tallest at twice its size, in pages', 779, 2 ** 19 + 1000, true, 1.996],
    // 2^31 pixels of all pages: sqrt(2^31 / (3,000 x 400,000)) = 1.3377.
    ['a sheet of more pixels than a request holds, in pages', 3000, 400000, true, 1.337],
  ] as const)('%s', (_, width, height, paged, expected) => {
    const scale = pictureScale(width, height, paged ? pageRows : null)
    expect(scale).toBe(expected)
    if (scale > MIN_PICTURE_SCALE) expect(picturesFit(width, height, scale, paged ? pageRows : null)).toBe(true)
    // The largest in thousandths: a thousandth more is beyond a bound.
    if (scale < PICTURE_SCALE) expect(picturesFit(width, height, scale + 0.001, paged ? pageRows : null)).toBe(false)
  })
})

describe('measureSheet', () => {
  /** A sheet element that the layout gives `width` by `height` CSS pixels. */
  function sheetOf(width: number, height: number): HTMLElement {
    const sheet = document.createElement('div')
    sheet.getBoundingClientRect = () => new DOMRect(0, 0, width, height)
    document.body.append(sheet)
    return sheet
  }

  it('measures the picture at the scale the sheet fits, whole or in pages', () => {
    const sheet = sheetOf(779, 34552)
    try {
      const whole = measureSheet(sheet)
      expect([whole.scale, whole.pictureWidth, whole.pictureHeight]).toEqual([1.881, 1465, 64993])
      const paged = measureSheet(sheet, pageRows)
      expect([paged.scale, paged.pictureWidth, paged.pictureHeight]).toEqual([2, 1558, 69104])
    } finally {
      sheet.remove()
    }
  })

  it('puts as much of the sheet on a page at any scale', () => {
    // A page's rows follow the picture's width, so a page holds the same
    // CSS height of the sheet (to a picture row) and the same millimetres.
    for (const scale of [1, 1.5, 1.881, 2]) {
      const pictureWidth = Math.round(779 * scale)
      const rows = pageRows(pictureWidth)
      expect(Math.abs(rows / scale - pageRows(1558) / 2)).toBeLessThan(1)
      const placed = slicePlacement(question, pictureWidth, rows)
      expect(placed.width).toBe(question.contentWidth)
      expect(placed.height).toBeLessThanOrEqual(question.availableHeight)
      expect(question.availableHeight - placed.height).toBeLessThan(question.contentWidth / pictureWidth)
    }
  })
})
