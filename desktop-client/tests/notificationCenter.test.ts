import type { VueWrapper } from '@vue/test-utils'
import { message } from 'ant-design-vue'
import { afterEach, describe, expect, it, vi } from 'vitest'
import AppNotificationCenter from '@/components/AppNotificationCenter.vue'
import { NOTIFICATIONS_STORAGE_KEY, type AppNotification } from '@/lib/notifications'
import { cleanUpPage, mountWithKit, settle } from './kitSupport'
import { installShell, type SentMessage } from './shellStub'

let wrapper: VueWrapper | undefined

afterEach(cleanUpPage)

async function mountBell(): Promise<VueWrapper> {
  wrapper = await mountWithKit(AppNotificationCenter)
  return wrapper
}

/** Opens the popover, which the kit shows from an animation frame. */
async function openPanel(): Promise<void> {
  await wrapper!.get('[data-testid="notification-trigger"]').trigger('click')
  await vi.waitFor(() => expect(document.querySelector('.notification-panel')).not.toBeNull())
  await settle()
}

function panelTexts(): string[] {
  return [...document.querySelectorAll('[data-testid="notification-entry"]')].map((e) => e.textContent ?? '')
}

function dialogButtons(): { text: string; disabled: boolean }[] {
  return [...document.querySelectorAll<HTMLButtonElement>('.ant-modal-confirm-btns button')].map((b) => ({
    text: b.textContent ?? '',
    disabled: b.disabled,
  }))
}

function storedEntry(version: string, read = false): AppNotification {
  return {
    id: `app-update:${version}`, type: 'app-update', title: `发现新版本 ${version}`,
    summary: '当前版本 0.2.3，点击查看更新内容。', createdAt: '2025-03-01T08:00:00.000Z', read,
    updateInfo: { currentVersion: '0.2.3', latestVersion: version, body: '修复若干问题', checkedAt: '2025-03-01T08:00:00.000Z' },
  }
}

const offer = { rid: 3, currentVersion: '0.2.3', version: '0.2.4', body: '<b>新</b>功能', rawJson: {} }

/** A shell that offers `update` and answers the install through `install`. */
function shellOffering(update: unknown, install: (m: SentMessage) => unknown = () => ({ ok: null })) {
  return installShell((m) => {
    if (m.cmd === 'plugin:app|version') return { ok: '0.2.3' }
    if (m.cmd === 'plugin:updater|check') return { ok: update }
    if (m.cmd === 'plugin:updater|download_and_install') return install(m)
    return { ok: null }
  })
}

const send = (m: SentMessage, event: unknown) => window.__tarneloChannel?.(m.channel!, event)

