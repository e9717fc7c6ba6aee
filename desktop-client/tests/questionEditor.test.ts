import { describe, expect, it } from 'vitest'
import type { KnowledgePoint } from '@/api/records'
import {
  appendOption,
  defaultOptions,
  indexKnowledgePoints,
  knowledgeIdsFromNames,
  knowledgeNamesOf,
  MAX_OPTIONS,
  newEditorQuestion,
  optionColumns,
  removeOption,
  routeNumber,
  savePayload,
  teacherCreatedBy,
} from '@/lib/questionEditor'

function point(id: number, name: string, parentId: number | null = null): KnowledgePoint {
  return { id, parentId, name, sortOrder: 0, createdAt: '', updatedAt: '' }
}

describe('route numbers', () => {
  it.each([
    ['7', 7],
    [['7', '9'], 7],
    ['0', null],
    ['abc', null],
    ['', null],
    [undefined, null],
    [[], null],
    [[null], null],
  ])('%j gives %j', (value, expected) => {
    expect(routeNumber(value)).toBe(expected)
  })
})

describe('the stored teacher as author', () => {
  it.each([
    [JSON.stringify({ name: '王老师', account: 'wang' }), '王老师'],
    [JSON.stringify({ name: '', account: 'wang' }), 'wang'],
    [JSON.stringify({}), ''],
    ['{broken', ''],
    ['"text"', ''],
    [null, ''],
  ])('%s gives %j', (raw, expected) => {
    expect(teacherCreatedBy(raw)).toBe(expected)
  })
})

describe('options', () => {
  it('renumbers after a delete: the former C keeps its content and image under B', () => {
    const options = defaultOptions().map((option) => ({ ...option, content: `内容${option.optionKey}`, imageText: option.optionKey === 'C' ? 'assets/images/c.png' : '' }))
    expect(removeOption(options, 1)).toEqual([
      { optionKey: 'A', content: '内容A', imageText: '', sortOrder: 1 },
      { optionKey: 'B', content: '内容C', imageText: 'assets/images/c.png', sortOrder: 2 },
      { optionKey: 'C', content: '内容D', imageText: '', sortOrder: 3 },
    ])
  })

  it('adds the next letter and stops at Z', () => {
    expect(appendOption(defaultOptions()).at(-1)).toEqual({ optionKey: 'E', content: '', imageText: '', sortOrder: 5 })
    let options = defaultOptions()
    for (let i = 0; i < 40; i += 1) options = appendOption(options)
    expect(options).toHaveLength(MAX_OPTIONS)
    expect(options.at(-1)?.optionKey).toBe('Z')
  })

  it.each([
    ['singleRow', 3, 180, 'repeat(3, minmax(180px, 1fr))'],
    ['singleRow', 0, 96, 'repeat(1, minmax(96px, 1fr))'],
    ['singleColumn', 4, 180, 'minmax(0, 1fr)'],
    ['twoColumn', 4, 96, 'repeat(2, minmax(0, 1fr))'],
  ] as const)('lays %s out for %i options', (layout, count, min, columns) => {
    expect(optionColumns(layout, count, min)).toBe(columns)
  })
})

describe('knowledge points', () => {
  const points = [point(3, '函数'), point(5, '导数', 3), point(8, '孤儿', 99), point(9, '数列')]
  const index = indexKnowledgePoints(points)

  it('builds the forest with orphans as roots and expands the roots', () => {
    expect(index.tree.map((node) => [node.title, node.children.map((child) => child.title)])).toEqual([
      ['函数', ['导数']], ['孤儿', []], ['数列', []],
    ])
    expect(index.rootIds).toEqual([3, 8, 9])
  })

  it('finds ids by exact names only when no ids are set (id rule)', () => {
    expect(knowledgeIdsFromNames([], ['导数，不存在', '函数'], index.nameToId)).toEqual([5, 3])
    expect(knowledgeIdsFromNames([9], ['函数'], index.nameToId)).toEqual([9])
  })

  it('takes the names of the ids and drops ids without one (name rule)', () => {
    expect(knowledgeNamesOf([5, 42, 3], index.idToName)).toEqual(['导数', '函数'])
  })
})

describe('the save payload', () => {
  it('sends no options for other types, split tags and names, and no id for a new question', () => {
    const record = { ...newEditorQuestion(7, '王老师'), title: 't', stem: 's', questionType: '填空题' }
    record.tags = ['a，b;c', 'a']
    record.knowledgePoints = ['函数']
    const payload = savePayload(record)
    expect('id' in payload).toBe(false)
    expect(payload).toMatchObject({
      categoryId: 7, createdBy: '王老师', options: [], tags: ['a', 'b', 'c'], knowledgePoints: ['函数'], knowledgePointIds: [],
    })
    expect(record.options).toHaveLength(4)
  })

  it('keeps an edited question\'s id, times and stored author, and its options for option types', () => {
    const record = {
      ...newEditorQuestion(null, ''), id: 12, createdBy: '原作者', createdAt: '2024-01-01 00:00:00',
      questionType: '单选题', year: '', knowledgePointIds: [42],
    }
    expect(savePayload(record)).toMatchObject({
      id: 12, createdBy: '原作者', createdAt: '2024-01-01 00:00:00', year: '', knowledgePointIds: [42],
      options: defaultOptions(),
    })
  })
})
