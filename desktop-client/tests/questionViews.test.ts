import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { message } from 'ant-design-vue'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, type Router } from 'vue-router'
import App from '@/App.vue'
import type { Question } from '@/api/records'
import QuestionCategoryTree from '@/components/QuestionCategoryTree.vue'
import { TEACHER_STORAGE_KEY } from '@/auth/loginState'
import { kitPlugin } from '@/kit'
import { createAppRouter } from '@/router'
import { installShell, removeShell, type SentMessage } from './shellStub'
import './kitSupport'


let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  removeShell()
  localStorage.clear()
  document.body.innerHTML = ''
})

function storedQuestion(over: Partial<Question> = {}): Question {
  return {
    id: 12, categoryId: 3, title: '旧题', stem: '$x$', imageText: '手绘示意', year: '2024', questionNo: '5',
    questionType: '单选题', difficulty: 2, answer: '', analysis: '', createdBy: '原作者',
    createdAt: '2024-01-01 08:00:00', updatedAt: '2024-01-02 08:00:00',
    options: [
      { id: 101, optionKey: 'A', content: 'a', imageText: '', sortOrder: 1 },
      { id: 102, optionKey: 'B', content: 'b', imageText: '', sortOrder: 2 },
    ],
    tags: ['t'], knowledgePoints: ['函数', '已删除'], knowledgePointIds: [], ...over,
  }
}

type Answers = Record<string, (message: SentMessage) => unknown>

/** A shell that answers by command name; a missing name answers null. */
function shellAnswering(answers: Answers) {
  return installShell((sent) => {
    const answer = answers[sent.cmd]
    if (answer === undefined) return { ok: null }
    try {
      return { ok: answer(sent) }
    } catch (reason) {
      return { err: String(reason instanceof Error ? reason.message : reason) }
    }
  })
}

const base: Answers = {
  get_app_settings: () => ({ dataLibraryPath: '/lib/TarneloData', currentTeacherAccount: 'mosuli' }),
  category_list: () => [],
  knowledge_point_list: () => [
    { id: 3, parentId: null, name: '函数', sortOrder: 1, createdAt: '', updatedAt: '' },
    { id: 4, parentId: 3, name: '导数', sortOrder: 1, createdAt: '', updatedAt: '' },
  ],
  question_list: () => [],
}

async function settle(): Promise<void> {
  for (let round = 0; round < 6; round += 1) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
}

async function open(path: string): Promise<Router> {
  localStorage.setItem(TEACHER_STORAGE_KEY, JSON.stringify({ id: 1, account: 'mosuli', name: '蓝老师' }))
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  wrapper = mount(App, { global: { plugins: [kitPlugin, router] }, attachTo: document.body })
  await settle()
  return router
}

const squash = (text: string) => text.replace(/\s/g, '')
function button(label: string) {
  const found = wrapper!.findAll('button').find((b) => squash(b.text()) === label)
  if (!found) throw new Error(`no button ${label}`)
  return found
}
const saved = (sent: SentMessage[]) =>
  sent.filter((m) => m.cmd === 'question_save').map((m) => m.args.question as Record<string, unknown>)

