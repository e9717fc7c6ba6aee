import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { Modal, message } from 'ant-design-vue'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { TreeNode } from '@/api/records'
import QuestionCategoryTree from '@/components/QuestionCategoryTree.vue'
import { kitPlugin } from '@/kit'
import { installShell, removeShell, type SentMessage } from './shellStub'

beforeAll(() => {
  // The kit's responsive helpers ask for media queries, which jsdom lacks.
  window.matchMedia ??= ((query: string) => ({
    matches: false, media: query, onchange: null,
    addListener: () => {}, removeListener: () => {},
    addEventListener: () => {}, removeEventListener: () => {}, dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia
})

let wrapper: VueWrapper | undefined

afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  Modal.destroyAll()
  message.destroy()
  await settle()
  document.body.innerHTML = ''
  removeShell()
})

async function settle(): Promise<void> {
  for (let round = 0; round < 6; round += 1) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 0))
    await nextTick()
  }
}

function node(id: number, parentId: number | null, name: string, sortOrder = 0): TreeNode {
  return { id, parentId, name, sortOrder, createdAt: '', updatedAt: '' }
}

const CATEGORIES = [
  node(1, null, '数学', 1),
  node(2, null, '<b>x</b>', 2),
  node(3, null, '', 3),
  node(4, 1, '代数', 1),
  node(5, 1, '几何', 2),
]

type Replies = Record<string, (message: SentMessage) => unknown>

/** A shell whose commands answer from `replies` (category_list from `list` by default). */
function shellWith(replies: Replies = {}, list: TreeNode[] = CATEGORIES) {
  return installShell((sent) => {
    const reply = replies[sent.cmd]
    if (reply) return reply(sent)
    if (sent.cmd === 'category_list') return { ok: list }
    return { err: `unexpected ${sent.cmd}` }
  })
}

async function mountTree(props: Record<string, unknown> = {}) {
  wrapper = mount(QuestionCategoryTree, { props, global: { plugins: [kitPlugin] }, attachTo: document.body })
  await settle()
  return wrapper
}

/** The names of the rows shown, leaving out rows that are being folded away. */
const rowNames = () =>
  wrapper!
    .findAll('.node-name')
    .filter((name) => !name.element.closest('.ant-tree-treenode-motion'))
    .map((name) => name.text())
const rowOf = (name: string) => wrapper!.findAll('.node-row').find((row) => row.find('.node-name').text() === name)!

async function openNodeMenu(name: string, entry: string) {
  await rowOf(name).get('.node-more').trigger('click')
  await settle()
  const item = [...document.querySelectorAll<HTMLElement>('.ant-dropdown-menu-item')].find(
    (element) => element.textContent?.trim() === entry && element.offsetParent !== undefined,
  )
  expect(item, entry).toBeDefined()
  item!.click()
  await settle()
}

const dialog = () => document.querySelector<HTMLElement>('.ant-modal-wrap:not([style*="display: none"]) .ant-modal')
/** The kit's confirmation on screen (not one that is closing). */
const confirmation = () => document.querySelector('.ant-modal-confirm:not(.ant-zoom-leave)')
const confirmButtons = () => [...document.querySelectorAll<HTMLButtonElement>('.ant-modal-confirm-btns button')]

async function typeName(text: string) {
  const input = document.querySelector<HTMLInputElement>('.node-name-input')!
  input.value = text
  input.dispatchEvent(new Event('input'))
  await settle()
}

async function pressOk() {
  const ok = [...dialog()!.querySelectorAll<HTMLButtonElement>('.ant-modal-footer button')].at(-1)!
  ok.click()
  await settle()
}

