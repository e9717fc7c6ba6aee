import { describe, expect, it } from 'vitest'
import { anchorAt, anchoredViewTop, itemAt, itemTops, windowAt } from '@/lib/listWindow'

/** `count` items of `height` pixels each, none measured unless given. */
const evenTops = (count: number, height: number) => itemTops(new Float64Array(count), height)

describe('itemTops', () => {
  it('adds measured heights and the estimate for the others', () => {
    expect([...itemTops([100, 0, 50, Number.NaN], 80)]).toEqual([0, 100, 180, 230, 310])
    expect([...itemTops([], 80)]).toEqual([0])
  })
})

describe('itemAt', () => {
  const tops = itemTops([100, 50, 200], 0)
  it.each([
    [-40, 0, 'above the list: the first'],
    [0, 0, 'the first top'],
    [99.5, 0, 'inside the first'],
    [100, 1, 'a top belongs to the item that begins there'],
    [349, 2, 'inside the last'],
    [5000, 2, 'below the list: the last'],
  ])('at %d answers %d (%s)', (y, index) => {
    expect(itemAt(tops, y)).toBe(index)
  })
  it('answers -1 for no items', () => {
    expect(itemAt(itemTops([], 80), 0)).toBe(-1)
  })
})

describe('windowAt', () => {
  it('makes the items reaching into the view and its margins, with the room of the others', () => {
    const tops = evenTops(100, 100)
    expect(windowAt(tops, 1000, 500, 200)).toEqual({ start: 8, end: 18, before: 800, after: 8200 })
    // The search bar above the list: the view begins before the list does.
    expect(windowAt(tops, -86, 500, 200)).toEqual({ start: 0, end: 7, before: 0, after: 9300 })
    expect(windowAt(tops, 9500, 500, 200)).toEqual({ start: 93, end: 100, before: 9300, after: 0 })
    expect(windowAt(itemTops([], 100), 0, 500, 200)).toEqual({ start: 0, end: 0, before: 0, after: 0 })
  })

  it('stays as small for ten thousand items as for a hundred, and its room adds up to the list', () => {
    for (const count of [100, 10000]) {
      const tops = evenTops(count, 240)
      const window = windowAt(tops, tops[count / 2]! + 17, 800, 600)
      expect(window.end - window.start).toBeLessThanOrEqual(10)
      expect(window.before + (tops[window.end]! - tops[window.start]!) + window.after).toBe(count * 240)
    }
  })

  it('with no layout (a hidden list) still makes the first items', () => {
    expect(windowAt(evenTops(500, 240), 0, 0, 600)).toMatchObject({ start: 0, end: 3 })
  })
})

describe('keeping the reader\'s place', () => {
  it('puts the view back on the item it showed, whatever its top came to', () => {
    const before = evenTops(50, 100)
    const viewTop = 1030
    const anchor = anchorAt(before, viewTop)!
    expect(anchor).toEqual({ index: 10, offset: -30 })
    // Items 6 and 7 above the view are measured taller and shorter than
    // estimated, and the others are estimated anew at 110.
    const heights = new Float64Array(50)
    heights[6] = 160
    heights[7] = 40
    heights[10] = 90
    const after = itemTops(heights, 110)
    const newTop = anchoredViewTop(after, anchor, 600)
    expect(newTop).toBe(6 * 110 + 160 + 40 + 2 * 110 + 30)
    // The item stands where the reader saw it: 30 px above the view's top.
    expect(after[10]! - newTop).toBe(before[10]! - viewTop)
  })

  it('round-trips: the anchor of a view gives that view back', () => {
    const tops = itemTops([120, 0, 333.5, 90, 0, 0, 47], 200)
    for (const viewTop of [-86, 0, 119.5, 120, 700, 1190]) {
      expect(anchoredViewTop(tops, anchorAt(tops, viewTop)!, 500)).toBeCloseTo(viewTop, 9)
    }
    expect(anchorAt(itemTops([], 100), 0)).toBeNull()
  })

  it('keeps a view that ended with the list at its end, and at the start of a list shorter than the view', () => {
    expect(anchoredViewTop(itemTops([300, 250, 410], 0), { atEnd: true }, 500)).toBe(460)
    expect(anchoredViewTop(itemTops([300], 0), { atEnd: true }, 500)).toBe(0)
  })
})
