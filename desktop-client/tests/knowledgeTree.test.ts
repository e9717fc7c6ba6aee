import type { DOMWrapper, VueWrapper } from '@vue/test-utils'
import { message } from 'ant-design-vue'
import { describe, expect, it, vi } from 'vitest'
import type { TreeNode } from '@/api/records'
import KnowledgePointTree from '@/components/KnowledgePointTree.vue'
import { confirmButtons, mountInKit, pickFromNodeMenu, settle, treeRecord, useKitTests } from './kitHarness'
import { installShell, type SentMessage } from './shellStub'

useKitTests()

let wrapper: VueWrapper | undefined

// 函数 ─ 一次函数 ─ 斜率
// 几何
const POINTS: TreeNode[] = [
  treeRecord(1, null, '函数', 1),
  treeRecord(2, null, '几何', 2),
  treeRecord(3, 1, '一次函数', 1),
  treeRecord(4, 3, '斜率', 1),
]

function shellWith(reorder: (sent: SentMessage) => unknown = () => ({ ok: true }), list = () => POINTS) {
  return installShell((sent) => {
    if (sent.cmd === 'knowledge_point_list') return { ok: list() }
    if (sent.cmd === 'knowledge_point_delete') return { ok: true }
    if (sent.cmd === 'knowledge_point_reorder') return reorder(sent)
    return { err: `unexpected ${sent.cmd}` }
  })
}

async function mountTree(props: Record<string, unknown> = {}) {
  wrapper = mountInKit(KnowledgePointTree, props)
  await settle()
  return wrapper.findComponent(KnowledgePointTree)
}

const shownRows = () => wrapper!.findAll('.node-row')
const rowNames = () => shownRows().map((row) => row.find('.node-name').text())
const rowOf = (name: string) => shownRows().find((row) => row.find('.node-name').text() === name)!

/** A drag event as the web view sends it, with a transfer object and the pointer's height. */
function dragEvent(type: string, transfer: Map<string, string>, clientY = 0, clientX = 10): Event {
  const event = new Event(type, { bubbles: true, cancelable: true })
  Object.defineProperty(event, 'clientY', { value: clientY })
  Object.defineProperty(event, 'clientX', { value: clientX })
  Object.defineProperty(event, 'dataTransfer', {
    value: {
      setData: (format: string, data: string) => transfer.set(format, data),
      getData: (format: string) => transfer.get(format) ?? '',
      effectAllowed: 'all',
      dropEffect: 'none',
    },
  })
  return event
}

/** Gives a row a measurable box: 500 x 100 px at the top left corner. */
function measure(row: DOMWrapper<Element>): void {
  row.element.getBoundingClientRect = () =>
    ({ top: 0, bottom: 100, height: 100, left: 0, right: 500, width: 500 }) as DOMRect
}

/** Drags row `from` over row `to` (pointer at `y` of its 100 px) and drops it there. */
async function drag(from: string, to: string, y: number, drop = true) {
  const transfer = new Map<string, string>()
  const source = rowOf(from)
  source.element.dispatchEvent(dragEvent('dragstart', transfer))
  const target = rowOf(to)
  measure(target)
  const over = dragEvent('dragover', transfer, y)
  target.element.dispatchEvent(over)
  await settle()
  const indicator = rowOf(to).classes().filter((c) => c.startsWith('drop-'))
  if (drop) target.element.dispatchEvent(dragEvent('drop', transfer, y))
  source.element.dispatchEvent(dragEvent('dragend', transfer))
  await settle()
  return { transfer, accepted: over.defaultPrevented, indicator }
}

const reorders = (shell: ReturnType<typeof shellWith>) =>
  shell.sent.filter((s) => s.cmd === 'knowledge_point_reorder').map((s) => s.args.updates)
const lists = (shell: ReturnType<typeof shellWith>) => shell.sent.filter((s) => s.cmd === 'knowledge_point_list')

