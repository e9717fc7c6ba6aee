// The rules of the question query page: its filters, the category forest of
// its select, and the analysis of the paper cart against the results shown.

import type { Question, QuestionCategory, QuestionQueryFilters } from '@/api/records'
import { difficultyLabel } from '@/lib/questionDisplay'

/** The filter form of the query page; a chosen category always includes its subtree. */
export interface QueryFilterForm {
  categoryId?: number
  title: string
  year: string
  tag: string
  knowledgePoint: string
}

/** The filters of a first visit and of 重置: no category, the four texts empty. */
export function initialFilterForm(): QueryFilterForm {
  return { categoryId: undefined, title: '', year: '', tag: '', knowledgePoint: '' }
}

/**
 * The `filters` argument of `question_query` for a form: the category member
 * only while a category is chosen, `includeChildren` always true, the texts
 * as typed.
 */
export function queryFilters(form: Readonly<QueryFilterForm>): QuestionQueryFilters {
  const filters: QuestionQueryFilters = {}
  if (form.categoryId !== undefined && form.categoryId !== null) filters.categoryId = form.categoryId
  filters.includeChildren = true
  filters.title = form.title
  filters.year = form.year
  filters.tag = form.tag
  filters.knowledgePoint = form.knowledgePoint
  return filters
}

/** A category with its child categories, as the select shows it. */
export type CategoryNode = QuestionCategory & { children: CategoryNode[] }

/**
 * The forest of the category list: a category goes under its parent when its
 * `parentId` is set and names a listed category, else among the roots;
 * siblings keep the list's order.
 */
export function categoryForest(categories: readonly QuestionCategory[]): CategoryNode[] {
  const nodes = categories.map((category): CategoryNode => ({ ...category, children: [] }))
  const byId = new Map(nodes.map((node) => [node.id, node]))
  const roots: CategoryNode[] = []
  for (const node of nodes) {
    const parent = node.parentId ? byId.get(node.parentId) : undefined
    if (parent) parent.children.push(node)
    else roots.push(node)
  }
  return roots
}

/** Category id to name, for every listed category. */
export function categoryNames(categories: readonly QuestionCategory[]): Map<number, string> {
  return new Map(categories.map((category) => [category.id, category.name]))
}

/** The category name a card shows: 未分类 when the question has none or it is not listed. */
export function categoryLabel(names: ReadonlyMap<number, string>, categoryId: number | null | undefined): string {
  return (categoryId !== null && categoryId !== undefined ? names.get(categoryId) : undefined) ?? '未分类'
}

/** One row of a distribution. */
export interface DistributionRow {
  name: string
  count: number
  /** count / total, in whole percent. */
  percent: number
}

/** A row per distinct name, in order of first appearance, with its count and rounded percent. */
export function distribution(names: readonly string[]): DistributionRow[] {
  const counts = new Map<string, number>()
  for (const name of names) counts.set(name, (counts.get(name) ?? 0) + 1)
  return [...counts].map(([name, count]) => ({
    name,
    count,
    percent: names.length === 0 ? 0 : Math.round((count / names.length) * 100),
  }))
}

/** What the floating cart shows about the cart. */
export interface CartAnalysis {
  cartCount: number
  /** Cart questions among the results. */
  analysableCount: number
  notInList: number
  types: DistributionRow[]
  difficulties: DistributionRow[]
}

/** The cart measured against the results shown: only results in the cart can be analysed. */
export function analyseCart(results: readonly Question[], cartIds: readonly number[]): CartAnalysis {
  const inCart = new Set(cartIds)
  const analysable = results.filter((question) => inCart.has(question.id))
  return {
    cartCount: cartIds.length,
    analysableCount: analysable.length,
    notInList: Math.max(0, cartIds.length - analysable.length),
    types: distribution(analysable.map((question) => question.questionType || '未设置')),
    difficulties: distribution(analysable.map((question) => difficultyLabel(question.difficulty))),
  }
}
