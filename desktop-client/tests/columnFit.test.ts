import { describe, expect, it } from 'vitest'
import { fitColumnWidths, leastTableWidth } from '@/lib/columnFit'

// Preferred 100 + 200 + 50 = 350, least 60 + 100 + 50 = 210: room 40 + 100 + 0.
const measures = [
  { width: 100, minWidth: 60 },
  { width: 200, minWidth: 100 },
  { width: 50, minWidth: 50 },
]

describe('fitting columns into a width', () => {
  it.each([
    ['room to spare', 1000, [100, 200, 50]],
    ['exactly the preferred widths', 350, [100, 200, 50]],
    ['not yet measured', Number.POSITIVE_INFINITY, [100, 200, 50]],
    ['half the room given up by every column alike', 280, [80, 150, 50]],
    ['a share that is no whole number rounds down', 349, [99, 199, 50]],
    ['exactly the least widths', 210, [60, 100, 50]],
    ['narrower than the least widths', 120, [60, 100, 50]],
  ])('%s (%d px)', (_name, available, widths) => {
    expect(fitColumnWidths(measures, available)).toEqual(widths)
  })

  it('never adds up to more than the width given while the least widths fit', () => {
    for (let available = 210; available <= 400; available += 7) {
      const widths = fitColumnWidths(measures, available)
      expect(widths.reduce((sum, width) => sum + width, 0)).toBeLessThanOrEqual(available)
      widths.forEach((width, index) => expect(width).toBeGreaterThanOrEqual(measures[index]!.minWidth))
    }
  })

  it('answers the least width of the table', () => {
    expect(leastTableWidth(measures)).toBe(210)
    expect(leastTableWidth([])).toBe(0)
  })
})
