// What tests that render the component kit share.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { Modal, message } from 'ant-design-vue'
import type { Component } from 'vue'
import { kitPlugin } from '@/kit'
import { removeShell } from './shellStub'

// The kit's responsive helpers ask for media queries, which jsdom lacks.
window.matchMedia ??= ((query: string) => ({
  matches: false, media: query, onchange: null,
  addListener: () => {}, removeListener: () => {},
  addEventListener: () => {}, removeEventListener: () => {}, dispatchEvent: () => false,
})) as unknown as typeof window.matchMedia

/** Lets promises, the kit's timers and its re-renders run. */
export async function settle(): Promise<void> {
  for (let round = 0; round < 5; round += 1) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
}

/** Closes the kit's static dialogs and toasts and empties the document. */
export async function clearKit(): Promise<void> {
  Modal.destroyAll()
  message.destroy()
  await settle()
  document.body.innerHTML = ''
}

let mounted: VueWrapper | undefined

/** Mounts `component` into the document with the kit installed. */
export async function mountWithKit(component: Component): Promise<VueWrapper> {
  mounted = mount(component, { global: { plugins: [kitPlugin] }, attachTo: document.body })
  await settle()
  return mounted
}

/** After each test: unmounts, clears the kit, the shell stand-in and local storage. */
export async function cleanUpPage(): Promise<void> {
  mounted?.unmount()
  mounted = undefined
  await clearKit()
  removeShell()
  localStorage.clear()
}
