import { describe, expect, it } from 'vitest'
import { difficultyLabel, questionDay, showsOptions } from '@/lib/questionDisplay'
import { defaultPaperTitle, movedItem, withoutQuestion } from '@/lib/paperSheet'
import {
  analyseCart,
  categoryForest,
  categoryLabel,
  categoryNames,
  distribution,
  initialFilterForm,
  queryFilters,
} from '@/lib/questionQuery'
import { makeOptions, makeQuestion } from './questionFixture'

describe('question display rules', () => {
  it.each([
    [undefined, '未设置'],
    [null, '未设置'],
    [0, '未设置'],
    [-1, '未设置'],
    [Number.NaN, '未设置'],
    [1, '★☆☆☆☆'],
    [4, '★★★★☆'],
    [7, '★★★★★'],
  ])('difficulty %s is labelled %s', (difficulty, label) => {
    expect(difficultyLabel(difficulty)).toBe(label)
  })

  it('labels an unset difficulty with the given text', () => {
    expect(difficultyLabel(0, '未设置难度')).toBe('未设置难度')
  })

  it.each([
    ['单选题', 2, true],
    ['多选题', 1, true],
    ['单选题', 0, false],
    ['填空题', 2, false],
    ['计算题', 4, false],
    ['', 4, false],
  ])('a %s with %i options shows them: %s', (questionType, count, shown) => {
    const options = makeOptions(['a', 'b', 'c', 'd'].slice(0, count))
    expect(showsOptions({ questionType, options })).toBe(shown)
  })

  it.each([
    ['2024-05-02 09:00:00', '2024-05-01 08:00:00', '2024-05-02'],
    ['', '2024-05-01 08:00:00', '2024-05-01'],
    ['', '', '-'],
  ])('update %j, creation %j show the day %s', (updatedAt, createdAt, day) => {
    expect(questionDay({ updatedAt, createdAt })).toBe(day)
  })
})

describe('query filters', () => {
  it('leaves the category out while none is chosen and always includes the subtree', () => {
    const form = initialFilterForm()
    expect(JSON.parse(JSON.stringify(queryFilters(form)))).toEqual({
      includeChildren: true, title: '', year: '', tag: '', knowledgePoint: '',
    })
    expect(queryFilters({ ...form, categoryId: 3, title: ' 函数 ', year: '2026' })).toEqual({
      categoryId: 3, includeChildren: true, title: ' 函数 ', year: '2026', tag: '', knowledgePoint: '',
    })
  })
})

describe('category forest', () => {
  const category = (id: number, parentId: number | null, name: string) => ({
    id, parentId, name, sortOrder: 0, createdAt: '', updatedAt: '',
  })
  const list = [
    category(3, 1, '函数'),
    category(1, null, '数学'),
    category(5, 0, '语文'),
    category(4, 3, '二次函数'),
    category(6, 99, '孤儿'),
    category(2, 1, '几何'),
  ]

  it('puts each category under a listed parent, else among the roots, in list order', () => {
    const shape = (nodes: ReturnType<typeof categoryForest>): unknown =>
      nodes.map((node) => [node.name, shape(node.children)])
    expect(shape(categoryForest(list))).toEqual([
      ['数学', [['函数', [['二次函数', []]]], ['几何', []]]],
      ['语文', []],
      ['孤儿', []],
    ])
  })

  it('names a category, or 未分类 when there is none or it is not listed', () => {
    const names = categoryNames(list)
    expect(categoryLabel(names, 4)).toBe('二次函数')
    expect(categoryLabel(names, null)).toBe('未分类')
    expect(categoryLabel(names, 42)).toBe('未分类')
  })
})

describe('cart analysis', () => {
  it('counts names in order of first appearance with rounded percents', () => {
    expect(distribution(['单选题', '填空题', '单选题'])).toEqual([
      { name: '单选题', count: 2, percent: 67 },
      { name: '填空题', count: 1, percent: 33 },
    ])
    expect(distribution([])).toEqual([])
  })

  it('analyses only the cart questions among the results', () => {
    const results = [
      makeQuestion(9, { questionType: '单选题', difficulty: 3 }),
      makeQuestion(8, { questionType: '', difficulty: 0 }),
    ]
    expect(analyseCart(results, [9, 15, 21])).toEqual({
      cartCount: 3,
      analysableCount: 1,
      notInList: 2,
      types: [{ name: '单选题', count: 1, percent: 100 }],
      difficulties: [{ name: '★★★☆☆', count: 1, percent: 100 }],
    })
    const both = analyseCart(results, [8, 9])
    expect(both.types.map((row) => row.name)).toEqual(['单选题', '未设置'])
    expect(both.difficulties).toEqual([
      { name: '★★★☆☆', count: 1, percent: 50 },
      { name: '未设置', count: 1, percent: 50 },
    ])
    expect(analyseCart(results, [])).toMatchObject({ cartCount: 0, analysableCount: 0, notInList: 0, types: [] })
  })
})

describe('paper sheet', () => {
  it.each([
    [new Date(2026, 0, 5, 7, 3), '试卷-202601050703'],
    [new Date(2025, 11, 31, 23, 59, 59), '试卷-202512312359'],
  ])('the default title at %s is %s', (at, title) => {
    expect(defaultPaperTitle(at)).toBe(title)
  })

  it.each([
    [1, -1, ['b', 'a', 'c']],
    [1, 1, ['a', 'c', 'b']],
    [0, -1, undefined],
    [2, 1, undefined],
    [5, -1, undefined],
  ])('moving item %i by %i gives %j', (index, step, moved) => {
    const list = ['a', 'b', 'c']
    expect(movedItem(list, index, step)).toEqual(moved)
    expect(list).toEqual(['a', 'b', 'c'])
  })

  it('removes a question with its picture and only its own option pictures', () => {
    const sheet = {
      questions: [makeQuestion(1), makeQuestion(12), makeQuestion(2)],
      imageMap: { 1: 'data:1', 12: 'data:12', 2: '' },
      optionImageMap: { '1:A': 'a', '1:B': '', '12:A': 'x', '2:C': 'c' },
    }
    const left = withoutQuestion(sheet, 1)
    expect(left.questions.map((question) => question.id)).toEqual([12, 2])
    expect(left.imageMap).toEqual({ 12: 'data:12', 2: '' })
    expect(left.optionImageMap).toEqual({ '12:A': 'x', '2:C': 'c' })
    expect(sheet.questions).toHaveLength(3)
  })
})
