// The rules of the two trees (categories and knowledge points): the forest
// built from the backend's flat list, search, proposed sort orders, moving a
// node by drag and drop, and where a drop lands on a row. No DOM, no kit.

import type { KnowledgePointReorderItem, TreeNode } from '@/api/records'

/** A node as the trees show it: the record plus its child nodes. */
export type ForestNode = TreeNode & { children: ForestNode[] }

/** Where a dragged node goes relative to the row it is dropped on. */
export type DropPosition = 'before' | 'inside' | 'after'

/**
 * The forest of a flat list: each record becomes a node (a copy with its own
 * children); a node goes under its parent when its `parentId` is set and names
 * a listed record, else among the roots. Siblings keep the list's order, so
 * orphans show as roots and records whose parent links run in a circle are in
 * no tree at all.
 */
export function buildForest(records: readonly TreeNode[]): ForestNode[] {
  const nodes = records.map((record): ForestNode => ({ ...record, children: [] }))
  const byId = new Map<number, ForestNode>()
  for (const node of nodes) byId.set(node.id, node)
  const roots: ForestNode[] = []
  for (const node of nodes) {
    const parent = node.parentId ? byId.get(node.parentId) : undefined
    if (parent) parent.children.push(node)
    else roots.push(node)
  }
  return roots
}

/** The forest's nodes in pre-order: a node, then its children's subtrees in order. */
export function flattenForest(forest: readonly ForestNode[]): ForestNode[] {
  const out: ForestNode[] = []
  const visit = (nodes: readonly ForestNode[]) => {
    for (const node of nodes) {
      out.push(node)
      visit(node.children)
    }
  }
  visit(forest)
  return out
}

/** Every id of the forest, in pre-order. */
export function forestIds(forest: readonly ForestNode[]): number[] {
  return flattenForest(forest).map((node) => node.id)
}

/** The records of the forest without their children, in pre-order. */
export function forestRecords(forest: readonly ForestNode[]): TreeNode[] {
  return flattenForest(forest).map(({ children: _children, ...record }) => record)
}

/**
 * The forest as a search for `text` (already trimmed) shows it: a node stays
 * when its name contains the text (case-sensitive) or any of its children
 * stays, and carries only the children that stay. An empty text keeps the
 * whole forest (the same nodes).
 */
export function filterForest(forest: readonly ForestNode[], text: string): ForestNode[] {
  if (text === '') return [...forest]
  const kept: ForestNode[] = []
  for (const node of forest) {
    const children = filterForest(node.children, text)
    if (node.name.includes(text) || children.length > 0) kept.push({ ...node, children })
  }
  return kept
}

/** A piece of a shown name: plain text, or an occurrence of the search text. */
export interface NameSegment {
  text: string
  hit: boolean
}

/** The text a node shows for its name: the name, or "-" when it is empty. */
export const EMPTY_NAME = '-'

/**
 * A node's name cut into plain pieces and occurrences of the trimmed search
 * text, for rendering as text nodes; "-" for an empty name.
 */
export function nameSegments(name: string, text: string): NameSegment[] {
  if (name === '') return [{ text: EMPTY_NAME, hit: false }]
  if (text === '') return [{ text: name, hit: false }]
  const segments: NameSegment[] = []
  let from = 0
  for (let at = name.indexOf(text); at >= 0; at = name.indexOf(text, from)) {
    if (at > from) segments.push({ text: name.slice(from, at), hit: false })
    segments.push({ text, hit: true })
    from = at + text.length
  }
  if (from < name.length) segments.push({ text: name.slice(from), hit: false })
  return segments
}

/**
 * The sort order proposed for a new node under `parentId` (none for a root):
 * the number of listed records with that same parent, plus 1, so that the new
 * node lands after its existing siblings.
 */
export function proposedSortOrder(records: readonly TreeNode[], parentId: number | null): number {
  const isSibling =
    parentId === null
      ? (record: TreeNode) => record.parentId === null || record.parentId === undefined
      : (record: TreeNode) => record.parentId === parentId
  return records.filter(isSibling).length + 1
}

/** True when `id` is `root` itself or one of its descendants. */
function inSubtree(root: ForestNode, id: number): boolean {
  return root.id === id || root.children.some((child) => inSubtree(child, id))
}

