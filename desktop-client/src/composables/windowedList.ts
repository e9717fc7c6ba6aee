// A long list that makes only the items near the visible part of its
// scrolling element; the room of the others is left as space above and below
// them, from the heights measured so far (estimated for items not yet shown).
// The page stays the same size whether the list holds ten items or ten
// thousand, and the reader's place holds when a measured height differs from
// its estimate.

import { computed, onBeforeUnmount, shallowRef, watch, type Ref } from 'vue'
import {
  anchorAt,
  anchoredViewTop,
  itemAt,
  itemTops,
  sameWindow,
  windowAt,
  type ListAnchor,
  type ListWindow,
} from '@/lib/listWindow'

/** Items this far above and below the visible part are made too, in pixels. */
const WINDOW_MARGIN = 600
/** The height of an item before any has been measured. */
const FIRST_ESTIMATE = 240
/** Rounds of measuring and remaking in one go, at most; a scroll or resize starts again. */
const MAX_ROUNDS = 12

export interface WindowedRow<T> {
  item: T
  /** The item's place in the whole list, from 0. */
  index: number
}

/**
 * The part of `items` to render inside `body`, an element of the scrolling
 * element `scroller` (the list's items follow one another in `body`, with
 * nothing else between them). The caller renders, in `body`: an element of
 * height `space.before`, one element for each of `rows` carrying the
 * attribute `data-row` = the row's `index` (measured as the item's height,
 * margins included), then an element of height `space.after`. `keyOf` names an
 * item across lists, so a reloaded list keeps the reader's place and the
 * measured heights. `startAtTop()` makes the next list begin at the top.
 */
