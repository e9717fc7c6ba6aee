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
import { benchState, benchQuestions } from './fixture'
import { mathSegments } from '@/lib/mathSegments'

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
  const qs = benchQuestions().slice(0, 200)
  const tk = performance.now()
  for (const q of qs) { mathSegments(q.stem); for (const o of q.options) mathSegments(o.content) }
  const katexPerCard = (performance.now() - tk) / qs.length
  const idle: number[] = []
  for (let i = 0; i < 20; i++) { const t = performance.now(); await frame(); idle.push(performance.now() - t) }
  const f1: number[] = [], f2: number[] = [], work: number[] = []
  let tA = 0
  document.addEventListener('scroll', () => { tA = performance.now() }, { capture: true })
  area.addEventListener('scroll', () => { work.push(performance.now() - tA) })
  while (scrollThrough && !(atEnd() && seen.has(benchState.size))) {
    const t0 = performance.now()
    area.scrollTop += area.clientHeight
    await frame()
    const t1 = performance.now()
    await frame()
    f1.push(t1 - t0); f2.push(performance.now() - t1)
    const shown = badges()
    for (const position of shown) seen.add(position)
    mostCards = Math.max(mostCards, shown.length)
    steps += 1
  }
  const scrolledMs = performance.now() - benchState.answeredAt
  const wl = (window as any).__wl
  const med = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)]
  ;(window as any).__debug = { idle: med(idle), f1: med(f1), f2: med(f2), katexPerCard, calls: wl.calls / steps, measure: wl.measure / steps, view: wl.view / steps, work: med(work), workMax: Math.max(...work), n: work.length }
  console.log(JSON.stringify((window as any).__debug))
  window.__benchResult = { debug: (window as any).__debug, firstScreenMs, scrolledMs, seen: seen.size, mostCards, lastPosition: Math.max(...badges()), steps }
}

const experiments: Record<string, string> = {
  body: '.bank-card-body { display: block !important } .bank-card-body > * + * { margin-top: 10px }',
  option: '.bank-card-option { display: block !important } .bank-card-option .math-text { display: inline }',
  wrap: '.math-text { overflow-wrap: normal !important; word-break: normal !important; white-space: normal !important }',
  contain: '.bank-row { contain: layout style }',
  grid: '.bank-card-options { display: block !important }',
}
for (const name of (query.get('css') ?? '').split(',').filter(Boolean)) {
  const style = document.createElement('style')
  style.textContent = experiments[name]!
  document.head.append(style)
}
window.localStorage.setItem(TEACHER_STORAGE_KEY, JSON.stringify({ id: 1, account: 'mosuli', name: '蓝老师' }))
window.location.hash = '#/app/questions/entry'
const app = createApp(App)
installKit(app)
app.use(createAppRouter()).mount('#app')
run().catch((error: unknown) => {
  window.__benchResult = { error: String(error) }
})
