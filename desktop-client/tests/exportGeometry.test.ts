import { describe, expect, it } from 'vitest'
import {
  imageWatermarkPlacement,
  maxSliceRows,
  onePagePlacement,
  pageGeometry,
  slicePlacement,
} from '@/lib/exportGeometry'
import { pageBands } from '@/lib/pageBreaks'

// A4 as the PDF writer reports it, landscape and portrait.
const LANDSCAPE = [297.0000833, 210.0015556] as const
const PORTRAIT = [210.0015556, 297.0000833] as const

describe('export page geometry', () => {
  it.each([
    // kind, page, wide, header: top, content width, left edge, available height
    ['question', LANDSCAPE, false, false, 10, 190, 53.5, 188.0016],
    ['question', LANDSCAPE, false, true, 18, 190, 53.5, 180.0016],
    ['question', LANDSCAPE, true, false, 10, 273.0001, 12, 188.0016],
    ['paper', PORTRAIT, false, false, 10, 190, 10.0008, 277.0001],
    ['paper', PORTRAIT, true, true, 18, 190.0016, 10, 269.0001],
  ] as const)('%s page, wide %s, header %s', (kind, [w, h], wide, hasHeader, top, c, left, a) => {
    const g = pageGeometry(kind, w, h, { wide, hasHeader })
    expect(g.topMargin).toBe(top)
    expect(g.contentWidth).toBeCloseTo(c, 3)
    expect(g.contentLeft).toBeCloseTo(left, 3)
    expect(g.availableHeight).toBeCloseTo(a, 3)
  })

  it('cuts a 1520 x 3200 px question picture that nothing stops into slices of 1504, 1504 and 192 px', () => {
    const g = pageGeometry('question', ...LANDSCAPE, { wide: false, hasHeader: false })
    expect(maxSliceRows(g, 1520)).toBe(1504)
    // One picture that no gap divides: it is cut where each page is full.
    const bands = pageBands([{ top: 0, bottom: 3200, content: true }], 3200, maxSliceRows(g, 1520))
    expect(bands.map((b) => [b.top, b.rows])).toEqual([[0, 1504], [1504, 1504], [3008, 192]])
    const placements = bands.map((b) => slicePlacement(g, 1520, b.rows))
    for (const placement of placements) {
      expect(placement.x).toBeCloseTo(53.5, 3)
      expect(placement.y).toBe(10)
      expect(placement.width).toBe(190)
    }
    expect(placements[0]!.height).toBeCloseTo(188, 6)
    expect(placements[2]!.height).toBeCloseTo(24, 9)
  })

  it('draws a second slice of a page right under the first', () => {
    const g = pageGeometry('question', ...LANDSCAPE, { wide: false, hasHeader: true })
    const first = slicePlacement(g, 1520, 1130)
    const second = slicePlacement(g, 1520, 58, 1130)
    expect(second.x).toBe(first.x)
    expect(second.width).toBe(first.width)
    expect(second.y).toBeCloseTo(first.y + first.height, 9)
    expect(second.height).toBeCloseTo(7.25, 9)
  })

  it('puts the same canvas on one page 89.30076 mm wide and 188.0016 mm high, centred', () => {
    const g = pageGeometry('question', ...LANDSCAPE, { wide: false, hasHeader: false })
    const one = onePagePlacement(g, 1520, 3200)
    expect(one.width).toBeCloseTo(89.30076, 4)
    expect(one.height).toBeCloseTo(188.0016, 4)
    expect(one.x + one.width / 2).toBeCloseTo(LANDSCAPE[0] / 2, 9)
    expect(one.y).toBe(10)
  })

  it('draws a short sheet on one page at the full content width', () => {
    const g = pageGeometry('paper', ...PORTRAIT, { wide: false, hasHeader: true })
    const one = onePagePlacement(g, 1600, 400)
    expect(one.width).toBe(190)
    expect(one.height).toBeCloseTo(47.5, 9)
    expect(one.y).toBe(18)
  })

  it('gives a picture exactly one slice high one page, and a taller one a second', () => {
    const g = pageGeometry('question', ...LANDSCAPE, { wide: false, hasHeader: false })
    const rows = maxSliceRows(g, 1520)
    const all = (height: number) => pageBands([{ top: 0, bottom: height, content: true }], height, rows)
    expect(all(1504)).toHaveLength(1)
    expect(all(1505).map((b) => b.rows)).toEqual([1504, 1])
  })
})

describe('image watermark placement', () => {
  const g = pageGeometry('paper', ...PORTRAIT, { wide: false, hasHeader: true })

  it('is 60 % of the page wide and half as high, centred when not turned', () => {
    const box = imageWatermarkPlacement(g, 60, 0)
    expect(box.width).toBeCloseTo(126.0009, 4)
    expect(box.height).toBeCloseTo(63.0005, 4)
    expect(box.x).toBeCloseTo((PORTRAIT[0] - box.width) / 2, 9)
    expect(box.y).toBeCloseTo((PORTRAIT[1] - box.height) / 2, 9)
  })

  it.each([30, -45, 90])('keeps the centre on the page centre when turned %d degrees', (angle) => {
    const box = imageWatermarkPlacement(g, 50, angle)
    // Turn the centre about the bottom-left corner as the PDF writer does.
    const r = (angle * Math.PI) / 180
    const [dx, dy] = [box.width / 2, -box.height / 2]
    const centre = {
      x: box.x + dx * Math.cos(r) + dy * Math.sin(r),
      y: box.y + box.height - dx * Math.sin(r) + dy * Math.cos(r),
    }
    expect(centre.x).toBeCloseTo(PORTRAIT[0] / 2, 9)
    expect(centre.y).toBeCloseTo(PORTRAIT[1] / 2, 9)
  })
})
