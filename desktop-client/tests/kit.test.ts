import { mount } from '@vue/test-utils'
import { Modal, message } from 'ant-design-vue'
import { afterEach, describe, expect, it } from 'vitest'
import { createApp, nextTick } from 'vue'
import { createMemoryHistory } from 'vue-router'
import App from '@/App.vue'
import { kitPlugin } from '@/kit'
import { createAppRouter } from '@/router'
import { FONT_STACK } from '@/theme'
import './kitSupport'

// The kit's static dialogs render on their own, outside the page's root
// provider, so they must see the page's configuration through the kit.
createApp({ render: () => null }).use(kitPlugin)

async function settle(): Promise<void> {
  for (let round = 0; round < 4; round += 1) {
    await nextTick()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
}

afterEach(async () => {
  Modal.destroyAll()
  message.destroy()
  await settle()
  document.body.innerHTML = ''
})

describe('the kit as the page configures it', () => {
  it('shows two-character texts of a static confirmation as written', async () => {
    Modal.confirm({ title: '确认删除该题目？', okText: '删除', cancelText: '取消' })
    await settle()
    const texts = [...document.querySelectorAll('.ant-modal-confirm-btns button')].map((b) => b.textContent)
    expect(texts).toEqual(['取消', '删除'])
  })

  it('gives static confirmations the page theme', async () => {
    Modal.confirm({ title: '确认清空试题栏？', okText: '确定' })
    await settle()
    const styles = [...document.querySelectorAll('style')].map((s) => s.textContent ?? '').join('\n')
    expect(styles).toContain('#0f8f83')
  })

  it('gives the kit controls of the page the page font stack', async () => {
    const router = createAppRouter(createMemoryHistory())
    await router.push('/login')
    const wrapper = mount(App, { global: { plugins: [kitPlugin, router] }, attachTo: document.body })
    await settle()
    const styles = [...document.querySelectorAll('style')].map((s) => s.textContent ?? '')
    // The kit writes its rules without spaces after commas.
    const stack = FONT_STACK.replace(/,\s*/g, ',')
    for (const control of ['.ant-btn', '.ant-input', '.ant-form-item-label']) {
      expect(styles.some((css) => css.includes(control) && css.includes(`font-family:${stack}`)), control).toBe(true)
    }
    wrapper.unmount()
  })
})
