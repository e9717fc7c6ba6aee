import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { message } from 'ant-design-vue'
import { afterEach, describe, expect, it, vi } from 'vitest'
import FloatingToolDock from '@/components/FloatingToolDock.vue'
import { kitPlugin } from '@/kit'
import { copyText } from '@/lib/clipboard'
import './kitSupport'


let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
  Reflect.deleteProperty(navigator, 'clipboard')
})

const squash = (text: string | null | undefined) => (text ?? '').replace(/\s/g, '')

function byText(selector: string, text: string): HTMLElement {
  const found = [...document.querySelectorAll<HTMLElement>(selector)].find((el) => squash(el.textContent) === text)
  if (!found) throw new Error(`no ${selector} "${text}"`)
  return found
}

async function openLibrary() {
  wrapper = mount(FloatingToolDock, { global: { plugins: [kitPlugin] }, attachTo: document.body })
  ;(document.querySelector('.dock-item-symbol') as HTMLElement).click()
  await flushPromises()
  return {
    categories: () => [...document.querySelectorAll('.library-category')].map((el) => squash(el.textContent)),
    current: () => squash(document.querySelector('.library-category.active')?.textContent),
    labels: () => [...document.querySelectorAll('.library-card-label')].map((el) => el.textContent),
  }
}

describe('FloatingToolDock', () => {
  it('fans out four tools of which only 符号 is open', async () => {
    const info = vi.spyOn(message, 'info')
    wrapper = mount(FloatingToolDock, { global: { plugins: [kitPlugin] }, attachTo: document.body })
    expect(document.querySelector('.dock-main')?.getAttribute('title')).toBe('工具')
    const titles = [...document.querySelectorAll('.dock-item')].map((el) => el.getAttribute('title'))
    expect(titles).toEqual(['任务暂未开放', 'AI工具暂未开放', '符号', '命令说明暂未开放'])
    ;(document.querySelector('.dock-item-task') as HTMLElement).click()
    await flushPromises()
    expect(info).toHaveBeenCalledWith('暂未开放')
    expect(document.querySelector('.library-body')).toBeNull()
  })
})

describe('FormulaSymbolModal', () => {
  it('starts at 几何 and 基础运算 and remembers each tab\'s category across reopening', async () => {
    const library = await openLibrary()
    expect(squash(document.querySelector('.library-head')?.textContent)).toBe('公式与符号点击项可复制到剪贴板常用公式常用符号英语音标')
    expect(library.current()).toBe('几何')
    expect(library.labels()).toHaveLength(19)
    byText('.library-tabs button', '常用符号').click()
    await flushPromises()
    expect(library.current()).toBe('基础运算')
    byText('.library-category', '集合逻辑').click()
    await flushPromises()
    expect(library.labels()[0]).toBe('属于')
    byText('.library-tabs button', '英语音标').click()
    await flushPromises()
    expect(library.categories()).toEqual(['全部'])
    byText('.library-category', '全部').click()
    expect(library.labels()).toHaveLength(12)

    ;(document.querySelector('.ant-modal-close') as HTMLElement).click()
    await flushPromises()
    ;(document.querySelector('.dock-item-symbol') as HTMLElement).click()
    await flushPromises()
    byText('.library-tabs button', '常用符号').click()
    await flushPromises()
    expect(library.current()).toBe('集合逻辑')
  })

  it('copies a card by click, Enter or Space, delimiters included', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const success = vi.spyOn(message, 'success')
    const library = await openLibrary()
    byText('.library-tabs button', '常用符号').click()
    await flushPromises()
    byText('.library-category', '分数根式').click()
    await flushPromises()
    const card = [...document.querySelectorAll<HTMLElement>('.library-card')]
      .find((el) => el.querySelector('.library-card-label')?.textContent === '平方根')!
    card.click()
    const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })
    card.dispatchEvent(enter)
    const space = new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true })
    card.dispatchEvent(space)
    await flushPromises()
    expect(writeText.mock.calls).toEqual([['$\\sqrt{x}$'], ['$\\sqrt{x}$'], ['$\\sqrt{x}$']])
    expect(enter.defaultPrevented && space.defaultPrevented).toBe(true)
    expect(success).toHaveBeenCalledWith('已复制')
    expect(library.current()).toBe('分数根式')
  })

  it.each([
    ['the clipboard refuses', () => Object.defineProperty(navigator, 'clipboard', {
      value: { writeText: () => Promise.reject(new Error('Write permission denied.')) }, configurable: true,
    }), '复制失败：Error: Write permission denied.'],
    ['no clipboard works', () => { document.execCommand = vi.fn(() => false) }, '复制失败：Error: 当前环境不支持剪贴板'],
  ])('shows the error text after 复制失败： when %s', async (_case, breakClipboard, shown) => {
    breakClipboard()
    const error = vi.spyOn(message, 'error')
    await openLibrary()
    byText('.library-tabs button', '英语音标').click()
    await flushPromises()
    ;(document.querySelector('.library-card') as HTMLElement).click()
    await flushPromises()
    expect(error).toHaveBeenCalledWith(shown)
  })
})

describe('copyText without the asynchronous clipboard', () => {
  it('copies through an off-screen text area and removes it', async () => {
    let seen: { value: string; left: string; readOnly: boolean } | undefined
    document.execCommand = vi.fn(() => {
      const area = document.querySelector('textarea')!
      seen = { value: area.value, left: area.style.left, readOnly: area.readOnly }
      return true
    })
    await copyText('/θ/')
    expect(seen).toEqual({ value: '/θ/', left: '-9999px', readOnly: true })
    expect(document.querySelector('textarea')).toBeNull()
  })

  it('fails with 当前环境不支持剪贴板 when the copy command fails', async () => {
    document.execCommand = vi.fn(() => false)
    await expect(copyText('x')).rejects.toThrow('当前环境不支持剪贴板')
    expect(document.querySelector('textarea')).toBeNull()
  })
})