describe('the knowledge point tree', () => {
  it('opens with its title and only the roots expanded', async () => {
    shellWith()
    const tree = await mountTree()
    expect(wrapper!.get('.tree-title').text()).toBe('知识点维护')
    expect(rowNames()).toEqual(['函数', '一次函数', '几何'])
    expect(tree.emitted('loaded')![0]![0]).toEqual(POINTS)
  })

  it('goes back to the saved expansion when a search is cleared, even to none', async () => {
    shellWith()
    await mountTree()
    await wrapper!.get('.ant-tree-switcher_open').trigger('click')
    await settle()
    expect(rowNames()).toEqual(['函数', '几何'])
    await wrapper!.get('input').setValue('斜')
    await settle()
    expect(rowNames()).toEqual(['函数', '一次函数', '斜率'])
    await wrapper!.get('input').setValue('')
    await settle()
    expect(rowNames()).toEqual(['函数', '几何'])
  })

  it('drops after a row in its lower 28 %, sends the whole renumbered tree and does not reload', async () => {
    const shell = shellWith()
    const success = vi.spyOn(message, 'success')
    const tree = await mountTree()
    const { transfer, accepted, indicator } = await drag('一次函数', '几何', 80)
    expect(transfer.get('text/plain')).toBe('3')
    expect(accepted).toBe(true)
    expect(indicator).toEqual(['drop-after'])
    expect(reorders(shell)).toEqual([
      [
        { id: 1, sortOrder: 1 },
        { id: 2, sortOrder: 2 },
        { id: 3, sortOrder: 3 },
        { id: 4, parentId: 3, sortOrder: 1 },
      ],
    ])
    expect(success).toHaveBeenCalledWith('排序已保存')
    expect(lists(shell)).toHaveLength(1)
    expect(rowNames()).toEqual(['函数', '几何', '一次函数'])
    const records = tree.emitted('loaded')!.at(-1)![0] as TreeNode[]
    expect(records.map((r) => [r.id, r.parentId, r.sortOrder])).toEqual([
      [1, null, 1], [2, null, 2], [3, null, 3], [4, 3, 1],
    ])
  })

  it('drops inside in the middle of a row, as its last child, and expands it', async () => {
    const shell = shellWith()
    await mountTree()
    const { indicator } = await drag('函数', '几何', 50)
    expect(indicator).toEqual(['drop-inside'])
    expect(reorders(shell)[0]).toEqual([
      { id: 2, sortOrder: 1 },
      { id: 1, parentId: 2, sortOrder: 1 },
      { id: 3, parentId: 1, sortOrder: 1 },
      { id: 4, parentId: 3, sortOrder: 1 },
    ])
    expect(rowNames()).toEqual(['几何', '函数', '一次函数'])
  })

  it('drops before a row in its upper 28 %', async () => {
    const shell = shellWith()
    await mountTree()
    const { indicator } = await drag('几何', '一次函数', 10)
    expect(indicator).toEqual(['drop-before'])
    expect(reorders(shell)[0]).toEqual([
      { id: 1, sortOrder: 1 },
      { id: 2, parentId: 1, sortOrder: 1 },
      { id: 3, parentId: 1, sortOrder: 2 },
      { id: 4, parentId: 3, sortOrder: 1 },
    ])
  })

  it('refuses its own descendant as a target: no indicator, nothing sent', async () => {
    const shell = shellWith()
    await mountTree()
    const { accepted, indicator } = await drag('函数', '一次函数', 50, false)
    expect(accepted).toBe(false)
    expect(indicator).toEqual([])
    expect(reorders(shell)).toEqual([])
  })

  it('accepts a drag as it enters a row and keeps the indicator until the pointer leaves the row', async () => {
    // The web view reports no related element on leave and takes the enter's answer until the next motion.
    const shell = shellWith()
    await mountTree()
    const transfer = new Map<string, string>()
    rowOf('一次函数').element.dispatchEvent(dragEvent('dragstart', transfer))
    const target = rowOf('几何')
    measure(target)
    const enter = dragEvent('dragenter', transfer, 50)
    target.get('.node-name').element.dispatchEvent(enter)
    expect(enter.defaultPrevented).toBe(true)
    target.element.dispatchEvent(dragEvent('dragleave', transfer, 50))
    await settle()
    expect(rowOf('几何').classes()).toContain('drop-inside')
    target.element.dispatchEvent(dragEvent('dragleave', transfer, 50, 600))
    await settle()
    expect(rowOf('几何').classes()).not.toContain('drop-inside')
    target.element.dispatchEvent(dragEvent('drop', transfer, 50))
    await settle()
    expect(reorders(shell)[0]).toContainEqual({ id: 3, parentId: 2, sortOrder: 1 })
  })

  it('shows the error and reloads when the reorder fails', async () => {
    const shell = shellWith(() => ({ err: '父级知识点不存在' }))
    const error = vi.spyOn(message, 'error')
    await mountTree()
    await drag('一次函数', '几何', 50)
    expect(error).toHaveBeenCalledWith('父级知识点不存在')
    expect(lists(shell)).toHaveLength(2)
    expect(rowNames()).toEqual(['函数', '一次函数', '几何'])
  })

  it('drags nothing while a search is active', async () => {
    const shell = shellWith()
    await mountTree()
    await wrapper!.get('input').setValue(' 函数 ')
    await settle()
    expect(rowNames()).toEqual(['函数', '一次函数'])
    expect(shownRows().map((row) => row.attributes('draggable'))).toEqual(['false', 'false'])
    const start = dragEvent('dragstart', new Map())
    rowOf('一次函数').element.dispatchEvent(start)
    expect(start.defaultPrevented).toBe(true)
    await drag('一次函数', '函数', 50)
    expect(reorders(shell)).toEqual([])
  })

  it('never starts a drag from the "..." button', async () => {
    shellWith()
    await mountTree()
    const start = dragEvent('dragstart', new Map())
    rowOf('几何').get('.node-actions').element.dispatchEvent(start)
    expect(start.defaultPrevented).toBe(true)
    expect(rowOf('几何').classes()).not.toContain('is-dragging')
  })

  it('clears a selection inside the deleted subtree', async () => {
    let list = POINTS
    shellWith(undefined, () => list)
    const tree = await mountTree({ selectedId: 3 })
    expect(wrapper!.get('.ant-tree-node-selected').text()).toContain('一次函数')
    await pickFromNodeMenu(rowOf('函数'), '删除')
    list = [POINTS[1]!]
    confirmButtons()[1]!.click()
    await settle()
    expect(tree.emitted('select')!.at(-1)).toEqual([null, null])
    expect(rowNames()).toEqual(['几何'])
  })
})
