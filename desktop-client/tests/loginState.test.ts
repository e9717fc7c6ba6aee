import { afterEach, describe, expect, it } from 'vitest'
import {
  TEACHER_STORAGE_KEY,
  hasStoredTeacher,
  storeTeacher,
  teacherAuthorName,
  teacherDisplayName,
} from '@/auth/loginState'

afterEach(() => localStorage.clear())

describe('teacher name shown by the frame and recorded as author', () => {
  it.each([
    ['nothing stored', null, '未登录', ''],
    ['a name', '{"name":"王老师","account":"wang"}', '王老师', '王老师'],
    ['an empty name', '{"name":"","account":"wang"}', 'wang', 'wang'],
    ['no name member', '{"account":"wang"}', 'wang', 'wang'],
    ['neither name nor account', '{"name":"","account":""}', '教师', ''],
    ['an empty object', '{}', '教师', ''],
    ['text that is not JSON', '{"name":', '教师', ''],
    ['an empty item', '', '教师', ''],
    ['JSON null', 'null', '教师', ''],
    ['a JSON string', '"wang"', '教师', ''],
    ['a name that is not text', '{"name":5,"account":"wang"}', 'wang', 'wang'],
  ])('%s', (_case, raw, shown, author) => {
    expect(teacherDisplayName(raw)).toBe(shown)
    expect(teacherAuthorName(raw)).toBe(author)
  })
})

describe('login state', () => {
  it.each([
    ['absent', null, false],
    ['empty', '', false],
    ['a teacher', '{"account":"mosuli"}', true],
    ['corrupted', 'not json', true],
  ])('an item that is %s counts as logged in: %s', (_case, raw, loggedIn) => {
    if (raw !== null) localStorage.setItem(TEACHER_STORAGE_KEY, raw)
    expect(hasStoredTeacher()).toBe(loggedIn)
  })

  it('stores the answered teacher as JSON, never a password', () => {
    const teacher = {
      id: 1, account: 'mosuli', password: 'secret', name: '', phone: '', remark: '',
      status: 'active', createdAt: '2024-01-01 00:00:00', updatedAt: '2024-01-01 00:00:00',
    }
    storeTeacher(teacher)
    const { password: _password, ...expected } = teacher
    expect(JSON.parse(localStorage.getItem(TEACHER_STORAGE_KEY) ?? '')).toEqual(expected)
  })
})
