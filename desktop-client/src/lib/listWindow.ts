// Where the items of a long list lie when only those near the visible part
// are made: each item's top from the heights measured so far (estimated for
// the rest), the items to make for a scroll offset, and the offset that keeps
// the reader's place when heights turn out other than estimated.
//
// Offsets are in list pixels: 0 is the top of the first item.

/**
 * The tops of the items: `tops[i]` is where item i begins and `tops[n]` the
 * height of the whole list. A height that is not a positive number (not yet
 * measured) counts as `estimate`.
 */
export function itemTops(heights: ArrayLike<number>, estimate: number): Float64Array {
  const tops = new Float64Array(heights.length + 1)
  for (let i = 0; i < heights.length; i += 1) {
    const height = heights[i]!
    tops[i + 1] = tops[i]! + (height > 0 ? height : estimate)
  }
  return tops
}

/** The item at list offset `y`: the last whose top is at most `y`, clamped to the list; -1 for no items. */
export function itemAt(tops: Float64Array, y: number): number {
  const count = tops.length - 1
  if (count <= 0) return -1
  let low = 0
  let high = count - 1
  while (low < high) {
    const middle = (low + high + 1) >> 1
    if (tops[middle]! <= y) low = middle
    else high = middle - 1
  }
  return low
}

/**
 * Keeps the reader's place: item `index` stood `offset` pixels below the top
 * of the view (negative when it began above it), or the view ended with the
 * list.
 */
export type ListAnchor = { index: number; offset: number } | { atEnd: true }

/** The view's top that puts the anchor back where it stood, at least 0 past the list's start. */
export function anchoredViewTop(tops: Float64Array, anchor: ListAnchor, viewHeight: number): number {
  const total = tops[tops.length - 1]!
  if ('atEnd' in anchor) return Math.max(0, total - viewHeight)
  return tops[Math.min(anchor.index, tops.length - 1)]! - anchor.offset
}

/** The anchor of a view whose top is at `viewTop`: the item in it at the top and how far above the top it begins. */
export function anchorAt(tops: Float64Array, viewTop: number): ListAnchor | null {
  const index = itemAt(tops, viewTop)
  return index < 0 ? null : { index, offset: tops[index]! - viewTop }
}

/** The items to make, `start` up to but without `end`, and the room before and after them. */
export interface ListWindow {
  start: number
  end: number
  before: number
  after: number
}

/**
 * The items that reach into the view widened by `margin` on both sides
 * (the view begins at `viewTop` and is `viewHeight` high).
 */
export function windowAt(tops: Float64Array, viewTop: number, viewHeight: number, margin: number): ListWindow {
  const total = tops[tops.length - 1]!
  const first = itemAt(tops, viewTop - margin)
  if (first < 0) return { start: 0, end: 0, before: 0, after: 0 }
  const end = itemAt(tops, viewTop + viewHeight + margin) + 1
  return { start: first, end, before: tops[first]!, after: total - tops[end]! }
}

export function sameWindow(a: ListWindow, b: ListWindow): boolean {
  return a.start === b.start && a.end === b.end && a.before === b.before && a.after === b.after
}