export function useWindowedList<T>(
  items: Ref<readonly T[]>,
  keyOf: (item: T) => PropertyKey,
  scroller: Ref<HTMLElement | null>,
  body: Ref<HTMLElement | null>,
) {
  const space = shallowRef<ListWindow>({ start: 0, end: 0, before: 0, after: 0 })
  const rows = computed<WindowedRow<T>[]>(() => {
    const { start, end } = space.value
    return items.value.slice(start, end).map((item, offset) => ({ item, index: start + offset }))
  })

  let measured = new Map<PropertyKey, number>()
  let heights = new Float64Array(0)
  let measuredSum = 0
  let tops = itemTops(heights, FIRST_ESTIMATE)
  let bodyWidth = -1
  /** The place to keep while the rows just asked for are being made. */
  let pending: ListAnchor | null = null
  let fromTop = false
  let rounds = 0

  const estimate = () => (measured.size > 0 ? measuredSum / measured.size : FIRST_ESTIMATE)

  function forgetHeights(): void {
    measured = new Map()
    measuredSum = 0
    heights.fill(0)
  }

  /** Reads the heights of the rows in the page; answers whether any changed. */
  function measureRows(list: HTMLElement): boolean {
    let changed = false
    for (const element of list.children) {
      const index = Number((element as HTMLElement).dataset.row)
      if (!Number.isInteger(index) || index >= heights.length) continue
      const height = element.getBoundingClientRect().height
      // Nothing laid out (a hidden list) tells nothing.
      if (!(height > 0) || Math.abs(height - heights[index]!) < 0.25) continue
      const key = keyOf(items.value[index]!)
      measuredSum += height - (measured.get(key) ?? 0)
      measured.set(key, height)
      heights[index] = height
      changed = true
    }
    return changed
  }

  /** Where the view begins, in list pixels, its height, and whether it ends with the content. */
  function readView(area: HTMLElement, list: HTMLElement) {
    const viewTop = area.getBoundingClientRect().top + area.clientTop - list.getBoundingClientRect().top
    const atEnd = area.scrollTop > 0 && area.scrollTop + area.clientHeight >= area.scrollHeight - 1
    return { viewTop, viewHeight: area.clientHeight, atEnd }
  }

  /**
   * Measures the rows made, lays the window out again around the place being
   * kept, and either asks for other rows (measured in turn once made) or,
   * when the rows stand, scrolls so the place is where the reader saw it.
   */
  function update(): void {
    const area = scroller.value
    const list = body.value
    if (area === null || list === null) return
    const view = readView(area, list)
    const anchor = pending ?? (view.atEnd ? { atEnd: true as const } : anchorAt(tops, view.viewTop))
    if (list.clientWidth !== bodyWidth) {
      // Another width wraps every text anew: old heights no longer hold.
      if (bodyWidth >= 0) forgetHeights()
      bodyWidth = list.clientWidth
    }
    if (measureRows(list)) tops = itemTops(heights, estimate())
    const viewTop = anchor === null ? view.viewTop : anchoredViewTop(tops, anchor, view.viewHeight)
    const next = windowAt(tops, viewTop, view.viewHeight, WINDOW_MARGIN)
    if (!sameWindow(next, space.value) && rounds < MAX_ROUNDS) {
      rounds += 1
      pending = anchor ?? anchorAt(tops, viewTop)
      space.value = next
      return
    }
    pending = null
    rounds = 0
    if (anchor !== null && 'atEnd' in anchor) area.scrollTop = area.scrollHeight
    else if (Math.abs(viewTop - view.viewTop) >= 0.5) area.scrollTop += viewTop - view.viewTop
  }

  /** The first item in view that `next` still holds, at its place in `next`, where it stands now. */
  function placeKept(next: readonly T[], previous: readonly T[]): ListAnchor | null {
    const area = scroller.value
    const list = body.value
    if (area === null || list === null || previous.length === 0) return null
    const places = new Map<PropertyKey, number>()
    next.forEach((item, index) => places.set(keyOf(item), index))
    const { viewTop, viewHeight } = readView(area, list)
    for (let index = itemAt(tops, viewTop); index < previous.length && tops[index]! < viewTop + viewHeight; index += 1) {
      const place = places.get(keyOf(previous[index]!))
      if (place !== undefined) return { index: place, offset: tops[index]! - viewTop }
    }
    return null
  }

  /** A new list: the heights known by key, and the place to keep (none when it starts at the top). */
  function takeList(next: readonly T[], previous: readonly T[]): void {
    if (fromTop && scroller.value !== null) scroller.value.scrollTop = 0
    pending = fromTop ? null : placeKept(next, previous)
    fromTop = false
    const kept = new Map<PropertyKey, number>()
    heights = new Float64Array(next.length)
    measuredSum = 0
    next.forEach((item, index) => {
      const height = measured.get(keyOf(item))
      if (height === undefined) return
      kept.set(keyOf(item), height)
      heights[index] = height
      measuredSum += height
    })
    measured = kept
    tops = itemTops(heights, estimate())
    rounds = 0
  }

  let frame = 0
  const later = () => {
    if (frame !== 0) return
    frame = requestAnimationFrame(() => {
      frame = 0
      rounds = 0
      update()
    })
  }
  const onScroll = () => {
    rounds = 0
    update()
  }
  const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(later)

  // A new list is taken before it is rendered; its rows are measured once
  // made, before the page is painted.
  watch(items, takeList)
  watch(rows, update, { flush: 'post' })
  watch([scroller, body], ([area, list], [oldArea, oldList]) => {
    oldArea?.removeEventListener('scroll', onScroll)
    if (oldArea) resized?.unobserve(oldArea)
    if (oldList) resized?.unobserve(oldList)
    if (area === null || list === null) return
    area.addEventListener('scroll', onScroll, { passive: true })
    resized?.observe(area)
    resized?.observe(list)
    takeList(items.value, [])
    update()
  }, { flush: 'post', immediate: true })
  onBeforeUnmount(() => {
    scroller.value?.removeEventListener('scroll', onScroll)
    resized?.disconnect()
    if (frame !== 0) cancelAnimationFrame(frame)
  })

  return {
    rows,
    space,
    startAtTop: () => {
      fromTop = true
    },
  }
}
