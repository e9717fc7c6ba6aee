// What the main frame derives from the current route: the top bar's title,
// the side menu's entries and which menu groups are open.

export interface MenuEntry {
  /** The route the entry opens, also its menu key. */
  key: string
  label: string
}

export interface MenuGroup {
  key: string
  label: string
  children: MenuEntry[]
}

export type MenuNode = MenuEntry | MenuGroup

export const MENU: readonly MenuNode[] = [
  {
    key: 'questions',
    label: '题库管理',
    children: [
      { key: '/app/questions/entry', label: '题库录入' },
      { key: '/app/questions/query', label: '题库查询' },
      { key: '/app/questions/papers', label: '试卷维护' },
    ],
  },
  {
    key: 'basic',
    label: '基础管理',
    children: [{ key: '/app/basic/knowledge-points', label: '知识点维护' }],
  },
  { key: '/app/teachers', label: '教师管理' },
  { key: '/app/students', label: '学员管理' },
  { key: '/app/settings', label: '系统设置' },
]

/** Tried in order; the first whose text the path contains gives the title. */
const TITLES: readonly (readonly [string, string])[] = [
  ['/questions/entry', '题库录入'],
  ['/questions/query', '题库查询'],
  ['/questions/papers', '试卷维护'],
  ['/questions/paper-assemble', '组装试卷'],
  ['/basic/knowledge-points', '知识点维护'],
  ['teachers', '教师管理'],
  ['students', '学员管理'],
  ['settings', '系统设置'],
]

export const DEFAULT_TITLE = '题库管理'

export function pageTitleFor(path: string): string {
  return TITLES.find(([fragment]) => path.includes(fragment))?.[1] ?? DEFAULT_TITLE
}

/** Groups open when the frame is created. */
export const INITIAL_OPEN_GROUPS: readonly string[] = ['questions']

/**
 * The open groups after navigating to `path`: the group of the path is added,
 * none is ever closed (only the user closes groups).
 */
export function openGroupsAfter(open: readonly string[], path: string): string[] {
  const next = [...open]
  if (path.includes('/questions') && !next.includes('questions')) next.push('questions')
  if (path.includes('/basic') && !next.includes('basic')) next.push('basic')
  return next
}