describe('the category tree', () => {
  it('shows the forest fully expanded, "-" for an empty name and markup names as text', async () => {
    shellWith()
    await mountTree()
    expect(wrapper!.get('.tree-title').text()).toBe('题库分类')
    expect(rowNames()).toEqual(['数学', '代数', '几何', '<b>x</b>', '-'])
    expect(wrapper!.find('.node-name b').exists()).toBe(false)
    expect(wrapper!.get('input').attributes('placeholder')).toBe('搜索分类')
  })

  it('filters and highlights by the trimmed text, and clearing restores the expansion', async () => {
    shellWith()
    await mountTree()
    // Collapse 数学 by hand first.
    await wrapper!.get('.ant-tree-switcher_open').trigger('click')
    await settle()
    expect(rowNames()).toEqual(['数学', '<b>x</b>', '-'])

    await wrapper!.get('input').setValue('  x ')
    await settle()
    expect(rowNames()).toEqual(['<b>x</b>'])
    const hits = wrapper!.findAll('.node-hit').map((hit) => hit.text())
    expect(hits).toEqual(['x'])
    expect(wrapper!.find('.node-name b').exists()).toBe(false)

    await wrapper!.get('input').setValue('何')
    await settle()
    expect(rowNames()).toEqual(['数学', '几何'])

    await wrapper!.get('input').setValue('')
    await settle()
    expect(rowNames()).toEqual(['数学', '<b>x</b>', '-'])
  })

  it('adds a root after the existing roots, sending the name untrimmed and no id', async () => {
    const shell = shellWith({
      category_save: () => ({ ok: node(9, null, ' 物理 ', 4) }),
    })
    const success = vi.spyOn(message, 'success')
    const tree = await mountTree()
    await wrapper!.get('button[aria-label="新增根分类"]').trigger('click')
    await settle()
    expect(dialog()!.querySelector('.ant-modal-title')!.textContent).toBe('新增分类')
    expect(dialog()!.textContent).toContain('分类名称')
    expect(document.querySelector('.node-name-input')!.getAttribute('placeholder')).toBe('请输入分类名称')

    await typeName('  ')
    const warning = vi.spyOn(message, 'warning')
    await pressOk()
    expect(warning).toHaveBeenCalledWith('请输入分类名称')
    expect(shell.sent.filter((s) => s.cmd === 'category_save')).toEqual([])

    await typeName(' 物理 ')
    await pressOk()
    expect(shell.sent.find((s) => s.cmd === 'category_save')!.args).toEqual({
      category: { parentId: null, name: ' 物理 ', sortOrder: 4 },
    })
    expect(success).toHaveBeenCalledWith('保存成功')
    expect(tree.emitted('select')!.at(-1)![0]).toBe(9)
  })

  it.each([
    ['新增子级', '数学', '新增子级分类', { parentId: 1, name: '', sortOrder: 3 }],
    ['新增同级', '代数', '新增分类', { parentId: 1, name: '', sortOrder: 3 }],
    ['新增同级', '-', '新增分类', { parentId: null, name: '', sortOrder: 4 }],
    ['重命名', '几何', '修改分类', { id: 5, parentId: 1, name: '几何', sortOrder: 2 }],
  ])('%s on %s opens "%s" and proposes %j', async (entry, name, title, sent) => {
    const shell = shellWith({ category_save: () => ({ err: '数据库已锁定' }) })
    const error = vi.spyOn(message, 'error')
    await mountTree()
    await openNodeMenu(name, entry)
    expect(dialog()!.querySelector('.ant-modal-title')!.textContent).toBe(title)
    // A failed save keeps the dialog and its contents.
    const typed = sent.name === '' ? '新' : sent.name
    await typeName(typed)
    await pressOk()
    expect(shell.sent.find((s) => s.cmd === 'category_save')!.args).toEqual({ category: { ...sent, name: typed } })
    expect(error).toHaveBeenCalledWith('数据库已锁定')
    expect(dialog()).not.toBeNull()
    expect(document.querySelector<HTMLInputElement>('.node-name-input')!.value).toBe(typed)
  })

  it('never selects the row whose "..." is pressed', async () => {
    shellWith()
    const tree = await mountTree()
    await rowOf('代数').get('.node-more').trigger('click')
    await settle()
    expect(tree.emitted('select')).toBeUndefined()
    expect(wrapper!.find('.ant-tree-node-selected').exists()).toBe(false)
  })

  it('keeps the confirmation open and shows the error when a delete fails', async () => {
    const shell = shellWith({ category_delete: () => ({ err: 'database is locked' }) })
    const error = vi.spyOn(message, 'error')
    await mountTree({ selectedId: 4 })
    await openNodeMenu('代数', '删除')
    expect(document.querySelector('.ant-modal-confirm-title')!.textContent).toBe('确认删除分类？')
    expect(document.querySelector('.ant-modal-confirm-content')!.textContent).toBe(
      '分类“代数”删除后不可恢复，已关联题目会取消分类归属。',
    )
    expect(confirmButtons().map((b) => b.textContent)).toEqual(['取消', '删除'])
    expect(confirmButtons()[1]!.className).toContain('ant-btn-dangerous')
    confirmButtons()[1]!.click()
    await settle()
    expect(shell.sent.find((s) => s.cmd === 'category_delete')!.args).toEqual({ id: 4 })
    expect(error).toHaveBeenCalledWith('database is locked')
    expect(confirmation()).not.toBeNull()
    expect(confirmButtons()[1]!.className).not.toContain('ant-btn-loading')
  })

  it('deletes, clears a selection of the node and reloads with its children as roots', async () => {
    let list = CATEGORIES
    shellWith({
      category_delete: () => {
        list = CATEGORIES.filter((c) => c.id !== 1)
        return { ok: true }
      },
      category_list: () => ({ ok: list }),
    })
    const success = vi.spyOn(message, 'success')
    const tree = await mountTree({ selectedId: 1 })
    expect(wrapper!.get('.ant-tree-node-selected').text()).toContain('数学')
    await openNodeMenu('数学', '删除')
    confirmButtons()[1]!.click()
    await settle()
    expect(tree.emitted('select')!.at(-1)).toEqual([null, null])
    expect(success).toHaveBeenCalledWith('删除成功')
    expect(rowNames()).toEqual(['<b>x</b>', '-', '代数', '几何'])
    expect(confirmation()).toBeNull()
  })

  it('shows the empty state with its button when there are no categories', async () => {
    shellWith({}, [])
    await mountTree({ title: '分类' })
    expect(wrapper!.get('.tree-title').text()).toBe('分类')
    expect(wrapper!.get('.tree-empty').text()).toContain('暂无分类')
    expect(wrapper!.get('.tree-empty button').text()).toBe('新增根分类')
  })

  it('follows the selectedId input and reloads on load(id)', async () => {
    const shell = shellWith()
    await mountTree({ selectedId: 4 })
    expect(wrapper!.get('.ant-tree-node-selected').text()).toContain('代数')
    await wrapper!.setProps({ selectedId: 5 })
    await settle()
    expect(wrapper!.get('.ant-tree-node-selected').text()).toContain('几何')
    await (wrapper!.vm as unknown as { load: (id?: number) => Promise<void> }).load(1)
    await settle()
    expect(wrapper!.get('.ant-tree-node-selected').text()).toContain('数学')
    expect(shell.sent.filter((s) => s.cmd === 'category_list')).toHaveLength(2)
  })
})

