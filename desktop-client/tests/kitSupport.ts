// What tests that render the component kit share.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { Modal, message, notification, type ModalFuncProps } from 'ant-design-vue'
import { afterAll } from 'vitest'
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

/** Lets `frames` animation frames pass, with what they start. */
async function passFrames(frames: number): Promise<void> {
  for (let frame = 0; frame < frames; frame += 1) {
    await flushPromises()
    await new Promise((resolve) => requestAnimationFrame(() => resolve(undefined)))
  }
}

// The kit takes a static dialog down once its closing animation has run, on a
// timer as long as the animation. Every file that shows the kit waits for the
// dialogs it opened to be taken down before its document goes away: taken
// down later, a dialog would reach for a document that is gone (on a busy
// machine, when a file's last test closes one).
const dialogsNotTakenDown = new Set<object>()
type StaticDialog = (config: ModalFuncProps) => ReturnType<typeof Modal.confirm>
const staticDialogs = Modal as unknown as Record<string, StaticDialog>
for (const kind of ['confirm', 'info', 'success', 'error', 'warning', 'warn']) {
  const open = staticDialogs[kind]!
  staticDialogs[kind] = (config) => {
    const dialog = {}
    dialogsNotTakenDown.add(dialog)
    return open({
      ...config,
      afterClose: () => {
        dialogsNotTakenDown.delete(dialog)
        config.afterClose?.()
      },
    })
  }
}

afterAll(async () => {
  Modal.destroyAll()
  message.destroy()
  notification.destroy()
  for (let round = 0; round < 1000 && dialogsNotTakenDown.size > 0; round += 1) {
    await new Promise((resolve) => setTimeout(resolve, 10))
  }
  await passFrames(2)
  await settle()
})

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