describe('QuestionEditorView', () => {
  it.each([
    ['/question-editor?categoryId=7', 7],
    ['/question-editor?categoryId=7&categoryId=9', 7],
    ['/question-editor?categoryId=0', null],
    ['/question-editor/0?categoryId=x', null],
    ['/question-editor/abc', null],
  ])('%s opens a new question in category %j and saves it for the stored teacher', async (path, categoryId) => {
    const shell = shellAnswering({ ...base, question_save: () => storedQuestion() })
    const router = await open(path)
    expect(shell.sent.some((m) => m.cmd === 'question_get')).toBe(false)
    await wrapper!.get('.form-section input').setValue('新题')
    await wrapper!.get('.form-section textarea').setValue('题干')
    await button('保存').trigger('click')
    await settle()
    const [payload] = saved(shell.sent)
    expect(payload).toMatchObject({ categoryId, title: '新题', stem: '题干', createdBy: '蓝老师', options: [] })
    expect('id' in payload!).toBe(false)
    expect(router.currentRoute.value.path).toBe('/app/questions/entry')
  })

  it('warns about an empty title or stem and sends nothing', async () => {
    const shell = shellAnswering(base)
    const warning = vi.spyOn(message, 'warning')
    await open('/question-editor')
    await button('保存').trigger('click')
    await settle()
    expect(warning).toHaveBeenCalledWith('请填写标题和题目')
    expect(saved(shell.sent)).toEqual([])
  })

  it('edits a stored question: keeps its author, finds knowledge ids by name and saves without options as 填空题', async () => {
    const shell = shellAnswering({ ...base, question_get: () => storedQuestion(), question_save: () => storedQuestion() })
    await open('/question-editor/12')
    expect(wrapper!.text()).toContain('手绘示意')
    expect(shell.sent.some((m) => m.cmd === 'read_asset_data_url')).toBe(false)
    await button('填空题').trigger('click')
    await button('保存').trigger('click')
    await settle()
    const [payload] = saved(shell.sent)
    expect(payload).toMatchObject({
      id: 12, createdBy: '原作者', createdAt: '2024-01-01 08:00:00', questionType: '填空题', options: [],
      knowledgePointIds: [3], knowledgePoints: ['函数'], year: '2024',
    })
  })

  it('adds options up to Z, renumbers after a delete and keeps at least two', async () => {
    shellAnswering({ ...base, question_get: () => storedQuestion() })
    await open('/question-editor/12')
    const cards = () => wrapper!.findAll('.option-card')
    const names = () => cards().map((card) => squash(card.get('.option-name').text()))
    expect(names()).toEqual(['选项A', '选项B'])
    expect(cards()[0]!.findAll('button').at(-1)!.attributes('disabled')).toBeDefined()
    for (let i = 0; i < 30; i += 1) await button('添加').trigger('click')
    expect(names()).toHaveLength(26)
    expect(names().at(-1)).toBe('选项Z')
    expect(button('添加').attributes('disabled')).toBeDefined()
    await cards()[0]!.findAll('button').at(-1)!.trigger('click')
    expect(names().slice(0, 2)).toEqual(['选项A', '选项B'])
    expect((cards()[0]!.get('textarea').element as HTMLTextAreaElement).value).toBe('b')
  })

  it('shows why a stored question could not be read and does not let 保存 write a new one', async () => {
    const error = vi.spyOn(message, 'error')
    const shell = shellAnswering({ ...base, question_get: () => { throw new Error('Query returned no rows') } })
    await open('/question-editor/99')
    expect(error).toHaveBeenCalledWith('Query returned no rows')
    expect(button('保存').attributes('disabled')).toBeDefined()
    await button('保存').trigger('click')
    expect(saved(shell.sent)).toEqual([])
  })

  it('shows a failed knowledge point list once and still opens a new question', async () => {
    const error = vi.spyOn(message, 'error')
    shellAnswering({ ...base, knowledge_point_list: () => { throw new Error('请先选择基础数据仓库目录') } })
    await open('/question-editor?categoryId=7')
    expect(error.mock.calls).toEqual([['请先选择基础数据仓库目录']])
    expect(button('保存').attributes('disabled')).toBeUndefined()
  })
})

describe('promptForDataLibrary on first use', () => {
  it('creates the library in the picked folder, taking the first of a list', async () => {
    let path: string | null = null
    const shell = shellAnswering({
      ...base,
      get_app_settings: () => ({ dataLibraryPath: path, currentTeacherAccount: null }),
      'plugin:dialog|open': () => ['/home/t/题库', '/other'],
      init_data_library_dir: (sent) => { path = String(sent.args.path); return { dataLibraryPath: path } },
    })
    await open('/app/questions/entry')
    const picker = shell.sent.find((m) => m.cmd === 'plugin:dialog|open')
    expect(picker?.args).toEqual({ options: { directory: true, multiple: false, title: '选择澜卷阁基础数据仓库目录' } })
    expect(shell.sent.find((m) => m.cmd === 'init_data_library_dir')?.args).toEqual({ path: '/home/t/题库' })
  })

  it('warns when cancelled and the bank still loads and shows the backend\'s message', async () => {
    const warning = vi.spyOn(message, 'warning')
    const error = vi.spyOn(message, 'error')
    const shell = shellAnswering({
      ...base,
      get_app_settings: () => ({ dataLibraryPath: null, currentTeacherAccount: null }),
      'plugin:dialog|open': () => null,
      question_list: () => { throw new Error('请先选择基础数据仓库目录') },
    })
    await open('/app/questions/entry')
    expect(warning).toHaveBeenCalledWith('需要先选择基础数据仓库目录')
    expect(shell.sent.some((m) => m.cmd === 'init_data_library_dir')).toBe(false)
    expect(error).toHaveBeenCalledWith('请先选择基础数据仓库目录')
  })
})