describe('the backup buttons', () => {
  it('exports and shows the archive path for 6 seconds, one export at a time', async () => {
    let finish: (value: unknown) => void = () => {}
    const shell = shellWith({
      export_data_backup: () => new Promise((resolve) => { finish = resolve }),
    })
    const success = vi.spyOn(message, 'success')
    await mountTree()
    const button = wrapper!.get('button[aria-label="导出题库备份"]')
    await button.trigger('click')
    await settle()
    expect(button.classes()).toContain('ant-btn-loading')
    await button.trigger('click')
    finish({ ok: { filePath: '/lib/TarneloData/backups/tarnelo-backup-1.zip', createdAt: '' } })
    await settle()
    expect(shell.sent.filter((s) => s.cmd === 'export_data_backup')).toHaveLength(1)
    expect(success).toHaveBeenCalledWith('导出成功：/lib/TarneloData/backups/tarnelo-backup-1.zip', 6)
    expect(button.classes()).not.toContain('ant-btn-loading')
  })

  it('asks for a zip, confirms, restores the first chosen path and reloads', async () => {
    const shell = shellWith({
      'plugin:dialog|open': () => ({ ok: ['/backups/a.zip', '/backups/b.zip'] }),
      restore_data_backup: () => ({ ok: { filePath: '/backups/a.zip', createdAt: '' } }),
    })
    const success = vi.spyOn(message, 'success')
    const tree = await mountTree({ selectedId: 4 })
    await wrapper!.get('button[aria-label="备份还原"]').trigger('click')
    await settle()
    expect(shell.sent.find((s) => s.cmd === 'plugin:dialog|open')!.args).toEqual({
      options: {
        directory: false,
        multiple: false,
        title: '选择澜卷阁备份文件',
        filters: [{ name: 'Zip 备份文件', extensions: ['zip'] }],
      },
    })
    expect(document.querySelector('.ant-modal-confirm-title')!.textContent).toBe('确认覆盖还原数据？')
    expect(document.querySelector('.ant-modal-confirm-content')!.textContent).toBe(
      '还原后当前题库分类、题目和资源会被备份文件覆盖，请确认已选择正确的 zip 备份文件。',
    )
    expect(confirmButtons().map((b) => b.textContent)).toEqual(['取消', '覆盖还原'])
    expect(confirmButtons()[1]!.className).toContain('ant-btn-dangerous')
    confirmButtons()[1]!.click()
    await settle()
    expect(shell.sent.find((s) => s.cmd === 'restore_data_backup')!.args).toEqual({ sourcePath: '/backups/a.zip' })
    expect(tree.emitted('restored')).toHaveLength(1)
    expect(success).toHaveBeenCalledWith('还原成功：/backups/a.zip', 6)
    expect(shell.sent.filter((s) => s.cmd === 'category_list')).toHaveLength(2)
    expect(confirmation()).toBeNull()
  })

  it.each([
    ['a cancelled picker does nothing', { ok: null }, null],
    ['a failed restore shows its error', { ok: '/backups/a.zip' }, '备份文件缺少清单信息'],
  ])('%s', async (_case, picked, failure) => {
    const shell = shellWith({
      'plugin:dialog|open': () => picked,
      restore_data_backup: () => ({ err: failure }),
    })
    const error = vi.spyOn(message, 'error')
    const tree = await mountTree()
    await wrapper!.get('button[aria-label="备份还原"]').trigger('click')
    await settle()
    if (failure !== null) {
      confirmButtons()[1]!.click()
      await settle()
      expect(error).toHaveBeenCalledWith(failure)
    } else {
      expect(confirmation()).toBeNull()
      expect(shell.sent.some((s) => s.cmd === 'restore_data_backup')).toBe(false)
    }
    expect(tree.emitted('restored')).toBeUndefined()
    expect(confirmation()).toBeNull()
  })
})
