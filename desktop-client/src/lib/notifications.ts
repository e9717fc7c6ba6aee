// The update notifications of the bell: a JSON array in local storage, newest
// first. Every change writes the whole array back at once, and only a change
// writes.

import { hasReached } from '@/lib/versionOrder'

export const NOTIFICATIONS_STORAGE_KEY = 'tarnelo_notifications'
export const UPDATE_NOTIFICATION_TYPE = 'app-update'
export const NO_RELEASE_NOTES_TEXT = '本次更新暂无详细说明。'

/** The facts of one offered update. */
export interface AppUpdateInfo {
  /** The version the program ran when the entry was written or last marked installed. */
  currentVersion: string
  latestVersion: string
  body: string
  /** ISO 8601 UTC time of the check that wrote the entry. */
  checkedAt: string
  installed?: boolean
}

export interface AppNotification {
  id: string
  type: typeof UPDATE_NOTIFICATION_TYPE
  title: string
  summary: string
  /** ISO 8601 UTC time of the check that first found this version. */
  createdAt: string
  read: boolean
  updateInfo: AppUpdateInfo
}

export function updateNotificationId(version: string): string {
  return `app-update:${version}`
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function isNotification(value: unknown): value is AppNotification {
  if (!isRecord(value)) return false
  const info = value.updateInfo
  return (
    typeof value.id === 'string' &&
    typeof value.title === 'string' &&
    typeof value.summary === 'string' &&
    typeof value.createdAt === 'string' &&
    value.type === UPDATE_NOTIFICATION_TYPE &&
    typeof value.read === 'boolean' &&
    isRecord(info) &&
    typeof info.currentVersion === 'string' &&
    typeof info.latestVersion === 'string'
  )
}

function timeOf(text: string): number {
  const time = Date.parse(text)
  return Number.isNaN(time) ? Number.NEGATIVE_INFINITY : time
}

function newestFirst(list: AppNotification[]): AppNotification[] {
  return [...list].sort((a, b) => {
    const x = timeOf(a.createdAt)
    const y = timeOf(b.createdAt)
    return x === y ? 0 : x < y ? 1 : -1
  })
}

/** The entry for `info`, its title and summary derived from it. */
function withDerivedTexts(entry: Omit<AppNotification, 'title' | 'summary'>): AppNotification {
  const { latestVersion, currentVersion, installed } = entry.updateInfo
  return {
    ...entry,
    title: installed === true ? `已更新到 ${latestVersion}` : `发现新版本 ${latestVersion}`,
    summary:
      installed === true
        ? `当前客户端已更新到 ${latestVersion}。`
        : `当前版本 ${currentVersion}，点击查看更新内容。`,
  }
}

/** The stored list: valid entries only, newest first; empty for anything unreadable. */
export function readNotifications(storage: Storage): AppNotification[] {
  const raw = storage.getItem(NOTIFICATIONS_STORAGE_KEY)
  if (raw === null) return []
  let parsed: unknown
  try {
    parsed = JSON.parse(raw)
  } catch {
    return []
  }
  return Array.isArray(parsed) ? newestFirst(parsed.filter(isNotification)) : []
}

/**
 * Whether an entry's update counts as installed: it says so, or the running
 * version (else the entry's own `currentVersion`) has reached its offer.
 */
export function countsAsInstalled(entry: AppNotification, runningVersion: string): boolean {
  if (entry.updateInfo.installed === true) return true
  const current = runningVersion !== '' ? runningVersion : entry.updateInfo.currentVersion
  return hasReached(current, entry.updateInfo.latestVersion)
}

/** The list of the bell, kept in `storage`. */
export class NotificationStore {
  private items: AppNotification[]

  constructor(private readonly storage: Storage) {
    this.items = readNotifications(storage)
  }

  get list(): readonly AppNotification[] {
    return this.items
  }

  get unreadCount(): number {
    return this.items.filter((n) => !n.read).length
  }

  /** Records an offered update; the version's earlier entry keeps its time and read state. */
  recordUpdate(info: AppUpdateInfo): void {
    const id = updateNotificationId(info.latestVersion)
    const old = this.items.find((n) => n.id === id)
    const entry = withDerivedTexts({
      id,
      type: UPDATE_NOTIFICATION_TYPE,
      createdAt: old?.createdAt ?? info.checkedAt,
      read: old?.read ?? false,
      updateInfo: info,
    })
    this.commit(newestFirst([entry, ...this.items.filter((n) => n.id !== id)]))
  }

  markRead(id: string): void {
    if (!this.items.some((n) => n.id === id && !n.read)) return
    this.commit(this.items.map((n) => (n.id === id ? { ...n, read: true } : n)))
  }

  markAllRead(): void {
    if (this.unreadCount === 0) return
    this.commit(this.items.map((n) => (n.read ? n : { ...n, read: true })))
  }

  /** Every entry whose offer `version` has reached becomes installed at `version`. */
  markInstalledUpTo(version: string): void {
    if (version === '') return
    let changed = false
    const next = this.items.map((n) => {
      if (n.updateInfo.installed === true || !hasReached(version, n.updateInfo.latestVersion)) return n
      changed = true
      return withDerivedTexts({ ...n, updateInfo: { ...n.updateInfo, currentVersion: version, installed: true } })
    })
    if (changed) this.commit(next)
  }

  markInstalled(id: string): void {
    if (!this.items.some((n) => n.id === id && n.updateInfo.installed !== true)) return
    this.commit(
      this.items.map((n) =>
        n.id === id ? withDerivedTexts({ ...n, updateInfo: { ...n.updateInfo, installed: true } }) : n,
      ),
    )
  }

  private commit(next: AppNotification[]): void {
    this.items = next
    this.storage.setItem(NOTIFICATIONS_STORAGE_KEY, JSON.stringify(next))
  }
}

function twoDigits(n: number): string {
  return String(n).padStart(2, '0')
}

/** `createdAt` in local time as "YYYY-MM-DD HH:mm"; empty when it is no time. */
export function formatNotificationTime(text: string): string {
  const date = new Date(text)
  if (Number.isNaN(date.getTime())) return ''
  return (
    `${date.getFullYear()}-${twoDigits(date.getMonth() + 1)}-${twoDigits(date.getDate())} ` +
    `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`
  )
}
