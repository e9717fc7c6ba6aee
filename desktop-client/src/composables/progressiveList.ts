// Long lists render their first screen at once and the rest as the reader
// scrolls towards them, in order: the list shows every item in the end, but
// a bank of ten thousand questions does not typeset them all up front.

import { computed, nextTick, onBeforeUnmount, ref, watch, type Ref } from 'vue'

export const FIRST_BATCH = 6
export const NEXT_BATCH = 12
/** The next cards are made ready one screen ahead of the visible part. */
const LOOKAHEAD = '0px 0px 100% 0px'

/**
 * The leading part of `items` to render. `root` is the scrolling element and
 * `sentinel` an element placed right after the rendered items; whenever it
 * comes within reach of the visible part, more items follow. A new list
 * starts again with the first batch. Without IntersectionObserver every item
 * renders at once.
 */
export function useProgressiveList<T>(
  items: Ref<readonly T[]>,
  root: Ref<HTMLElement | null>,
  sentinel: Ref<HTMLElement | null>,
) {
  const canObserve = typeof IntersectionObserver !== 'undefined'
  const shownCount = ref(canObserve ? FIRST_BATCH : Number.POSITIVE_INFINITY)
  const shown = computed(() => items.value.slice(0, shownCount.value))
  let observer: IntersectionObserver | null = null

  function observeAgain(): void {
    const target = sentinel.value
    if (observer === null || target === null) return
    // A fresh observation reports the sentinel's state even when it has not
    // changed, so a batch too short to fill the look-ahead asks for more.
    observer.unobserve(target)
    observer.observe(target)
  }

  function onIntersect(entries: IntersectionObserverEntry[]): void {
    if (!entries.some((entry) => entry.isIntersecting)) return
    if (shownCount.value >= items.value.length) return
    shownCount.value += NEXT_BATCH
    void nextTick(observeAgain)
  }

  function start(): void {
    observer?.disconnect()
    observer = null
    if (!canObserve || root.value === null || sentinel.value === null) return
    observer = new IntersectionObserver(onIntersect, { root: root.value, rootMargin: LOOKAHEAD })
    observer.observe(sentinel.value)
  }

  watch(items, () => {
    if (canObserve) shownCount.value = FIRST_BATCH
    void nextTick(observeAgain)
  })
  watch([root, sentinel], start, { flush: 'post' })
  onBeforeUnmount(() => observer?.disconnect())

  return { shown }
}
