import type { VueWrapper } from '@vue/test-utils'
import { message } from 'ant-design-vue'
import { describe, expect, it, vi } from 'vitest'
import type { Student, Teacher } from '@/api/records'
import StudentView from '@/views/StudentView.vue'
import TeacherView from '@/views/TeacherView.vue'
import { mountInKit, settle, shown, useKitTests } from './kitHarness'
import { installShell, type SentMessage } from './shellStub'

useKitTests()

let wrapper: VueWrapper | undefined

function teacher(id: number, status = 'enabled'): Teacher {
  return {
    id, account: `t${id}`, name: `教师${id}`, phone: '', remark: '', status,
    createdAt: '2024-05-01 08:00:00', updatedAt: `2024-05-0${(id % 9) + 1} 08:00:00`,
  }
}

const student: Student = {
  id: 7, name: '李雷', phone: '139', grade: '初二', school: '一中', remark: '',
  createdAt: '2024-05-01 08:00:00', updatedAt: '2024-05-02 08:00:00',
}

type Replies = Record<string, (sent: SentMessage) => unknown>

function shellWith(replies: Replies) {
  return installShell((sent) => replies[sent.cmd]?.(sent) ?? { err: `unexpected ${sent.cmd}` })
}

async function mountView(view: typeof TeacherView | typeof StudentView) {
  wrapper = mountInKit(view)
  await settle()
}

const headers = () => wrapper!.findAll('th').map((th) => th.text())
const bodyRows = () => wrapper!.findAll('tbody tr.ant-table-row')
const drawer = () => document.querySelector<HTMLElement>('.ant-drawer-open .ant-drawer-content')
const drawerButtons = () => [...drawer()!.querySelectorAll<HTMLButtonElement>('.ant-drawer-footer button')]

function fieldOf(label: string): HTMLInputElement | HTMLTextAreaElement {
  const item = [...drawer()!.querySelectorAll('.ant-form-item')].find(
    (element) => element.querySelector('label')?.textContent === label,
  )
  return item!.querySelector('input, textarea')!
}

async function type(label: string, text: string) {
  const field = fieldOf(label)
  field.value = text
  field.dispatchEvent(new Event('input'))
  await settle()
}

async function click(element: HTMLElement) {
  element.click()
  await settle()
}

const buttonNamed = (text: string) => wrapper!.findAll('button').find((b) => b.text() === text)!
const linksOf = (row: number) => bodyRows()[row]!.findAll('a')

