import { describe, expect, it } from 'vitest'
import { pageBands, type SheetPiece } from '@/lib/pageBreaks'

const line = (top: number, bottom: number): SheetPiece => ({ top, bottom, content: true })
const edge = (top: number, bottom: number): SheetPiece => ({ top, bottom, content: false })

/** Lines `height` rows high, `gap` rows apart, from `from` to `to`. */
function lines(from: number, to: number, height: number, gap: number): SheetPiece[] {
  const out: SheetPiece[] = []
  for (let top = from; top + height <= to; top += height + gap) out.push(line(top, top + height))
  return out
}

const straddles = (pieces: SheetPiece[], cut: number) =>
  pieces.some((piece) => piece.content && piece.top < cut && cut < piece.bottom)

describe('page breaks', () => {
  it('ends each page at the lowest gap between lines, never through a line', () => {
    // Lines 58 rows high with 26-row gaps: a fixed cut every 1504 rows
    // would fall through the 18th line.
    const pieces = lines(40, 6000, 58, 26)
    expect(straddles(pieces, 1504)).toBe(true)
    const bands = pageBands(pieces, 6000, 1504)
    for (const band of bands) {
      expect(band.rows).toBeLessThanOrEqual(1504)
      expect(straddles(pieces, band.top)).toBe(false)
    }
    // Each page is as full as it can be: it ends where it is full, or where
    // the line begins that would cross the limit.
    expect(bands.some((band) => band.rows < 1504)).toBe(true)
    for (const band of bands.slice(0, -1)) {
      const end = band.top + band.rows
      if (band.rows === 1504) continue
      const next = pieces.find((piece) => piece.top >= end)!
      expect(next.top).toBe(end)
      expect(next.bottom).toBeGreaterThan(band.top + 1504)
    }
    // Every line is on exactly one page.
    for (const piece of pieces) {
      expect(bands.filter((b) => piece.top < b.top + b.rows && piece.bottom > b.top)).toHaveLength(1)
    }
  })

  it.each([
    ['a cut in a gap stays where the page is full', [line(0, 1400), line(1510, 1600)], 1600, [[0, 1504], [1504, 96]]],
    ['a cut on the very first row of a line keeps the line whole below', [line(0, 1400), line(1504, 1600)], 1600, [[0, 1504], [1504, 96]]],
    ['a line that crosses the limit moves to the next page', [line(0, 1400), line(1450, 1560)], 1600, [[0, 1450], [1450, 150]]],
    ['one piece taller than a page is cut where each page is full', [line(100, 3500)], 3600, [[0, 1504], [1504, 1504], [3008, 592]]],
    ['overlapping pieces move together', [line(0, 1000), line(1300, 1480), line(1470, 1550)], 1600, [[0, 1300], [1300, 300]]],
  ] as const)('%s', (_, pieces, height, expected) => {
    expect(pageBands([...pieces], height, 1504).map((b) => [b.top, b.rows])).toEqual(expected)
  })

  it('keeps the edges of boxes whole and adds no page for the empty ground below the content', () => {
    // A sheet with its padded border edges, one question, and a minimum
    // height that leaves a page of nothing.
    const pieces = [edge(0, 58), edge(1642, 1700), ...lines(58, 1200, 58, 26)]
    expect(pageBands(pieces, 1700, 1504)).toEqual([{ top: 0, rows: 1504 }])
    // A box's padded top edge is not cut: the page ends above the box.
    const boxed = [line(0, 1300), edge(1480, 1520), line(1520, 1580), edge(1580, 1620)]
    expect(pageBands(boxed, 1700, 1504).map((b) => b.top)).toEqual([0, 1480])
  })

  it.each([
    // The white between the lines is 50 rows: 8 of them begin the next page.
    ['a line that crosses the limit moves to the next page with white above it', [line(0, 1400), line(1450, 1560)], [[0, 1442], [1442, 118]]],
    ['a page full in the white ends short of the next line', [line(0, 1400), line(1510, 1600)], [[0, 1502], [1502, 98]]],
    ['a page full well above the next line ends where it is full', [line(0, 1400), line(1600, 1700)], [[0, 1504], [1504, 196]]],
    // Four rows of white: two on each page.
    ['narrow white is shared between the pages', [line(0, 1496), line(1500, 1600)], [[0, 1498], [1498, 102]]],
    ['a piece taller than a page is still cut where the page is full', [line(0, 1400), line(1450, 3100)], [[0, 1504], [1504, 1504], [3008, 92]]],
  ] as const)('%s', (_, pieces, expected) => {
    const height = pieces[pieces.length - 1]!.bottom
    expect(pageBands([...pieces], height, 1504, { clearance: 8 }).map((b) => [b.top, b.rows])).toEqual(expected)
  })

  it('breaks in the white between lines, leaving some of it above the next line', () => {
    // Lines 58 rows high with 26-row gaps, as a paragraph has them: pages
    // fill up at every place of a line and of a gap.
    const pieces = lines(40, 40000, 58, 26)
    const bands = pageBands(pieces, 40000, 1504, { clearance: 8 })
    let fullInWhite = 0
    bands.slice(1).forEach((band, index) => {
      const before = bands[index]!
      const above = pieces.filter((piece) => piece.bottom <= band.top).at(-1)!
      const below = pieces.find((piece) => piece.top >= band.top)!
      expect(straddles(pieces, band.top)).toBe(false)
      expect(below.top - band.top).toBeGreaterThanOrEqual(8)
      // The white above the break is kept too, unless the page is full right under a line.
      if (before.rows === 1504) fullInWhite++
      else expect(band.top - above.bottom).toBeGreaterThanOrEqual(8)
    })
    expect(fullInWhite).toBeGreaterThan(0)
    expect(fullInWhite).toBeLessThan(bands.length - 1)
  })

  describe('closes the sheet on its last page', () => {
    // A sheet as high as the window: its padded border edges, lines, and
    // below the last line (at 1124) the ground its minimum height adds.
    const sheet = (height: number, lastLine: number) => [
      edge(0, 58),
      edge(height - 58, height),
      ...lines(58, lastLine, 58, 26),
    ]

    it('draws the bottom rim right under the last line, the ground left out', () => {
      const bands = pageBands(sheet(1700, 1124), 1700, 1504, { ground: { top: 1130, bottom: 1642 } })
      expect(bands).toEqual([
        { top: 0, rows: 1130 },
        { top: 1642, rows: 58, samePage: true },
      ])
    })

    it('keeps the ground when the whole sheet fits on its last page', () => {
      expect(pageBands(sheet(1400, 1124), 1400, 1504, { ground: { top: 1130, bottom: 1342 } })).toEqual([
        { top: 0, rows: 1400 },
      ])
    })

    it('leaves out the ground from the last content on, even where ink reaches into it', () => {
      // The last line (2410 to 2468) reaches below where the content is said to end.
      const pieces = sheet(3400, 2500)
      const bands = pageBands(pieces, 3400, 1504, { clearance: 8, ground: { top: 2450, bottom: 3342 } })
      expect(bands).toEqual([
        { top: 0, rows: 1478 },
        { top: 1478, rows: 990 },
        { top: 3342, rows: 58, samePage: true },
      ])
    })

    it('moves the last line to the rim when the rim alone would fall to a page of its own', () => {
      // No ground: the last line (1402 to 1460) fills the page, the rim below it does not fit.
      const pieces = [edge(0, 58), ...lines(58, 1460, 58, 26), edge(1460, 1518)]
      expect(pageBands(pieces, 1518, 1504)).toEqual([{ top: 0, rows: 1460 }])
      expect(pageBands(pieces, 1518, 1504, { ground: { top: 1460, bottom: 1460 } })).toEqual([
        { top: 0, rows: 1402 },
        { top: 1402, rows: 116 },
      ])
    })
  })

  it('makes one page of a sheet with nothing on it', () => {
    expect(pageBands([edge(0, 10)], 3200, 1504)).toEqual([{ top: 0, rows: 1504 }])
  })
})
