import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { message } from 'ant-design-vue'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { h, type Component } from 'vue'
import type { Question } from '@/api/records'
import { TEACHER_STORAGE_KEY } from '@/auth/loginState'
import { ConfigProvider } from 'ant-design-vue'
import { kitConfig, kitPlugin } from '@/kit'
import { PAPER_CART_CHANGE_EVENT, PAPER_CART_KEY, getPaperCartIds, replacePaperCart } from '@/lib/paperCart'
import PaperAssembleView from '@/views/PaperAssembleView.vue'
import PaperMaintenanceView from '@/views/PaperMaintenanceView.vue'
import QuestionQueryView from '@/views/QuestionQueryView.vue'
import { makeOptions, makeQuestion } from './questionFixture'
import './kitSupport'
import { installShell, removeShell, type SentMessage } from './shellStub'


let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  removeShell()
  localStorage.clear()
  document.body.innerHTML = ''
})

type Reply = { ok: unknown } | { err: string } | Promise<{ ok: unknown } | { err: string }>

/** A shell answering each command through `answers`; unknown commands answer null. */
function shellAnswering(answers: Record<string, (args: Record<string, unknown>) => Reply>) {
  return installShell((sent: SentMessage) => answers[sent.cmd]?.(sent.args) ?? { ok: null })
}

async function settle(): Promise<void> {
  for (let round = 0; round < 5; round += 1) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
}

/** Mounts `view` as the page does (inside the kit's provider), with a router at `path`. */
async function show(view: Component, path: string): Promise<Router> {
  // Routes only record where the view navigates; the view itself stays mounted.
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: () => h('div') }] })
  await router.push(path)
  const Root = () => h(ConfigProvider, kitConfig, () => h(view))
  wrapper = mount(Root, { global: { plugins: [kitPlugin, router] }, attachTo: document.body })
  await settle()
  return router
}

function deferred<T>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((done) => {
    resolve = done
  })
  return { promise, resolve }
}

const sentOf = (sent: SentMessage[], cmd: string) => sent.filter((message) => message.cmd === cmd)

describe('QuestionQueryView', () => {
  it('queries on mount with the whole subtree and without a category member', async () => {
    const shell = shellAnswering({
      category_list: () => ({ ok: [] }),
      question_query: () => ({ ok: [makeQuestion(3)] }),
    })
    await show(QuestionQueryView, '/app/questions/query')
    expect(sentOf(shell.sent, 'question_query')).toEqual([
      {
        cmd: 'question_query',
        args: { filters: { includeChildren: true, title: '', year: '', tag: '', knowledgePoint: '' } },
      },
    ])
    expect(wrapper!.get('[data-testid="result-summary"]').text()).toBe('共 1 道题，已加入试题栏 0 道')
  })

  it('runs no query on mount when the categories cannot be read', async () => {
    const shell = shellAnswering({ category_list: () => ({ err: '请先选择基础数据仓库目录' }) })
    const error = vi.spyOn(message, 'error')
    await show(QuestionQueryView, '/app/questions/query')
    expect(sentOf(shell.sent, 'question_query')).toHaveLength(0)
    expect(error).not.toHaveBeenCalled()
    expect(wrapper!.text()).toContain('暂无匹配题目')
  })

  it('shows the answer of the latest query even when an earlier one answers later', async () => {
    const answers: Array<ReturnType<typeof deferred<{ ok: Question[] }>>> = []
    shellAnswering({
      category_list: () => ({ ok: [] }),
      question_query: () => {
        const answer = deferred<{ ok: Question[] }>()
        answers.push(answer)
        return answer.promise
      },
    })
    await show(QuestionQueryView, '/app/questions/query')
    await wrapper!.get('input[placeholder="请输入标题"]').setValue('新')
    await wrapper!.get('input[placeholder="请输入标题"]').trigger('keydown', { key: 'Enter', keyCode: 13 })
    await settle()
    expect(answers).toHaveLength(2)
    answers[1]!.resolve({ ok: [makeQuestion(8, { title: '新题' })] })
    await settle()
    answers[0]!.resolve({ ok: [makeQuestion(1, { title: '旧题' }), makeQuestion(2)] })
    await settle()
    expect(wrapper!.findAll('.result-card').map((card) => card.get('.card-title-text').text())).toEqual(['新题'])
    expect(wrapper!.find('.ant-spin-spinning').exists()).toBe(false)
  })

  it('follows the stored cart and stops listening when it is left', async () => {
    shellAnswering({
      category_list: () => ({ ok: [] }),
      question_query: () => ({ ok: [makeQuestion(4), makeQuestion(3)] }),
    })
    await show(QuestionQueryView, '/app/questions/query')
    replacePaperCart([3, 99])
    await settle()
    expect(wrapper!.get('[data-testid="result-summary"]').text()).toBe('共 2 道题，已加入试题栏 2 道')
    expect(wrapper!.get('.result-card.selected').attributes('data-question-id')).toBe('3')
    expect(wrapper!.get('[data-testid="cart-badge"]').text()).toBe('2')
    const removed = vi.spyOn(window, 'removeEventListener')
    wrapper!.unmount()
    wrapper = undefined
    expect(removed).toHaveBeenCalledWith(PAPER_CART_CHANGE_EVENT, expect.any(Function))
  })

  it('opens the drawer empty for the next question and shows a failed load in it', async () => {
    shellAnswering({
      category_list: () => ({ ok: [] }),
      question_query: () => ({ ok: [makeQuestion(5, { title: '第五题' }), makeQuestion(6)] }),
      question_get: ({ id }) =>
        id === 5
          ? { ok: makeQuestion(5, { title: '第五题', imageText: 'assets/images/x.png' }) }
          : { err: 'Query returned no rows' },
      read_asset_data_url: () => ({ ok: { dataUrl: 'data:image/png;base64,AA==', mimeType: 'image/png' } }),
    })
    const error = vi.spyOn(message, 'error')
    await show(QuestionQueryView, '/app/questions/query')
    const cards = wrapper!.findAll('.result-card')
    await cards[0]!.get('button').trigger('click')
    await settle()
    const drawer = () => document.querySelector('.ant-drawer-content') as HTMLElement
    expect(drawer().textContent).toContain('第五题')
    expect(drawer().querySelector('img[alt="题目配图预览"]')).not.toBeNull()

    await cards[1]!.get('button').trigger('click')
    await settle()
    expect(error).toHaveBeenCalledWith('Query returned no rows')
    expect(drawer().textContent).toContain('Query returned no rows')
    expect(drawer().textContent).not.toContain('第五题')
    expect(drawer().textContent).not.toContain('图片不存在或无法预览')
  })
})

