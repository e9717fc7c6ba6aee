// The views whose route carries an id, when only the id changes while they
// are shown: they show what the new id names, and act on it.
import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import { createMemoryHistory, type Router } from 'vue-router'
import App from '@/App.vue'
import type { PaperDetail } from '@/api/records'
import { TEACHER_STORAGE_KEY } from '@/auth/loginState'
import { kitPlugin } from '@/kit'
import { createAppRouter } from '@/router'
import { makeOptions, makeQuestion } from './questionFixture'
import { clearKit, settle } from './kitSupport'
import { installShell, removeShell, type SentMessage } from './shellStub'

// The export pages load with the PDF writer and its faces; on a busy machine
// that alone can take longer than a test may.
beforeAll(async () => {
  await Promise.all([import('@/views/QuestionExportView.vue'), import('@/views/PaperExportView.vue')])
}, 120000)

let wrapper: VueWrapper | undefined
afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  removeShell()
  localStorage.clear()
  await clearKit()
})

const question = (id: number) =>
  makeQuestion(id, { title: `第${id}题`, stem: `题干${id}`, questionType: '单选题', options: makeOptions(['甲', '乙']) })

function paper(id: number): PaperDetail {
  return {
    paper: { id, title: `试卷${id}`, remark: '', questionCount: 1, createdBy: '', createdAt: '', updatedAt: '' },
    questions: [question(100 + id)],
  }
}

/** A shell that answers reads by id and records what was sent; the save picker is cancelled. */
function shellWithItems() {
  return installShell((sent: SentMessage) => {
    switch (sent.cmd) {
      case 'get_app_settings':
        return { ok: { dataLibraryPath: '/lib/TarneloData', currentTeacherAccount: 'mosuli' } }
      case 'question_get':
        return { ok: question(Number(sent.args.id)) }
      case 'paper_get':
        return { ok: paper(Number(sent.args.id)) }
      case 'question_save':
        return { ok: sent.args.question }
      case 'category_list':
      case 'knowledge_point_list':
        return { ok: [] }
      default:
        return { ok: null }
    }
  })
}

async function open(path: string): Promise<Router> {
  localStorage.setItem(TEACHER_STORAGE_KEY, JSON.stringify({ id: 1, account: 'mosuli', name: '蓝老师' }))
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  wrapper = mount(App, { global: { plugins: [kitPlugin, router] }, attachTo: document.body })
  await settle()
  return router
}

/** Changes only the route, as a new address with another id does. */
async function go(router: Router, path: string): Promise<void> {
  await router.push(path)
  await settle()
}

const squash = (text: string) => text.replace(/\s/g, '')
async function click(label: string): Promise<void> {
  const found = Array.from(document.querySelectorAll('button')).find((b) => squash(b.textContent ?? '') === label)
  if (!found) throw new Error(`no button ${label}`)
  found.click()
  await settle()
}

const sentOf = (sent: SentMessage[], cmd: string) => sent.filter((m) => m.cmd === cmd).map((m) => m.args)
const pickedNames = (sent: SentMessage[]) =>
  sentOf(sent, 'plugin:dialog|save').map((args) => (args.options as { defaultPath: string }).defaultPath)

describe('a view whose route carries an id, when only the id changes', () => {
  it('the question export shows the new question and 导出图片 offers to save it', async () => {
    const shell = shellWithItems()
    const router = await open('/question-export/1')
    expect(document.querySelector('.question-title')?.textContent?.trim()).toBe('第1题')
    await go(router, '/question-export/31')
    expect(sentOf(shell.sent, 'question_get')).toEqual([{ id: 1 }, { id: 31 }])
    expect(document.querySelector('.question-title')?.textContent?.trim()).toBe('第31题')
    expect(document.querySelector('.question-sheet')?.textContent).toContain('题干31')
    await click('导出图片')
    expect(pickedNames(shell.sent)).toEqual([expect.stringMatching(/^question-31-\d{14}\.jpg$/)])
  })

  it('the question export starts the new question\'s visit with its toggles off', async () => {
    shellWithItems()
    const router = await open('/question-export/1')
    await click('答案')
    expect(document.querySelectorAll('.answer-box')).toHaveLength(1)
    await go(router, '/question-export/2')
    expect(document.querySelector('.question-title')?.textContent?.trim()).toBe('第2题')
    expect(document.querySelectorAll('.answer-box')).toHaveLength(0)
  })

  it('the paper export shows the new paper and 导出PDF offers to save it', async () => {
    const shell = shellWithItems()
    const router = await open('/paper-export/1')
    expect(document.body.textContent).toContain('试卷1')
    await go(router, '/paper-export/2')
    expect(sentOf(shell.sent, 'paper_get')).toEqual([{ id: 1 }, { id: 2 }])
    expect(document.body.textContent).toContain('题干102')
    expect(document.body.textContent).not.toContain('题干101')
    await click('导出PDF')
    await click('导出')
    expect(pickedNames(shell.sent)).toEqual([expect.stringMatching(/^paper-2-\d{14}\.pdf$/)])
  })

  it('the question editor shows the new question and 保存 saves it', async () => {
    const shell = shellWithItems()
    const router = await open('/question-editor/12')
    const title = () => (document.querySelector('.form-section input') as HTMLInputElement).value
    expect(title()).toBe('第12题')
    await go(router, '/question-editor/31')
    expect(title()).toBe('第31题')
    await click('保存')
    expect(sentOf(shell.sent, 'question_save')).toEqual([
      { question: expect.objectContaining({ id: 31, title: '第31题', stem: '题干31' }) },
    ])
  })

  it('the question editor of a stored question becomes an empty form without the id', async () => {
    const shell = shellWithItems()
    const router = await open('/question-editor/12')
    await go(router, '/question-editor?categoryId=7')
    const input = document.querySelector('.form-section input') as HTMLInputElement
    expect(input.value).toBe('')
    input.value = '新题'
    input.dispatchEvent(new Event('input'))
    const stem = document.querySelector('.form-section textarea') as HTMLTextAreaElement
    stem.value = '新题干'
    stem.dispatchEvent(new Event('input'))
    await settle()
    await click('保存')
    const [saved] = sentOf(shell.sent, 'question_save').map((args) => args.question as Record<string, unknown>)
    expect(saved).toMatchObject({ title: '新题', stem: '新题干', categoryId: 7 })
    expect('id' in saved!).toBe(false)
  })

  it('the frame stays the same while only its content changes', async () => {
    shellWithItems()
    const router = await open('/app/teachers')
    const header = document.querySelector('[data-testid="teacher-name"]')
    expect(header).not.toBeNull()
    await go(router, '/app/students')
    await go(router, '/app/settings?tab=1')
    expect(document.querySelector('[data-testid="teacher-name"]')).toBe(header)
  })
})
