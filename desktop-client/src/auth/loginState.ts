// The page's login state: the teacher answered by `login`, kept as JSON text
// in local storage. Its presence alone means "logged in"; the backend never
// sees it.

import type { Teacher } from '@/api/records'

export const TEACHER_STORAGE_KEY = 'tarnelo_teacher'

/** True when a teacher item is stored and not empty (valid JSON or not). */
export function hasStoredTeacher(storage: Storage = window.localStorage): boolean {
  const raw = storage.getItem(TEACHER_STORAGE_KEY)
  return raw !== null && raw !== ''
}

/** Stores the logged-in teacher, replacing any earlier one. */
export function storeTeacher(teacher: Teacher, storage: Storage = window.localStorage): void {
  // Local storage is plain text on disk: never keep a password there.
  const { password: _password, ...kept } = teacher
  storage.setItem(TEACHER_STORAGE_KEY, JSON.stringify(kept))
}

export function clearTeacher(storage: Storage = window.localStorage): void {
  storage.removeItem(TEACHER_STORAGE_KEY)
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined
}

/** The stored teacher item as a JSON object, or undefined when it is not one. */
function parsedTeacher(raw: string): Record<string, unknown> | undefined {
  let parsed: unknown
  try {
    parsed = JSON.parse(raw)
  } catch {
    return undefined
  }
  return typeof parsed === 'object' && parsed !== null ? (parsed as Record<string, unknown>) : undefined
}

/**
 * The name the frame shows for a stored teacher item: its name, else its
 * account, else 教师; 未登录 when nothing is stored and 教师 when the item is
 * not a JSON object.
 */
export function teacherDisplayName(raw: string | null): string {
  if (raw === null) return '未登录'
  const record = parsedTeacher(raw)
  return nonEmptyText(record?.name) ?? nonEmptyText(record?.account) ?? '教师'
}

/** The account of the stored teacher; undefined when there is none or it is unreadable. */
export function storedTeacherAccount(storage: Storage = window.localStorage): string | undefined {
  const raw = storage.getItem(TEACHER_STORAGE_KEY)
  if (raw === null) return undefined
  try {
    const parsed: unknown = JSON.parse(raw)
    return typeof parsed === 'object' && parsed !== null
      ? nonEmptyText((parsed as Record<string, unknown>).account)
      : undefined
  } catch {
    return undefined
  }
}

export function storedTeacherName(storage: Storage = window.localStorage): string {
  return teacherDisplayName(storage.getItem(TEACHER_STORAGE_KEY))
}

/**
 * The author recorded on what the teacher creates: the stored teacher's name,
 * else its account, else "" (also when nothing readable is stored).
 */
export function teacherAuthorName(raw: string | null): string {
  const record = raw === null ? undefined : parsedTeacher(raw)
  return nonEmptyText(record?.name) ?? nonEmptyText(record?.account) ?? ''
}

export function storedTeacherAuthor(storage: Storage = window.localStorage): string {
  return teacherAuthorName(storage.getItem(TEACHER_STORAGE_KEY))
}
