import { describe, expect, it } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { TEACHER_STORAGE_KEY } from '@/auth/loginState'
import { INITIAL_OPEN_GROUPS, MENU, openGroupsAfter, pageTitleFor } from '@/layouts/frameNavigation'
import { createAppRouter } from '@/router'

describe('page title of the top bar', () => {
  it.each([
    ['/app/questions/entry', '题库录入'],
    ['/app/questions/query', '题库查询'],
    ['/app/questions/papers', '试卷维护'],
    ['/app/questions/paper-assemble', '组装试卷'],
    ['/app/basic/knowledge-points', '知识点维护'],
    ['/app/teachers', '教师管理'],
    ['/app/students', '学员管理'],
    ['/app/settings', '系统设置'],
    ['/app', '题库管理'],
    ['/app/questions', '题库管理'],
    // The first rule that the path contains wins, wherever the text sits.
    ['/app/questions/entry/teachers', '题库录入'],
    ['/app/settings/students', '学员管理'],
  ])('%s is titled %s', (path, title) => {
    expect(pageTitleFor(path)).toBe(title)
  })
})

describe('open menu groups', () => {
  it.each([
    ['questions open from the start', INITIAL_OPEN_GROUPS, '/app/teachers', ['questions']],
    ['basic is added', ['questions'], '/app/basic/knowledge-points', ['questions', 'basic']],
    ['a group the user closed reopens on its own path', [], '/app/questions/paper-assemble', ['questions']],
    ['navigation closes nothing', ['questions', 'basic'], '/app/settings', ['questions', 'basic']],
    ['a closed group stays closed elsewhere', [], '/app/students', []],
    ['nothing is added twice', ['basic'], '/app/basic/knowledge-points', ['basic']],
  ])('%s', (_case, open, path, expected) => {
    expect(openGroupsAfter(open, path)).toEqual(expected)
  })

  it('leaves the current set unchanged', () => {
    const open = ['questions']
    openGroupsAfter(open, '/app/basic/knowledge-points')
    expect(open).toEqual(['questions'])
  })
})

describe('side menu', () => {
  it('holds the groups and items in their order, the paper assembly without an item', () => {
    const shape = MENU.map((node) =>
      'children' in node
        ? { group: node.key, label: node.label, items: node.children.map((c) => [c.label, c.key]) }
        : [node.label, node.key],
    )
    expect(shape).toEqual([
      {
        group: 'questions',
        label: '题库管理',
        items: [
          ['题库录入', '/app/questions/entry'],
          ['题库查询', '/app/questions/query'],
          ['试卷维护', '/app/questions/papers'],
        ],
      },
      { group: 'basic', label: '基础管理', items: [['知识点维护', '/app/basic/knowledge-points']] },
      ['教师管理', '/app/teachers'],
      ['学员管理', '/app/students'],
      ['系统设置', '/app/settings'],
    ])
  })

  const entries = MENU.flatMap((node) => ('children' in node ? node.children : [node]))

  it.each(entries.map((entry) => [entry.label, entry.key]))('%s opens %s inside the frame', async (_label, key) => {
    localStorage.setItem(TEACHER_STORAGE_KEY, '{"account":"mosuli"}')
    const router = createAppRouter(createMemoryHistory())
    await router.push(key)
    expect(router.currentRoute.value.path).toBe(key)
    expect(router.currentRoute.value.matched[0]?.path).toBe('/app')
    localStorage.clear()
  })
})