describe('PaperAssembleView', () => {
  const stored = [5, 9, 7].map((id) => makeQuestion(id, { questionType: '单选题', options: makeOptions(['甲', '乙']) }))

  it('sends nothing for an empty cart and offers nothing to clear or generate', async () => {
    const shell = shellAnswering({})
    await show(PaperAssembleView, '/app/questions/paper-assemble')
    expect(shell.sent).toEqual([])
    expect(wrapper!.text()).toContain('暂无已选题目')
    const buttons = wrapper!.findAll('button')
    for (const label of ['清空', '生成试卷']) {
      expect(buttons.find((button) => button.text() === label)!.attributes('disabled')).toBeDefined()
    }
  })

  it('drops questions that are gone from the cart with a warning, in cart order', async () => {
    replacePaperCart([5, 9, 7])
    const shell = shellAnswering({
      question_batch_get: ({ ids }) => ({ ok: stored.filter((q) => (ids as number[]).includes(q.id) && q.id !== 9) }),
    })
    const warning = vi.spyOn(message, 'warning')
    await show(PaperAssembleView, '/app/questions/paper-assemble')
    expect(sentOf(shell.sent, 'question_batch_get')).toEqual([{ cmd: 'question_batch_get', args: { ids: [5, 9, 7] } }])
    expect(wrapper!.findAll('.sheet-question').map((item) => item.attributes('data-question-id'))).toEqual(['5', '7'])
    expect(getPaperCartIds()).toEqual([5, 7])
    expect(warning).toHaveBeenCalledWith('部分题目已不存在，已从试题栏移除')
  })

  it('writes moves and removals to the cart at once', async () => {
    replacePaperCart([5, 9, 7])
    shellAnswering({ question_batch_get: () => ({ ok: stored }) })
    await show(PaperAssembleView, '/app/questions/paper-assemble')
    const order = () => wrapper!.findAll('.sheet-question').map((item) => Number(item.attributes('data-question-id')))
    const button = (index: number, label: string) =>
      wrapper!.findAll('.sheet-question')[index]!.findAll('button').find((b) => b.text() === label)!
    expect(button(0, '上移').attributes('disabled')).toBeDefined()
    expect(button(2, '下移').attributes('disabled')).toBeDefined()
    await button(2, '上移').trigger('click')
    expect(order()).toEqual([5, 7, 9])
    const cart = JSON.parse(localStorage.getItem(PAPER_CART_KEY)!) as { items: { addedAt: string }[] }
    expect(getPaperCartIds()).toEqual([5, 7, 9])
    expect(new Set(cart.items.map((item) => item.addedAt)).size).toBe(1)
    await button(0, '删除').trigger('click')
    expect(order()).toEqual([7, 9])
    expect(getPaperCartIds()).toEqual([7, 9])
  })

  it('saves the sheet as a paper, empties the cart and opens the papers', async () => {
    localStorage.setItem(TEACHER_STORAGE_KEY, JSON.stringify({ account: 'wang', name: '' }))
    replacePaperCart([5, 9, 7])
    const shell = shellAnswering({
      question_batch_get: () => ({ ok: stored }),
      paper_save: () => ({ ok: { paper: {}, questions: [] } }),
    })
    const warning = vi.spyOn(message, 'warning')
    const router = await show(PaperAssembleView, '/app/questions/paper-assemble')
    const sheetTitle = wrapper!.get('input[placeholder="请输入试卷标题"]')
    expect((sheetTitle.element as HTMLInputElement).value).toMatch(/^试卷-\d{12}$/)
    await sheetTitle.setValue('  ')
    await wrapper!.findAll('button').find((b) => b.text() === '生成试卷')!.trigger('click')
    await settle()
    const nameField = document.querySelector<HTMLInputElement>('input[placeholder="请输入试卷名称"]')!
    // A blank sheet title proposes a fresh default title.
    expect(nameField.value).toMatch(/^试卷-\d{12}$/)
    const okButton = () => document.querySelector<HTMLButtonElement>('.ant-modal-footer .ant-btn-primary')!

    nameField.value = '   '
    nameField.dispatchEvent(new Event('input'))
    okButton().click()
    await settle()
    expect(warning).toHaveBeenCalledWith('请输入试卷名称')
    expect(sentOf(shell.sent, 'paper_save')).toHaveLength(0)

    nameField.value = ' 单元测验 '
    nameField.dispatchEvent(new Event('input'))
    const remark = document.querySelector<HTMLTextAreaElement>('textarea[placeholder="请输入备注"]')!
    remark.value = '  \u3000 '
    remark.dispatchEvent(new Event('input'))
    okButton().click()
    await settle()
    expect(sentOf(shell.sent, 'paper_save')).toEqual([
      {
        cmd: 'paper_save',
        args: {
          paper: {
            title: '单元测验',
            remark: '',
            createdBy: 'wang',
            questions: [
              { questionId: 5, sortOrder: 0 },
              { questionId: 9, sortOrder: 1 },
              { questionId: 7, sortOrder: 2 },
            ],
          },
        },
      },
    ])
    expect(localStorage.getItem(PAPER_CART_KEY)).toBeNull()
    expect(router.currentRoute.value.path).toBe('/app/questions/papers')
  })
})

