import type { VueWrapper } from '@vue/test-utils'
import { message } from 'ant-design-vue'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { TEACHER_STORAGE_KEY } from '@/auth/loginState'
import SettingsView from '@/views/SettingsView.vue'
import { cleanUpPage, mountWithKit, settle } from './kitSupport'
import { installShell, type SentMessage } from './shellStub'

let wrapper: VueWrapper | undefined

afterEach(cleanUpPage)

const settings = { dataLibraryPath: null, currentTeacherAccount: null }

function shell(answers: Record<string, (m: SentMessage) => unknown>) {
  return installShell((m) => {
    const answer = answers[m.cmd]
    if (answer) return answer(m)
    if (m.cmd === 'plugin:app|version') return { ok: '0.2.3' }
    if (m.cmd === 'get_app_settings') return { ok: settings }
    return { ok: null }
  })
}

async function mountView(): Promise<VueWrapper> {
  wrapper = await mountWithKit(SettingsView)
  return wrapper
}

const text = (id: string) => wrapper!.get(`[data-testid="${id}"]`).text()

describe('the settings view', () => {
  it('shows the version, the library and the account with their fallbacks', async () => {
    localStorage.setItem(TEACHER_STORAGE_KEY, JSON.stringify({ account: 'wang', name: '王老师' }))
    shell({})
    await mountView()
    expect(text('app-version')).toBe('0.2.3')
    expect(text('library-path')).toBe('尚未选择')
    expect(text('account')).toBe('wang')
    expect(wrapper!.text()).toContain(' SQLite 存结构化数据，图片、批注板和导出文件存用户指定目录。 ')
    expect(wrapper!.get('[data-testid="check-update"]').element.textContent).toBe(' 检查更新 ')
    localStorage.clear()
    wrapper!.unmount()
    shell({ get_app_settings: () => ({ ok: { dataLibraryPath: '/lib/TarneloData', currentTeacherAccount: 'li' } }) })
    await mountView()
    expect(text('library-path')).toBe('/lib/TarneloData')
    expect(text('account')).toBe('li')
  })

  it('shows 未记录 without an account and the error of a failed read unchanged', async () => {
    const toast = vi.spyOn(message, 'error')
    shell({ get_app_settings: () => ({ err: '数据仓库目录不存在，请重新选择' }) })
    await mountView()
    expect(toast).toHaveBeenCalledWith('数据仓库目录不存在，请重新选择')
    expect(text('account')).toBe('未记录')
  })

  it('sets the library chosen in the folder picker, and does nothing when none is chosen', async () => {
    const success = vi.spyOn(message, 'success')
    const picked: unknown[] = [null, ['/home/t/题库']]
    const sent = shell({
      'plugin:dialog|open': () => ({ ok: picked.shift() }),
      init_data_library_dir: (m) => ({ ok: { dataLibraryPath: `${m.args.path}/TarneloData`, currentTeacherAccount: null } }),
    }).sent
    await mountView()
    await wrapper!.get('[data-testid="choose-library"]').trigger('click')
    await settle()
    expect(sent.filter((m) => m.cmd === 'init_data_library_dir')).toEqual([])
    expect(success).not.toHaveBeenCalled()
    await wrapper!.get('[data-testid="choose-library"]').trigger('click')
    await settle()
    expect(sent.filter((m) => m.cmd.includes('dialog') || m.cmd.startsWith('init'))).toEqual([
      { cmd: 'plugin:dialog|open', args: { options: { directory: true, multiple: false, title: '选择澜卷阁基础数据仓库目录' } } },
      { cmd: 'plugin:dialog|open', args: { options: { directory: true, multiple: false, title: '选择澜卷阁基础数据仓库目录' } } },
      { cmd: 'init_data_library_dir', args: { path: '/home/t/题库' } },
    ])
    expect(success).toHaveBeenCalledWith('数据仓库已设置')
    expect(text('library-path')).toBe('/home/t/题库/TarneloData')
  })

  it.each([
    ['no update', { ok: null }, '已是最新版本', 'success', '已是最新版本'],
    ['a network failure', { err: 'error sending request for url (https://u/tarnelo/latest.json): Connection refused' },
      '检查更新失败', 'error', '连接更新服务失败，请稍后重试或检查当前网络。'],
    ['a bad release', { err: 'Could not fetch a valid release JSON from the remote' },
      '检查更新失败', 'error', 'Could not fetch a valid release JSON from the remote'],
  ])('checks by hand and reports %s', async (_case, answer, status, kind, shown) => {
    const toast = vi.spyOn(message, kind as 'success' | 'error')
    shell({ 'plugin:updater|check': () => answer })
    await mountView()
    await wrapper!.get('[data-testid="check-update"]').trigger('click')
    await settle()
    expect(text('update-status')).toBe(status)
    expect(toast).toHaveBeenCalledWith(shown)
  })

  it('offers a found update and shows the install in its row', async () => {
    let install: SentMessage | undefined
    shell({
      'plugin:updater|check': () => ({ ok: { rid: 1, currentVersion: '0.2.3', version: '0.2.4', body: '', rawJson: {} } }),
      'plugin:updater|download_and_install': (m) => {
        install = m
        return new Promise(() => {})
      },
    })
    await mountView()
    await wrapper!.get('[data-testid="check-update"]').trigger('click')
    await settle()
    expect(text('update-status')).toBe('发现新版本 0.2.4')
    const dialog = document.querySelector('.ant-modal-confirm')!
    expect(dialog.textContent).toContain('最新版本：0.2.4')
    expect(dialog.textContent).not.toContain('更新内容：')
    ;(dialog.querySelectorAll<HTMLButtonElement>('.ant-modal-confirm-btns button')[1]).click()
    await settle()
    expect(text('update-status')).toBe('正在下载更新')
    const send = (event: unknown) => window.__tarneloChannel?.(install!.channel!, event)
    send({ event: 'Started', data: { contentLength: 0 } })
    send({ event: 'Progress', data: { chunkLength: 10 } })
    await settle()
    expect(text('update-status')).toBe('正在下载更新')
    expect(wrapper!.find('.ant-progress').exists()).toBe(true)
    expect(wrapper!.get('[data-testid="check-update"]').attributes('disabled')).toBeDefined()
    send({ event: 'Finished' })
    await settle()
    expect(text('update-status')).toBe('更新安装完成，正在重启')
  })
})