describe('the teacher register', () => {
  it('lists ten teachers a page with the status tags', async () => {
    const teachers = Array.from({ length: 11 }, (_, i) => teacher(11 - i, i === 0 ? 'locked' : 'enabled'))
    shellWith({ teacher_list: () => ({ ok: teachers }) })
    await mountView(TeacherView)
    expect(wrapper!.get('h2.page-title').text()).toBe('教师管理')
    expect(headers()).toEqual(['账号', '姓名', '手机号', '状态', '更新时间', '操作'])
    expect(bodyRows()).toHaveLength(10)
    const tags = bodyRows().map((row) => [row.get('.ant-tag').text(), row.get('.ant-tag').classes('ant-tag-green')])
    expect(tags[0]).toEqual(['停用', false])
    expect(tags[1]).toEqual(['启用', true])
    expect(wrapper!.findAll('.ant-pagination-item').map((item) => item.text())).toEqual(['1', '2'])
  })

  it('opens an edit with an empty password and then a new teacher without the id', async () => {
    const shell = shellWith({
      teacher_list: () => ({ ok: [teacher(3)] }),
      teacher_save: () => ({ ok: teacher(4) }),
    })
    await mountView(TeacherView)
    await click(linksOf(0)[0]!.element)
    expect(drawer()!.querySelector('.ant-drawer-title')!.textContent).toBe('教师信息')
    expect(fieldOf('登录账号').value).toBe('t3')
    expect(fieldOf('登录密码').value).toBe('')
    expect(fieldOf('登录密码').getAttribute('placeholder')).toBe('不修改可留空')
    expect(drawerButtons().map((b) => b.textContent)).toEqual(['取消', '保存'])
    await click(drawerButtons()[0]!)
    expect(drawer()).toBeNull()

    await buttonNamed('新增教师').trigger('click')
    await settle()
    expect(fieldOf('登录账号').value).toBe('')
    const required = [...drawer()!.querySelectorAll('.ant-form-item-required')].map((l) => l.textContent)
    expect(required).toEqual(['登录账号', '教师姓名'])
    await type('登录账号', 'wang')
    const warning = vi.spyOn(message, 'warning')
    await click(drawerButtons()[1]!)
    expect(warning).toHaveBeenCalledWith('请填写账号和教师姓名')
    await type('教师姓名', '王老师')
    await click(drawerButtons()[1]!)
    const saved = shell.sent.find((s) => s.cmd === 'teacher_save')!.args.teacher as Record<string, unknown>
    expect(saved).not.toHaveProperty('id')
    expect(saved).toMatchObject({ account: 'wang', name: '王老师', password: '', status: 'enabled' })
    expect(drawer()).toBeNull()
    expect(shell.sent.filter((s) => s.cmd === 'teacher_list')).toHaveLength(2)
  })

  it('keeps the drawer and what was typed when the save fails, and the rows when a load fails', async () => {
    let listed = 0
    shellWith({
      teacher_list: () => (++listed === 1 ? { ok: [teacher(3)] } : { err: 'database is locked' }),
      teacher_save: () => ({ err: 'UNIQUE constraint failed: teachers.account' }),
      teacher_delete: () => ({ ok: true }),
    })
    const error = vi.spyOn(message, 'error')
    await mountView(TeacherView)
    await buttonNamed('新增教师').trigger('click')
    await settle()
    await type('登录账号', 't3')
    await type('教师姓名', '重复')
    await click(drawerButtons()[1]!)
    expect(error).toHaveBeenCalledWith('UNIQUE constraint failed: teachers.account')
    expect(fieldOf('登录账号').value).toBe('t3')
    expect(drawerButtons()[1]!.className).not.toContain('ant-btn-loading')

    await click(drawerButtons()[0]!)
    await click(linksOf(0)[1]!.element)
    expect((await shown('.ant-popover')).textContent).toContain('确认删除该教师？')
    await click(document.querySelector<HTMLButtonElement>('.ant-popconfirm-buttons .ant-btn-primary')!)
    expect(error).toHaveBeenCalledWith('database is locked')
    expect(bodyRows()).toHaveLength(1)
  })
})

describe('the student register', () => {
  it('lists, edits and deletes students', async () => {
    const shell = shellWith({
      student_list: () => ({ ok: [student] }),
      student_save: () => ({ ok: student }),
      student_delete: () => ({ ok: true }),
    })
    await mountView(StudentView)
    expect(wrapper!.get('h2.page-title').text()).toBe('学员管理')
    expect(headers()).toEqual(['姓名', '手机号', '年级', '学校', '更新时间', '操作'])
    expect(bodyRows()[0]!.findAll('td').map((td) => td.text()).slice(0, 5)).toEqual([
      '李雷', '139', '初二', '一中', '2024-05-02 08:00:00',
    ])

    await click(linksOf(0)[0]!.element)
    expect(drawer()!.querySelector('.ant-drawer-title')!.textContent).toBe('学员信息')
    await type('姓名', '')
    const warning = vi.spyOn(message, 'warning')
    await click(drawerButtons()[1]!)
    expect(warning).toHaveBeenCalledWith('请填写学员姓名')
    await type('姓名', '韩梅梅')
    await click(drawerButtons()[1]!)
    expect(shell.sent.find((s) => s.cmd === 'student_save')!.args.student).toMatchObject({ id: 7, name: '韩梅梅' })

    await click(linksOf(0)[1]!.element)
    expect((await shown('.ant-popover')).textContent).toContain('确认删除该学员？')
    await click(document.querySelector<HTMLButtonElement>('.ant-popconfirm-buttons .ant-btn-primary')!)
    expect(shell.sent.find((s) => s.cmd === 'student_delete')!.args).toEqual({ id: 7 })
    expect(shell.sent.filter((s) => s.cmd === 'student_list')).toHaveLength(3)
  })
})
