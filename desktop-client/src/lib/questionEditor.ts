// The rules of the question editor's form: defaults, route numbers, options,
// knowledge point ids and names, and the save payload.

import type { KnowledgePoint, Question, QuestionOption, QuestionPayload } from '@/api/records'
import { splitNameList } from '@/lib/nameList'

/** The six question types, in button order. */
export const QUESTION_TYPES = ['单选题', '多选题', '填空题', '证明题', '计算题', '解答题'] as const

/** The types whose questions carry options. */
export function isOptionType(questionType: string): boolean {
  return questionType === '单选题' || questionType === '多选题'
}

/** An option of the form; loaded options keep their stored id. */
export type EditorOption = Omit<QuestionOption, 'id'> & { id?: number | null }

/** The editor's record. A new question has no `id` (nor times) at all. */
export type EditorQuestion = Omit<Question, 'id' | 'createdAt' | 'updatedAt' | 'options'> & {
  id?: number
  createdAt?: string
  updatedAt?: string
  options: EditorOption[]
}

/** Option keys run from A to Z. */
export const MAX_OPTIONS = 26

function optionAt(position: number): EditorOption {
  return { optionKey: String.fromCharCode(65 + position), content: '', imageText: '', sortOrder: position + 1 }
}

/** The four empty options A to D. */
export function defaultOptions(): EditorOption[] {
  return [0, 1, 2, 3].map(optionAt)
}

/** The form of a new question. */
export function newEditorQuestion(categoryId: number | null, createdBy: string): EditorQuestion {
  return {
    categoryId,
    title: '',
    stem: '',
    imageText: '',
    year: '',
    questionNo: '',
    questionType: '',
    difficulty: 0,
    answer: '',
    analysis: '',
    createdBy,
    options: defaultOptions(),
    tags: [],
    knowledgePoints: [],
    knowledgePointIds: [],
  }
}

/** The form of a stored question: every field of the answer, copied. */
export function editorQuestionOf(question: Question): EditorQuestion {
  return {
    ...question,
    options: question.options.map((option) => ({ ...option })),
    tags: [...question.tags],
    knowledgePoints: [...question.knowledgePoints],
    knowledgePointIds: [...question.knowledgePointIds],
  }
}

/**
 * A route parameter or query value as a record id: its first value as a
 * number; 0, nothing or not a number gives none.
 */
export function routeNumber(value: unknown): number | null {
  const first = Array.isArray(value) ? value[0] : value
  if (first === null || first === undefined) return null
  const number = Number(first)
  return Number.isNaN(number) || number === 0 ? null : number
}

/** `createdBy` of a new question: the stored teacher's name, else account, else empty. */
export function teacherCreatedBy(raw: string | null): string {
  if (raw === null) return ''
  try {
    const teacher: unknown = JSON.parse(raw)
    if (typeof teacher !== 'object' || teacher === null) return ''
    const { name, account } = teacher as Record<string, unknown>
    if (typeof name === 'string' && name !== '') return name
    if (typeof account === 'string' && account !== '') return account
  } catch {
    // An unreadable entry names nobody.
  }
  return ''
}

/** The options with one more at the end, or unchanged once Z is taken. */
export function appendOption(options: readonly EditorOption[]): EditorOption[] {
  if (options.length >= MAX_OPTIONS) return [...options]
  return [...options, optionAt(options.length)]
}

/** Keys A, B, C ... and sort orders 1, 2, 3 ... by position. */
export function renumberOptions(options: readonly EditorOption[]): EditorOption[] {
  return options.map((option, index) => ({
    ...option,
    optionKey: String.fromCharCode(65 + index),
    sortOrder: index + 1,
  }))
}

/** The options without the one at `index`, renumbered. */
export function removeOption(options: readonly EditorOption[], index: number): EditorOption[] {
  return renumberOptions(options.filter((_option, at) => at !== index))
}

export type OptionLayout = 'singleRow' | 'singleColumn' | 'twoColumn'

export const OPTION_LAYOUTS: Array<{ value: OptionLayout; label: string }> = [
  { value: 'singleRow', label: '一行' },
  { value: 'singleColumn', label: '一列' },
  { value: 'twoColumn', label: '两列' },
]

/** The grid columns of `count` option cards, each at least `minWidth` px in one row. */
export function optionColumns(layout: OptionLayout, count: number, minWidth: number): string {
  switch (layout) {
    case 'singleRow':
      return `repeat(${Math.max(1, count)}, minmax(${minWidth}px, 1fr))`
    case 'singleColumn':
      return 'minmax(0, 1fr)'
    case 'twoColumn':
      return 'repeat(2, minmax(0, 1fr))'
  }
}

/** A node of the knowledge point select. */
export interface KnowledgeNode {
  title: string
  value: number
  children: KnowledgeNode[]
}

export interface KnowledgeIndex {
  idToName: Map<number, string>
  nameToId: Map<string, number>
  tree: KnowledgeNode[]
  rootIds: number[]
}

/**
 * The knowledge points as maps and a forest: a node is a child when its
 * parent is set and listed, otherwise a root (orphans included); siblings in
 * list order.
 */
export function indexKnowledgePoints(points: readonly KnowledgePoint[]): KnowledgeIndex {
  const idToName = new Map<number, string>()
  const nameToId = new Map<string, number>()
  const nodes = new Map<number, KnowledgeNode>()
  for (const point of points) {
    idToName.set(point.id, point.name)
    if (!nameToId.has(point.name)) nameToId.set(point.name, point.id)
    nodes.set(point.id, { title: point.name, value: point.id, children: [] })
  }
  const tree: KnowledgeNode[] = []
  for (const point of points) {
    const node = nodes.get(point.id)!
    const parent = point.parentId ? nodes.get(point.parentId) : undefined
    if (parent !== undefined && parent !== node) parent.children.push(node)
    else tree.push(node)
  }
  return { idToName, nameToId, tree, rootIds: tree.map((node) => node.value) }
}

/** Id rule: with no ids, the ids of the listed names (names without a match dropped). */
export function knowledgeIdsFromNames(
  ids: readonly number[],
  names: readonly string[],
  nameToId: ReadonlyMap<string, number>,
): number[] {
  if (ids.length > 0) return [...ids]
  return splitNameList(names).flatMap((name) => {
    const id = nameToId.get(name)
    return id === undefined ? [] : [id]
  })
}

/** Name rule: the names of the ids (ids without a name dropped). */
export function knowledgeNamesOf(ids: readonly number[], idToName: ReadonlyMap<number, string>): string[] {
  return ids.flatMap((id) => {
    const name = idToName.get(id)
    return name === undefined ? [] : [name]
  })
}

/** The `question_save` payload of the form. */
export function savePayload(record: EditorQuestion): QuestionPayload & Record<string, unknown> {
  return {
    ...record,
    options: isOptionType(record.questionType) ? record.options.map((option) => ({ ...option })) : [],
    tags: splitNameList(record.tags),
    knowledgePoints: splitNameList(record.knowledgePoints),
    knowledgePointIds: [...(record.knowledgePointIds ?? [])],
  }
}