describe('QuestionBankView', () => {
  const listed = [
    storedQuestion({ id: 2, title: '', imageText: 'assets/images/q.png', difficulty: 0, questionType: '', tags: [], knowledgePoints: [],
      options: [{ id: 1, optionKey: 'A', content: '', imageText: 'assets/images/a.png', sortOrder: 1 }] }),
    storedQuestion({ id: 1, stem: '', title: '有题', tags: ['x'] }),
  ]

  it('lists cards with badge, title, chips, images and pills, and 暂无 where empty', async () => {
    const shell = shellAnswering({
      ...base,
      question_list: () => listed,
      read_asset_data_url: (sent) => {
        if (sent.args.relativePath === 'assets/images/a.png') throw new Error('图片不存在')
        return { dataUrl: 'data:image/png;base64,AA==', mimeType: 'image/png' }
      },
    })
    await open('/app/questions/entry')
    expect(shell.sent.find((m) => m.cmd === 'question_list')?.args).toEqual({ categoryId: null, keyword: '' })
    const cards = wrapper!.findAll('.bank-card')
    expect(cards.map((card) => card.get('.position-badge').text())).toEqual(['1', '2'])
    expect(cards[0]!.get('.title-text').text()).toBe('未命名题目')
    expect(cards[0]!.findAll('.chip')).toHaveLength(0)
    expect(cards[0]!.get('img[alt="题目配图预览"]').attributes('src')).toBe('data:image/png;base64,AA==')
    expect(cards[0]!.find('img[alt="选项图片"]').exists()).toBe(false)
    expect(cards[0]!.get('.bank-card-option').text()).toBe('A.-')
    expect(squash(cards[0]!.get('.bank-card-foot').text())).toBe('知识点暂无标签暂无')
    expect(cards[1]!.findAll('.chip').map((chip) => chip.text())).toEqual(['单选题', '★★☆☆☆'])
    expect(cards[1]!.text()).toContain('暂无题干')
    expect(cards[1]!.text()).toContain('手绘示意')
  })

  it('searches by keyword and opens the editor with the selected category', async () => {
    const shell = shellAnswering({ ...base, question_list: () => [] })
    const router = await open('/app/questions/entry')
    expect(wrapper!.text()).toContain('暂无题目')
    await wrapper!.get('input[placeholder="搜索题目"]').setValue(' 函数 ')
    await wrapper!.get('button[title="搜索"]').trigger('click')
    await settle()
    expect(shell.sent.filter((m) => m.cmd === 'question_list').at(-1)?.args).toEqual({ categoryId: null, keyword: ' 函数 ' })
    await button('新增题目').trigger('click')
    await settle()
    expect(router.currentRoute.value.fullPath).toBe('/question-editor')
  })

  it('follows the tree: a category, new questions in it, the whole bank again, and a reset after a restore', async () => {
    const shell = shellAnswering({ ...base, question_list: () => [] })
    const router = await open('/app/questions/entry')
    const tree = wrapper!.findComponent(QuestionCategoryTree)
    const lastList = () => shell.sent.filter((m) => m.cmd === 'question_list').at(-1)?.args
    tree.vm.$emit('select', 5, null)
    await settle()
    expect(lastList()).toEqual({ categoryId: 5, keyword: '' })
    await button('新增题目').trigger('click')
    await settle()
    expect(router.currentRoute.value.fullPath).toBe('/question-editor?categoryId=5')
    await router.back()
    await settle()

    const bank = wrapper!.findComponent(QuestionCategoryTree)
    bank.vm.$emit('select', 5, null)
    await wrapper!.get('input[placeholder="搜索题目"]').setValue('x')
    await wrapper!.get('input[placeholder="搜索题目"]').trigger('keydown', { key: 'Enter', keyCode: 13 })
    await settle()
    expect(lastList()).toEqual({ categoryId: 5, keyword: 'x' })
    bank.vm.$emit('select', null, null)
    await settle()
    expect(lastList()).toEqual({ categoryId: null, keyword: 'x' })
    bank.vm.$emit('select', 5, null)
    bank.vm.$emit('restored')
    await settle()
    expect(lastList()).toEqual({ categoryId: null, keyword: '' })
    expect((wrapper!.get('input[placeholder="搜索题目"]').element as HTMLInputElement).value).toBe('')
  })

  it('deletes a question behind the confirmation and reloads', async () => {
    let list = listed
    const shell = shellAnswering({
      ...base,
      question_list: () => list,
      question_delete: () => { list = listed.slice(1); return true },
    })
    await open('/app/questions/entry')
    await wrapper!.findAll('.bank-card')[0]!.findAll('button').at(-1)!.trigger('click')
    await settle()
    expect(document.body.textContent).toContain('确认删除该题目？')
    const ok = [...document.querySelectorAll<HTMLButtonElement>('.ant-modal-confirm-btns button')].at(-1)!
    ok.click()
    await settle()
    expect(shell.sent.find((m) => m.cmd === 'question_delete')?.args).toEqual({ id: 2 })
    expect(wrapper!.findAll('.bank-card')).toHaveLength(1)
  })
})