describe('the notification bell', () => {
  it('outside the desktop shell makes no call and shows what is stored', async () => {
    const many = Array.from({ length: 120 }, (_, i) => storedEntry(`1.0.${i}`))
    localStorage.setItem(NOTIFICATIONS_STORAGE_KEY, JSON.stringify(many))
    await mountBell()
    expect(wrapper!.get('.ant-badge').text()).toContain('99+')
    await openPanel()
    expect(panelTexts()).toHaveLength(120)
    expect(document.querySelector('[data-testid="unread-text"]')?.textContent?.trim()).toBe('120 条未读')
  })

  it('shows 暂无通知 when there is nothing, with 全部已读 disabled', async () => {
    await mountBell()
    await openPanel()
    expect(document.querySelector('.notification-panel')?.textContent).toContain('暂无通知')
    expect(document.querySelector('[data-testid="unread-text"]')?.textContent?.trim()).toBe('全部已读')
    const markAll = [...document.querySelectorAll<HTMLButtonElement>('.notification-panel button')]
      .find((b) => b.textContent?.trim() === '全部已读')
    expect(markAll?.disabled).toBe(true)
  })

  it('records what the silent check finds and marks older offers installed', async () => {
    localStorage.setItem(NOTIFICATIONS_STORAGE_KEY, JSON.stringify([storedEntry('0.2.2', true)]))
    const shell = shellOffering(offer)
    await mountBell()
    expect(shell.sent.map((m) => m.cmd)).toEqual(['plugin:app|version', 'plugin:updater|check'])
    expect(wrapper!.get('.ant-badge').text()).toContain('1')
    await openPanel()
    const [found, older] = panelTexts()
    expect(found).toContain('发现新版本 0.2.4')
    expect(found).toContain('当前版本 0.2.3，点击查看更新内容。')
    expect(older).toContain('已更新到 0.2.2')
    expect(older).toContain('当前客户端已更新到 0.2.2。')
  })

  it('installs from the dialog up to 100 and marks the entry installed', async () => {
    let install: SentMessage | undefined
    let finish: (value: unknown) => void = () => {}
    shellOffering(offer, (m) => {
      install = m
      return new Promise((resolve) => { finish = resolve })
    })
    await mountBell()
    await openPanel()
    ;(document.querySelector('[data-testid="notification-entry"]') as HTMLButtonElement).click()
    await settle()
    expect(document.querySelector('.ant-modal-confirm-title')?.textContent).toBe('发现新版本')
    // Release notes from the network are text, never markup.
    expect(document.querySelector('[data-testid="release-notes"]')?.textContent).toBe('<b>新</b>功能')
    expect(document.querySelector('[data-testid="release-notes"] b')).toBeNull()
    expect(dialogButtons()).toEqual([{ text: '暂不更新', disabled: false }, { text: '立即更新', disabled: false }])

    ;(document.querySelectorAll<HTMLButtonElement>('.ant-modal-confirm-btns button')[1]).click()
    await settle()
    expect(dialogButtons()).toEqual([{ text: '暂不更新', disabled: true }, { text: '正在更新', disabled: true }])
    send(install!, { event: 'Started', data: { contentLength: 1000 } })
    send(install!, { event: 'Progress', data: { chunkLength: 500 } })
    await settle()
    expect(document.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow')).toBe('50')
    expect(document.querySelector('[data-testid="install-status"]')?.textContent?.trim()).toBe('正在下载更新')
    expect(document.querySelector('.ant-modal-confirm')?.textContent).not.toContain('无需重复更新')
    send(install!, { event: 'Finished' })
    await settle()
    // From "Finished" on the entry counts as installed, and the dialog says so.
    expect(document.querySelector('.ant-modal-confirm')?.textContent).toContain('当前客户端已更新到该版本，无需重复更新。')
    expect(dialogButtons()).toEqual([{ text: '暂不更新', disabled: true }, { text: '正在更新', disabled: true }])
    expect(document.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow')).toBe('100')
    expect(document.querySelector('[data-testid="install-status"]')?.textContent?.trim()).toBe('更新安装完成，正在重启')
    const saved = JSON.parse(localStorage.getItem(NOTIFICATIONS_STORAGE_KEY) ?? '[]') as AppNotification[]
    expect(saved[0]).toMatchObject({ read: true, title: '已更新到 0.2.4', updateInfo: { installed: true } })
    finish({ ok: null })
  })

  it('keeps the dialog open after a failed install and says why', async () => {
    const toast = vi.spyOn(message, 'error')
    shellOffering(offer, (m) => {
      send(m, { event: 'Started', data: { contentLength: 100 } })
      send(m, { event: 'Progress', data: { chunkLength: 10 } })
      return { err: 'the update signature does not match the update key' }
    })
    await mountBell()
    await openPanel()
    ;(document.querySelector('[data-testid="notification-entry"]') as HTMLButtonElement).click()
    await settle()
    ;(document.querySelectorAll<HTMLButtonElement>('.ant-modal-confirm-btns button')[1]).click()
    await settle()
    expect(toast).toHaveBeenCalledWith('the update signature does not match the update key')
    expect(document.querySelector('[data-testid="install-status"]')?.textContent?.trim()).toBe('更新安装失败')
    expect(dialogButtons()).toEqual([{ text: '暂不更新', disabled: false }, { text: '立即更新', disabled: false }])
  })

  it('refuses a stored offer that a fresh check no longer makes', async () => {
    const toast = vi.spyOn(message, 'error')
    localStorage.setItem(NOTIFICATIONS_STORAGE_KEY, JSON.stringify([storedEntry('0.2.4')]))
    const shell = shellOffering({ ...offer, version: '0.2.5' })
    await mountBell()
    await openPanel()
    const old = [...document.querySelectorAll<HTMLButtonElement>('[data-testid="notification-entry"]')]
      .find((b) => b.textContent?.includes('0.2.4'))!
    old.click()
    await settle()
    ;(document.querySelectorAll<HTMLButtonElement>('.ant-modal-confirm-btns button')[1]).click()
    await settle()
    expect(toast).toHaveBeenCalledWith('Error: 当前更新信息已失效，请稍后重新检查。')
    expect(document.querySelector('[data-testid="install-status"]')?.textContent?.trim()).toBe('更新下载失败')
    expect(shell.sent.some((m) => m.cmd === 'plugin:updater|download_and_install')).toBe(false)
  })

  it('offers only 已更新 and 关闭 for a version that is installed', async () => {
    localStorage.setItem(NOTIFICATIONS_STORAGE_KEY, JSON.stringify([storedEntry('0.2.3')]))
    shellOffering(null)
    await mountBell()
    await openPanel()
    expect(panelTexts()[0]).toContain('已更新到 0.2.3')
    ;(document.querySelector('[data-testid="notification-entry"]') as HTMLButtonElement).click()
    await settle()
    expect(document.querySelector('.ant-modal-confirm')?.textContent).toContain('当前客户端已更新到该版本，无需重复更新。')
    expect(dialogButtons()).toEqual([{ text: '关闭', disabled: false }, { text: '已更新', disabled: true }])
  })
})
