import { beforeEach, describe, expect, it, vi } from 'vitest'
import {
  countsAsInstalled,
  formatNotificationTime,
  NOTIFICATIONS_STORAGE_KEY,
  NotificationStore,
  readNotifications,
  type AppNotification,
  type AppUpdateInfo,
} from '@/lib/notifications'

const storage = window.localStorage

function facts(latestVersion: string, checkedAt: string, currentVersion = '0.2.3'): AppUpdateInfo {
  return { currentVersion, latestVersion, body: 'notes', checkedAt }
}

/** A store holding offers of 0.2.4 and then `later`. */
function storeWithTwo(later = '0.2.5'): NotificationStore {
  const store = new NotificationStore(storage)
  store.recordUpdate(facts('0.2.4', '2025-03-01T08:00:00.000Z'))
  store.recordUpdate(facts(later, '2025-03-02T08:00:00.000Z'))
  return store
}

function stored(): AppNotification[] {
  return JSON.parse(storage.getItem(NOTIFICATIONS_STORAGE_KEY) ?? 'null')
}

function entry(id: string, createdAt: string, extra: Partial<AppNotification> = {}): AppNotification {
  return {
    id, type: 'app-update', title: 't', summary: 's', createdAt, read: false,
    updateInfo: { currentVersion: '0.2.3', latestVersion: id.slice('app-update:'.length), body: '', checkedAt: createdAt },
    ...extra,
  }
}

beforeEach(() => storage.clear())

describe('reading the stored notifications', () => {
  it('starts empty for no item, unparsable text or anything but an array', () => {
    expect(readNotifications(storage)).toEqual([])
    for (const raw of ['{not json', '{"id":"x"}', '"text"', 'null', '7']) {
      storage.setItem(NOTIFICATIONS_STORAGE_KEY, raw)
      expect(readNotifications(storage), raw).toEqual([])
    }
  })

  it('drops invalid entries and sorts the rest newest first', () => {
    const valid = [entry('app-update:0.2.4', '2025-01-01T00:00:00.000Z'), entry('app-update:0.2.5', '2025-02-01T00:00:00.000Z')]
    const invalid = [
      null, 'x', [],
      { ...valid[0], type: 'other' },
      { ...valid[0], read: 'no' },
      { ...valid[0], title: 3 },
      { ...valid[0], updateInfo: { currentVersion: '0.2.3' } },
      { ...valid[0], updateInfo: null },
    ]
    storage.setItem(NOTIFICATIONS_STORAGE_KEY, JSON.stringify([valid[0], ...invalid, valid[1]]))
    expect(readNotifications(storage).map((n) => n.id)).toEqual(['app-update:0.2.5', 'app-update:0.2.4'])
  })
})

describe('the notification store', () => {
  it('records an update with derived texts, unread, first', () => {
    const store = storeWithTwo()
    expect(store.list.map((n) => n.id)).toEqual(['app-update:0.2.5', 'app-update:0.2.4'])
    expect(store.list[0]).toEqual({
      id: 'app-update:0.2.5',
      type: 'app-update',
      title: '发现新版本 0.2.5',
      summary: '当前版本 0.2.3，点击查看更新内容。',
      createdAt: '2025-03-02T08:00:00.000Z',
      read: false,
      updateInfo: facts('0.2.5', '2025-03-02T08:00:00.000Z'),
    })
    expect(store.unreadCount).toBe(2)
    expect(stored()).toEqual(store.list)
  })

  it('keeps one entry per version, with its first time and its read state', () => {
    const store = new NotificationStore(storage)
    store.recordUpdate(facts('0.2.4', '2025-03-01T08:00:00.000Z'))
    store.markRead('app-update:0.2.4')
    store.recordUpdate({ ...facts('0.2.4', '2025-03-05T08:00:00.000Z'), body: 'newer notes' })
    expect(store.list).toHaveLength(1)
    expect(store.list[0]).toMatchObject({
      createdAt: '2025-03-01T08:00:00.000Z',
      read: true,
      updateInfo: { body: 'newer notes', checkedAt: '2025-03-05T08:00:00.000Z' },
    })
    expect(new NotificationStore(storage).list).toEqual(store.list)
  })

  it('marks one or all read, writing only when something changed', () => {
    const store = storeWithTwo()
    const write = vi.spyOn(Storage.prototype, 'setItem')
    store.markRead('app-update:0.2.4')
    expect(store.unreadCount).toBe(1)
    store.markRead('app-update:0.2.4')
    store.markRead('app-update:9.9.9')
    expect(write).toHaveBeenCalledTimes(1)
    store.markAllRead()
    expect(store.unreadCount).toBe(0)
    store.markAllRead()
    expect(write).toHaveBeenCalledTimes(2)
    expect(stored().every((n) => n.read)).toBe(true)
  })

  it('marks installed every entry that the running version has reached', () => {
    const store = storeWithTwo('0.2.6')
    const write = vi.spyOn(Storage.prototype, 'setItem')
    store.markInstalledUpTo('')
    store.markInstalledUpTo('0.2.3')
    expect(write).not.toHaveBeenCalled()
    store.markInstalledUpTo('0.2.5')
    const [later, done] = store.list
    expect(later.title).toBe('发现新版本 0.2.6')
    expect(done).toMatchObject({
      title: '已更新到 0.2.4',
      summary: '当前客户端已更新到 0.2.4。',
      updateInfo: { currentVersion: '0.2.5', installed: true },
    })
    store.markInstalledUpTo('0.2.5')
    expect(write).toHaveBeenCalledTimes(1)
  })

  it('does not count a pre-release as having reached its release', () => {
    const store = new NotificationStore(storage)
    store.recordUpdate(facts('1.2.3', '2025-03-01T08:00:00.000Z', '1.2.3-beta.2'))
    store.markInstalledUpTo('1.2.3-beta.2')
    expect(store.list[0].title).toBe('发现新版本 1.2.3')
    expect(countsAsInstalled(store.list[0], '1.2.3-beta.2')).toBe(false)
    expect(countsAsInstalled(store.list[0], '1.2.3')).toBe(true)
    expect(countsAsInstalled(store.list[0], '')).toBe(false)
  })

  it('marks one entry installed by id, keeping its current version', () => {
    const store = new NotificationStore(storage)
    store.recordUpdate(facts('0.2.4', '2025-03-01T08:00:00.000Z'))
    const write = vi.spyOn(Storage.prototype, 'setItem')
    store.markInstalled('app-update:0.2.4')
    store.markInstalled('app-update:0.2.4')
    store.markInstalled('app-update:9.9.9')
    expect(write).toHaveBeenCalledTimes(1)
    expect(store.list[0]).toMatchObject({
      title: '已更新到 0.2.4',
      updateInfo: { currentVersion: '0.2.3', installed: true },
    })
    expect(countsAsInstalled(store.list[0], '0.2.3')).toBe(true)
  })
})

describe('the time of a notification', () => {
  it('is local year-month-day hour:minute, empty for no time', () => {
    const local = new Date(2025, 2, 7, 9, 5, 3)
    expect(formatNotificationTime(local.toISOString())).toBe('2025-03-07 09:05')
    expect(formatNotificationTime('soon')).toBe('')
  })
})
