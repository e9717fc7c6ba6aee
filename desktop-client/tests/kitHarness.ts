// Beyond kitSupport: components mounted as `App` shows them (inside the
// kit's configuration provider), waiting for what the kit shows late, the
// confirmations and the tree rows of the component tests.
import { mount, type DOMWrapper, type VueWrapper } from '@vue/test-utils'
import { ConfigProvider } from 'ant-design-vue'
import { afterEach } from 'vitest'
import { defineComponent, h, type Component } from 'vue'
import type { TreeNode } from '@/api/records'
import { kitConfig, kitPlugin } from '@/kit'
import { clearKit, settle } from './kitSupport'
import { removeShell } from './shellStub'

export { settle }

/** The kit's confirmation on screen (not one that is closing). */
export const confirmation = () => document.querySelector('.ant-modal-confirm:not(.ant-zoom-leave)')

export const confirmButtons = () => [...document.querySelectorAll<HTMLButtonElement>('.ant-modal-confirm-btns button')]

export function treeRecord(id: number, parentId: number | null, name = `n${id}`, sortOrder = 0): TreeNode {
  return { id, parentId, name, sortOrder, createdAt: '', updatedAt: '' }
}

const mounted: VueWrapper[] = []

/**
 * Mounts `component` as the page shows it: inside the kit's configuration
 * provider with the page's configuration (as `App` gives it). The wrapper's
 * props go to the component; `findComponent` reaches it for its events.
 * `useKitTests` unmounts it after the test.
 */
export function mountInKit(component: Component, props: Record<string, unknown> = {}): VueWrapper {
  const Host = defineComponent({
    inheritAttrs: false,
    setup(_, { attrs }) {
      return () =>
        h(ConfigProvider, { theme: kitConfig.theme, autoInsertSpaceInButton: kitConfig.autoInsertSpaceInButton }, () =>
          h(component, attrs),
        )
    },
  })
  const wrapper = mount(Host, { props, global: { plugins: [kitPlugin] }, attachTo: document.body })
  mounted.push(wrapper)
  return wrapper
}

/**
 * Sets up a file of component tests: after each test the mounted components,
 * the kit's dialogs and toasts, and the shell stand-in are removed.
 */
export function useKitTests(): void {
  afterEach(async () => {
    for (const wrapper of mounted.splice(0)) wrapper.unmount()
    await clearKit()
    removeShell()
  })
}

/** The first element matching `selector` once the kit has shown it (within about a second). */
export async function shown<E extends Element = HTMLElement>(selector: string): Promise<E> {
  for (let attempt = 0; attempt < 50; attempt += 1) {
    const element = document.querySelector<E>(selector)
    if (element) return element
    await new Promise((resolve) => setTimeout(resolve, 20))
    await settle()
  }
  throw new Error(`nothing shows ${selector}`)
}

/** Opens the "..." menu of a tree row and picks `entry`. */
export async function pickFromNodeMenu(row: DOMWrapper<Element>, entry: string): Promise<void> {
  await row.get('.node-more').trigger('click')
  const menu = await shown('.ant-dropdown:not(.ant-dropdown-hidden) .ant-dropdown-menu')
  const item = [...menu.querySelectorAll<HTMLElement>('.ant-dropdown-menu-item')].find(
    (element) => element.textContent?.trim() === entry,
  )
  if (!item) throw new Error(`no menu entry ${entry}`)
  item.click()
  await settle()
}
