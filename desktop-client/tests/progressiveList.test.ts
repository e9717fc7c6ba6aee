import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref, type Ref } from 'vue'
import { FIRST_BATCH, NEXT_BATCH, useProgressiveList } from '@/composables/progressiveList'

/** An IntersectionObserver whose reports the test makes. */
class FakeObserver {
  static last: FakeObserver | undefined
  observed: Element[] = []
  options: IntersectionObserverInit | undefined
  constructor(readonly report: IntersectionObserverCallback, options?: IntersectionObserverInit) {
    this.options = options
    FakeObserver.last = this
  }
  observe(target: Element) { this.observed.push(target) }
  unobserve(target: Element) { this.observed = this.observed.filter((t) => t !== target) }
  disconnect() { this.observed = [] }
  fire(isIntersecting: boolean) {
    this.report([{ isIntersecting } as IntersectionObserverEntry], this as unknown as IntersectionObserver)
  }
}

afterEach(() => {
  vi.unstubAllGlobals()
})

function list(items: Ref<number[]>) {
  return mount(defineComponent({
    setup() {
      const root = ref<HTMLElement | null>(null)
      const end = ref<HTMLElement | null>(null)
      const { shown } = useProgressiveList(items, root, end)
      return () => h('div', { ref: root }, [...shown.value.map((n) => h('p', { key: n }, String(n))), h('i', { ref: end })])
    },
  }))
}

describe('useProgressiveList', () => {
  it('shows the first screen, then the next cards as the end comes near, in order, up to the whole list', async () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver)
    const items = ref(Array.from({ length: 40 }, (_v, i) => i + 1))
    const wrapper = list(items)
    await nextTick()
    const observer = FakeObserver.last!
    expect(observer.options?.root).toBe(wrapper.element)
    const shown = () => wrapper.findAll('p').map((p) => Number(p.text()))
    expect(shown()).toEqual(items.value.slice(0, FIRST_BATCH))
    observer.fire(false)
    await nextTick()
    expect(shown()).toHaveLength(FIRST_BATCH)
    observer.fire(true)
    await nextTick()
    expect(shown()).toEqual(items.value.slice(0, FIRST_BATCH + NEXT_BATCH))
    for (let i = 0; i < 10; i += 1) {
      observer.fire(true)
      await nextTick()
    }
    expect(shown()).toEqual(items.value)
    expect(observer.observed).toEqual([wrapper.get('i').element])

    items.value = [7, 8, 9, 10, 11, 12, 13, 14]
    await nextTick()
    expect(shown()).toEqual([7, 8, 9, 10, 11, 12].slice(0, FIRST_BATCH))
  })

  it('shows everything at once where the browser cannot observe', async () => {
    vi.stubGlobal('IntersectionObserver', undefined)
    const items = ref(Array.from({ length: 100 }, (_v, i) => i))
    const wrapper = list(items)
    await nextTick()
    expect(wrapper.findAll('p')).toHaveLength(100)
  })
})