/** True when `id` names a descendant of `ancestorId` in the forest. */
export function isDescendant(forest: readonly ForestNode[], ancestorId: number, id: number): boolean {
  const ancestor = flattenForest(forest).find((node) => node.id === ancestorId)
  return ancestor !== undefined && ancestor.children.some((child) => inSubtree(child, id))
}

function cloneForest(forest: readonly ForestNode[]): ForestNode[] {
  return forest.map((node) => ({ ...node, children: cloneForest(node.children) }))
}

/** The sibling list holding `id` and its index there, or undefined. */
function findPlace(
  siblings: ForestNode[],
  id: number,
): { list: ForestNode[]; index: number; node: ForestNode } | undefined {
  for (let index = 0; index < siblings.length; index += 1) {
    const node = siblings[index]!
    if (node.id === id) return { list: siblings, index, node }
    const inner = findPlace(node.children, id)
    if (inner) return inner
  }
  return undefined
}

/** Gives every node its level's parent and its position there, counted from 1. */
function renumber(siblings: ForestNode[], parentId: number | null): void {
  siblings.forEach((node, index) => {
    node.parentId = parentId
    node.sortOrder = index + 1
    renumber(node.children, node.id)
  })
}

/** The reorder request of a whole forest: every node in pre-order; roots without a parent. */
export function reorderUpdates(forest: readonly ForestNode[]): KnowledgePointReorderItem[] {
  return flattenForest(forest).map((node) =>
    node.parentId === null
      ? { id: node.id, sortOrder: node.sortOrder }
      : { id: node.id, parentId: node.parentId, sortOrder: node.sortOrder },
  )
}

export type MoveResult =
  /** The dragged node is not in the forest: nothing to do. */
  | { kind: 'draggedMissing' }
  /** The target is the dragged node or one of its descendants. */
  | { kind: 'intoOwnSubtree' }
  /** The target is not in the forest (the shown tree is stale). */
  | { kind: 'targetMissing' }
  /** The moved and renumbered copy, and the whole request to send. */
  | { kind: 'moved'; forest: ForestNode[]; updates: KnowledgePointReorderItem[] }

/**
 * Moves node `draggedId` with its subtree before, inside (as last child) or
 * after `targetId`, on a copy of the forest; the forest passed in is left
 * untouched. The copy is renumbered level by level from 1 and answered with
 * the request that places every node.
 */
export function moveNode(
  forest: readonly ForestNode[],
  draggedId: number,
  targetId: number,
  position: DropPosition,
): MoveResult {
  const copy = cloneForest(forest)
  const from = findPlace(copy, draggedId)
  if (!from) return { kind: 'draggedMissing' }
  if (inSubtree(from.node, targetId)) return { kind: 'intoOwnSubtree' }
  from.list.splice(from.index, 1)
  const to = findPlace(copy, targetId)
  if (!to) return { kind: 'targetMissing' }
  if (position === 'inside') to.node.children.push(from.node)
  else to.list.splice(position === 'before' ? to.index : to.index + 1, 0, from.node)
  renumber(copy, null)
  return { kind: 'moved', forest: copy, updates: reorderUpdates(copy) }
}

/** Percent of a row's height, from its top, below which a drop goes before it. */
export const BEFORE_PERCENT = 28
/** Percent of a row's height, from its top, above which a drop goes after it. */
export const AFTER_PERCENT = 72

/**
 * Where a drop lands on a row of height `height` with the pointer `offset`
 * pixels below its top edge: before in the top 28 %, after in the bottom 28 %,
 * inside in between, and inside when the row has no measurable height.
 * (Compared in percent, so that 28 % of 100 px is 28 px exactly.)
 */
export function dropPositionAt(height: number, offset: number): DropPosition {
  if (!(height > 0) || !Number.isFinite(height) || !Number.isFinite(offset)) return 'inside'
  if (offset * 100 < BEFORE_PERCENT * height) return 'before'
  if (offset * 100 > AFTER_PERCENT * height) return 'after'
  return 'inside'
}

/**
 * The dragged id carried by a transfer's text: the decimal id, or none when
 * the text is empty or not a finite number.
 */
export function draggedIdFromText(text: string): number | null {
  if (text.trim() === '') return null
  const id = Number(text)
  return Number.isFinite(id) ? id : null
}