describe('PaperMaintenanceView', () => {
  const paper = {
    id: 3, title: '期末卷', remark: '', questionCount: 2, createdBy: '王老师',
    createdAt: '2024-06-01 10:00:00', updatedAt: '2024-06-01 10:00:00',
  }

  it('opens the drawer empty for the next paper and shows a failed load in it', async () => {
    shellAnswering({
      paper_list: () => ({ ok: [paper, { ...paper, id: 4, title: '已删除的卷' }] }),
      paper_get: ({ id }) =>
        id === 3 ? { ok: { paper, questions: [makeQuestion(1, { stem: '第一题题干' })] } } : { err: 'Query returned no rows' },
    })
    await show(PaperMaintenanceView, '/app/questions/papers')
    const rows = wrapper!.findAll('.ant-table-row')
    expect(rows.map((row) => row.findAll('td').slice(0, 4).map((td) => td.text()))).toEqual([
      ['期末卷', '2 道', '王老师', '-'],
      ['已删除的卷', '2 道', '王老师', '-'],
    ])
    const view = (row: number) => rows[row]!.findAll('button').find((b) => b.text() === '查看')!
    await view(0).trigger('click')
    await settle()
    const drawer = () => document.querySelector('.ant-drawer-content') as HTMLElement
    expect(drawer().querySelector('.paper-preview')?.textContent).toContain('第一题题干')

    await view(1).trigger('click')
    await settle()
    expect(drawer().textContent).toContain('Query returned no rows')
    expect(drawer().querySelector('.paper-preview')).toBeNull()
  })

  it('copies a paper into the cart in its place and opens the assembly', async () => {
    replacePaperCart([1, 2])
    shellAnswering({
      paper_list: () => ({ ok: [paper] }),
      paper_get: () => ({ ok: { paper, questions: [makeQuestion(8), makeQuestion(6)] } }),
    })
    const success = vi.spyOn(message, 'success')
    const router = await show(PaperMaintenanceView, '/app/questions/papers')
    await wrapper!.findAll('.ant-table-row button').find((b) => b.text() === '复制')!.trigger('click')
    await settle()
    expect(getPaperCartIds()).toEqual([8, 6])
    expect(success).toHaveBeenCalledWith('已复制到组卷购物车')
    expect(router.currentRoute.value.path).toBe('/app/questions/paper-assemble')
  })
})
