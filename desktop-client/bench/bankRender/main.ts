// The render bench page: the real question bank view inside the real frame,
// fed a generated list. It reports the time from the list's answer to the
// painted first screen, and to the end of a scroll through the whole list.
import 'ant-design-vue/dist/reset.css'
import { createApp, nextTick } from 'vue'
import App from '@/App.vue'
import { TEACHER_STORAGE_KEY } from '@/auth/loginState'
import { installKit } from '@/kit'
import { createAppRouter } from '@/router'
import '@/styles/global.css'
import { benchState } from './fixture'

declare global {
  interface Window {
    __benchResult?: { firstScreenMs: number; scrolledMs: number; cards: number; steps: number }
  }
}

const query = new URLSearchParams(window.location.search)
const size = Number(query.get('n') ?? '1000')
const scrollThrough = query.get('scroll') !== '0'
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))
const painted = async () => {
  await frame()
  await frame()
}
const cardCount = () => document.querySelectorAll('.bank-card').length

async function waitFor(test: () => boolean): Promise<void> {
  while (!test()) await frame()
}

async function run(): Promise<void> {
  await waitFor(() => benchState.answeredAt > 0 && cardCount() > 0)
  await nextTick()
  document.body.getBoundingClientRect()
  await painted()
  const firstScreenMs = performance.now() - benchState.answeredAt
  // Scroll to the end of the list as a reader dragging the scroll bar down
  // would: to the bottom, again and again while more cards come, until the
  // last card is in view.
  const area = document.querySelector<HTMLElement>('.bank-questions')!
  let steps = 0
  while (scrollThrough && (cardCount() < size || area.scrollTop + area.clientHeight < area.scrollHeight - 1)) {
    area.scrollTop = area.scrollHeight
    await painted()
    steps += 1
  }
  const scrolledMs = performance.now() - benchState.answeredAt
  window.__benchResult = { firstScreenMs, scrolledMs, cards: scrollThrough ? cardCount() : size, steps }
}

window.localStorage.setItem(TEACHER_STORAGE_KEY, JSON.stringify({ id: 1, account: 'mosuli', name: '蓝老师' }))
window.location.hash = '#/app/questions/entry'
const app = createApp(App)
installKit(app)
app.use(createAppRouter()).mount('#app')
void run()
