import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import type { Question } from '@/api/records'
import QuestionBankCard from '@/components/QuestionBankCard.vue'
import { provideNearView } from '@/composables/nearView'
import { kitPlugin } from '@/kit'

class FakeObserver {
  static last: FakeObserver | undefined
  observed: Element[] = []
  constructor(readonly report: IntersectionObserverCallback, readonly options?: IntersectionObserverInit) {
    FakeObserver.last = this
  }
  observe(target: Element) { this.observed.push(target) }
  unobserve(target: Element) { this.observed = this.observed.filter((t) => t !== target) }
  disconnect() { this.observed = [] }
  near(target: Element) {
    this.report([{ isIntersecting: true, target } as unknown as IntersectionObserverEntry], this as never)
  }
}

afterEach(() => vi.unstubAllGlobals())

const question: Question = {
  id: 1, categoryId: null, title: 't', stem: '求 $x^2$', imageText: '', year: '', questionNo: '', questionType: '',
  difficulty: 0, answer: '', analysis: '', createdBy: '', createdAt: '', updatedAt: '', tags: [], knowledgePoints: [],
  knowledgePointIds: [], options: [{ id: 1, optionKey: 'A', content: '$1$', imageText: '', sortOrder: 1 }],
}

function listOfOne() {
  return mount(defineComponent({
    setup() {
      const root = ref<HTMLElement | null>(null)
      provideNearView(root)
      return () => h('div', { ref: root }, [h(QuestionBankCard, { question, position: 1, optionImages: {} })])
    },
  }), { global: { plugins: [kitPlugin] } })
}

describe('cards of a long list', () => {
  it('show their texts untypeset until they come near the visible part, then typeset', async () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver)
    const wrapper = listOfOne()
    await nextTick()
    const observer = FakeObserver.last!
    expect(observer.options?.root).toBe(wrapper.element)
    expect(wrapper.find('.katex').exists()).toBe(false)
    expect(wrapper.get('.pending-text').text()).toBe('求 $x^2$')
    observer.near(wrapper.get('.bank-card').element)
    await nextTick()
    expect(wrapper.findAll('.katex')).toHaveLength(2)
    expect(wrapper.find('.pending-text').exists()).toBe(false)
    expect(observer.observed).toEqual([])
  })

  it('typeset at once outside such a list or without IntersectionObserver', async () => {
    const alone = mount(QuestionBankCard, { props: { question, position: 1, optionImages: {} }, global: { plugins: [kitPlugin] } })
    expect(alone.findAll('.katex')).toHaveLength(2)
    vi.stubGlobal('IntersectionObserver', undefined)
    const wrapper = listOfOne()
    await nextTick()
    expect(wrapper.findAll('.katex')).toHaveLength(2)
  })
})
