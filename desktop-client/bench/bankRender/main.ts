// The render bench page: the real question bank view inside the real frame,
// fed a generated list. It reports the time from the list's answer to the
// painted first screen, and to the end of a scroll through the whole list,
// with how many cards were in the page at most.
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
    __benchResult?: BenchResult | { error: string }
  }
}

interface BenchResult {
  firstScreenMs: number
  scrolledMs: number
  /** Distinct positions that were in the page during the scroll. */
  seen: number
  /** The most cards in the page at once. */
  mostCards: number
  lastPosition: number
  steps: number
}

const query = new URLSearchParams(window.location.search)
const scrollThrough = query.get('scroll') !== '0'
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))
const painted = async () => {
  await frame()
  await frame()
}
const badges = () => Array.from(document.querySelectorAll('.bank-card .position-badge'), (badge) => Number(badge.textContent))

async function waitFor(test: () => boolean): Promise<void> {
  while (!test()) await frame()
}

async function run(): Promise<void> {
  await waitFor(() => benchState.answeredAt > 0 && badges().length > 0)
  await nextTick()
  document.body.getBoundingClientRect()
  await painted()
  const firstScreenMs = performance.now() - benchState.answeredAt
  // Page through the whole list as a reader pressing Page Down would: a
  // screen further, painted, again and again until the view ends with the
  // list. Every card passes through the view.
  const area = document.querySelector<HTMLElement>('.bank-questions')!
  const seen = new Set<number>(badges())
  let mostCards = seen.size
  let steps = 0
  const atEnd = () => area.scrollTop + area.clientHeight >= area.scrollHeight - 1
  while (scrollThrough && !(atEnd() && seen.has(benchState.size))) {
    area.scrollTop += area.clientHeight
    await painted()
    const shown = badges()
    for (const position of shown) seen.add(position)
    mostCards = Math.max(mostCards, shown.length)
    steps += 1
  }
  const scrolledMs = performance.now() - benchState.answeredAt
  window.__benchResult = { firstScreenMs, scrolledMs, seen: seen.size, mostCards, lastPosition: Math.max(...badges()), steps }
}

window.localStorage.setItem(TEACHER_STORAGE_KEY, JSON.stringify({ id: 1, account: 'mosuli', name: '蓝老师' }))
window.location.hash = '#/app/questions/entry'
const app = createApp(App)
installKit(app)
app.use(createAppRouter()).mount('#app')
run().catch((error: unknown) => {
  window.__benchResult = { error: String(error) }
})
