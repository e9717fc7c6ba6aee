// Cards of a long list typeset their math only once they come near the
// visible part of the list: a quick drag to the end of ten thousand questions
// does not lay out the formulas of every card it passes.

import { inject, onBeforeUnmount, onMounted, provide, ref, type InjectionKey, type Ref } from 'vue'

/** How close to the visible part an element counts as near. */
const NEAR = '240px 0px 240px 0px'

type Watcher = (element: Element, onNear: () => void) => () => void

const NEAR_VIEW: InjectionKey<Watcher> = Symbol('nearView')

/**
 * Offers the elements of this component's subtree a watch of their distance
 * to the visible part of `root`, the scrolling element.
 */
export function provideNearView(root: Ref<HTMLElement | null>): void {
  const waiting = new Map<Element, () => void>()
  let observer: IntersectionObserver | null = null
  const report = (entries: IntersectionObserverEntry[]) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue
      waiting.get(entry.target)?.()
      waiting.delete(entry.target)
      observer?.unobserve(entry.target)
    }
  }
  onMounted(() => {
    if (typeof IntersectionObserver === 'undefined') return
    observer = new IntersectionObserver(report, { root: root.value, rootMargin: NEAR })
    for (const element of waiting.keys()) observer.observe(element)
  })
  onBeforeUnmount(() => observer?.disconnect())
  provide(NEAR_VIEW, (element, onNear) => {
    if (typeof IntersectionObserver === 'undefined') {
      onNear()
      return () => undefined
    }
    waiting.set(element, onNear)
    observer?.observe(element)
    return () => {
      waiting.delete(element)
      observer?.unobserve(element)
    }
  })
}

/**
 * True once `element` has come near the visible part of the list that
 * provides the watch; at once where no list provides one.
 */
export function useNearView(element: Ref<HTMLElement | null>): Ref<boolean> {
  const watch = inject(NEAR_VIEW, null)
  const near = ref(watch === null)
  if (watch === null) return near
  let stop = () => undefined as void
  onMounted(() => {
    if (element.value === null) {
      near.value = true
      return
    }
    stop = watch(element.value, () => {
      near.value = true
    })
  })
  onBeforeUnmount(() => stop())
  return near
}
