import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { message } from 'ant-design-vue'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, type Router } from 'vue-router'
import App from '@/App.vue'
import { OUTSIDE_SHELL_TEXT } from '@/api/commandClient'
import { TEACHER_STORAGE_KEY } from '@/auth/loginState'
import { kitPlugin } from '@/kit'
import { createAppRouter } from '@/router'
import './kitSupport'
import { installShell, removeShell } from './shellStub'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  removeShell()
  localStorage.clear()
})

async function startAt(path: string): Promise<Router> {
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  wrapper = mount(App, { global: { plugins: [kitPlugin, router] }, attachTo: document.body })
  await flushPromises()
  return router
}

async function settle(): Promise<void> {
  for (let round = 0; round < 5; round += 1) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
}

function inputs() {
  const page = wrapper!
  return {
    account: page.get<HTMLInputElement>('input[autocomplete="username"]'),
    password: page.get<HTMLInputElement>('input[autocomplete="current-password"]'),
  }
}

const answered = {
  id: 1, account: 'mosuli', name: '', phone: '', remark: '', status: 'active',
  createdAt: '2024-05-01 08:00:00', updatedAt: '2024-05-01 08:00:00',
}

describe('login view', () => {
  it('opens at the start even with a stored teacher, with the built-in account filled in', async () => {
    localStorage.setItem(TEACHER_STORAGE_KEY, JSON.stringify(answered))
    const router = await startAt('/')
    expect(router.currentRoute.value.path).toBe('/login')
    expect(inputs().account.element.value).toBe('mosuli')
    expect(inputs().password.element.value).toBe('')
    expect(wrapper!.get('img').attributes('alt')).toBe('澜卷阁')
    expect(wrapper!.get('button[type="submit"]').text()).toBe('登录')
  })

  it('logs in with the typed texts, stores the teacher and opens the question entry', async () => {
    const shell = installShell((sent) => (sent.cmd === 'login' ? { ok: answered } : { ok: null }))
    const router = await startAt('/login')
    await inputs().account.setValue(' mosuli ')
    await inputs().password.setValue('pass word')
    await wrapper!.get('form').trigger('submit')
    await settle()
    // The login goes first; the frame's bell then checks for updates through
    // the shell's own calls and the question entry loads its own data.
    const backendCalls = shell.sent.filter((m) => !m.cmd.startsWith('plugin:'))
    expect(backendCalls[0]).toEqual({ cmd: 'login', args: { account: ' mosuli ', password: 'pass word' } })
    expect(backendCalls.filter((m) => m.cmd === 'login')).toHaveLength(1)
    expect(JSON.parse(localStorage.getItem(TEACHER_STORAGE_KEY) ?? 'null')).toEqual(answered)
    expect(router.currentRoute.value.path).toBe('/app/questions/entry')
    // The account shows where the name is empty.
    expect(wrapper!.get('[data-testid="teacher-name"]').text()).toBe('mosuli')
    expect(wrapper!.get('[data-testid="page-title"]').text()).toBe('题库录入')
  })

  it.each([
    ['the backend refusal unchanged', true, '账号或密码错误'],
    ['the refusal outside the shell as an Error', false, `Error: ${OUTSIDE_SHELL_TEXT}`],
  ])('shows %s and keeps the form', async (_case, inShell, shown) => {
    if (inShell) installShell(() => ({ err: '账号或密码错误' }))
    const toast = vi.spyOn(message, 'error')
    const router = await startAt('/login')
    await inputs().password.setValue('wrong')
    await wrapper!.get('form').trigger('submit')
    await settle()
    expect(toast).toHaveBeenCalledWith(shown)
    expect(router.currentRoute.value.path).toBe('/login')
    expect(localStorage.getItem(TEACHER_STORAGE_KEY)).toBeNull()
    expect(inputs().account.element.value).toBe('mosuli')
    expect(inputs().password.element.value).toBe('wrong')
    expect(wrapper!.find('.ant-btn-loading').exists()).toBe(false)
  })

  it('asks for an empty password and sends nothing', async () => {
    const shell = installShell()
    await startAt('/login')
    await wrapper!.get('form').trigger('submit')
    await settle()
    expect(wrapper!.text()).toContain('请输入密码')
    expect(shell.sent).toEqual([])
  })
})

describe('main frame', () => {
  it('on the paper assembly route titles it, opens 题库管理 and selects no item', async () => {
    localStorage.setItem(TEACHER_STORAGE_KEY, '{"name":"王老师","account":"wang"}')
    await startAt('/app/questions/paper-assemble')
    expect(wrapper!.get('[data-testid="page-title"]').text()).toBe('组装试卷')
    expect(wrapper!.get('[data-testid="teacher-name"]').text()).toBe('王老师')
    expect(wrapper!.find('.ant-menu-item-selected').exists()).toBe(false)
    const openGroups = wrapper!.findAll('.ant-menu-submenu-open').map((group) => group.text())
    expect(openGroups).toHaveLength(1)
    expect(openGroups[0]).toContain('题库管理')
  })

  it('opens a menu entry by its route and selects it', async () => {
    localStorage.setItem(TEACHER_STORAGE_KEY, '{"account":"wang"}')
    const router = await startAt('/app')
    const entry = wrapper!.findAll('.ant-menu-item').find((item) => item.text() === '系统设置')
    await entry!.trigger('click')
    await settle()
    expect(router.currentRoute.value.path).toBe('/app/settings')
    expect(wrapper!.get('.ant-menu-item-selected').text()).toBe('系统设置')
    expect(wrapper!.get('[data-testid="page-title"]').text()).toBe('系统设置')
  })

  it('退出 forgets the teacher, returns to the login and the guard keeps the frame shut', async () => {
    localStorage.setItem(TEACHER_STORAGE_KEY, '{"account":"wang"}')
    const router = await startAt('/app/students')
    const logout = wrapper!.findAll('button').find((button) => button.text() === '退出')
    await logout!.trigger('click')
    await settle()
    expect(localStorage.getItem(TEACHER_STORAGE_KEY)).toBeNull()
    expect(router.currentRoute.value.path).toBe('/login')
    await router.push('/app/students')
    expect(router.currentRoute.value.path).toBe('/login')
  })
})
