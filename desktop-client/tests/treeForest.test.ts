import { describe, expect, it } from 'vitest'
import type { TreeNode } from '@/api/records'
import {
  buildForest,
  draggedIdFromText,
  dropPositionAt,
  filterForest,
  flattenForest,
  forestRecords,
  isDescendant,
  moveNode,
  nameSegments,
  proposedSortOrder,
  type ForestNode,
} from '@/lib/treeForest'

function record(id: number, parentId: number | null, name = `n${id}`, sortOrder = 0): TreeNode {
  return { id, parentId, name, sortOrder, createdAt: '', updatedAt: '' }
}

/** The forest as nested [id, children] pairs, for compact comparisons. */
type Shape = [number, Shape[]]
const shape = (forest: ForestNode[]): Shape[] => forest.map((node) => [node.id, shape(node.children)])

describe('the forest of a flat list', () => {
  it('puts children under parents in list order and keeps the records unchanged', () => {
    const list = [record(3, null), record(1, 3), record(2, null), record(4, 3), record(5, 1)]
    const forest = buildForest(list)
    expect(shape(forest)).toEqual([[3, [[1, [[5, []]]], [4, []]]], [2, []]])
    expect(list[0]).not.toHaveProperty('children')
  })

  it('shows orphans as roots and records of a parent circle nowhere', () => {
    const list = [
      record(1, 99), // orphan: its parent is gone
      record(2, 3), // 2 and 3 point at each other
      record(3, 2),
      record(4, 4), // its own parent
      record(5, 2), // hangs below the circle
      record(6, 0), // 0 is no parent
    ]
    expect(shape(buildForest(list))).toEqual([[1, []], [6, []]])
  })

  it('lists nodes in pre-order and gives the records back without children', () => {
    const forest = buildForest([record(1, null), record(2, null), record(3, 1), record(4, 3)])
    expect(flattenForest(forest).map((node) => node.id)).toEqual([1, 3, 4, 2])
    expect(forestRecords(forest)[1]).toEqual(record(3, 1))
  })

  it('tells descendants from other nodes', () => {
    const forest = buildForest([record(1, null), record(2, 1), record(3, 2), record(4, null)])
    expect(isDescendant(forest, 1, 3)).toBe(true)
    expect(isDescendant(forest, 1, 1)).toBe(false)
    expect(isDescendant(forest, 3, 1)).toBe(false)
    expect(isDescendant(forest, 1, 4)).toBe(false)
  })
})

describe('search', () => {
  const forest = buildForest([
    record(1, null, '函数'),
    record(2, 1, '一次函数'),
    record(3, 1, '数列'),
    record(4, 3, '等差数列'),
    record(5, null, 'Abc'),
  ])

  it.each([
    ['a match keeps its ancestors and only the children that stay', '差', [[1, [[3, [[4, []]]]]]]],
    ['a parent that matches keeps only matching children', '函数', [[1, [[2, []]]]]],
    ['the text is compared case-sensitively', 'abc', []],
    ['an exact case matches', 'Abc', [[5, []]]],
    ['an empty text keeps everything', '', shape(forest)],
  ])('%s', (_case, text, expected) => {
    expect(shape(filterForest(forest, text))).toEqual(expected)
  })

  it('filters copies and leaves the forest untouched', () => {
    filterForest(forest, '差')
    expect(forest[0]!.children).toHaveLength(2)
  })

  it.each([
    ['every occurrence', 'abcab', 'ab', [['ab', true], ['c', false], ['ab', true]]],
    ['a name without the text', '数列', '函', [['数列', false]]],
    ['no search', '数列', '', [['数列', false]]],
    ['an empty name as "-"', '', 'x', [['-', false]]],
    ['markup as plain text', '<b>x</b>', 'x', [['<b>', false], ['x', true], ['</b>', false]]],
  ])('cuts %s into pieces', (_case, name, text, expected) => {
    expect(nameSegments(name, text).map((s) => [s.text, s.hit])).toEqual(expected)
  })
})

describe('proposed sort order of a new node', () => {
  const list = [
    record(1, null),
    record(2, null),
    { ...record(3, null), parentId: undefined as unknown as null }, // a root without the member
    record(4, 1),
    record(5, 1),
    record(6, 77), // an orphan counts under its own parent id
  ]

  it.each([
    ['a root after the three roots', null, 4],
    ['a child of a node with two children', 1, 3],
    ['a first child', 2, 1],
    ['a sibling of an orphan', 77, 2],
  ])('%s', (_case, parentId, expected) => {
    expect(proposedSortOrder(list, parentId)).toBe(expected)
  })
})

describe('moving a node', () => {
  // 1 ─ 2 ─ 3
  //   └ 4
  // 5
  // 6
  const forest = () =>
    buildForest([record(1, null), record(2, 1), record(3, 2), record(4, 1), record(5, null), record(6, null)])

  it.each([
    ['inside: the last child of the target', 5, 1, 'inside', [[1, [[2, [[3, []]]], [4, []], [5, []]]], [6, []]]],
    ['before a node of another level', 6, 2, 'before', [[1, [[6, []], [2, [[3, []]]], [4, []]]], [5, []]]],
    ['after a node, with its subtree', 2, 5, 'after', [[1, [[4, []]]], [5, []], [2, [[3, []]]], [6, []]]],
    ['before a root, out of its parent', 3, 1, 'before', [[3, []], [1, [[2, []], [4, []]]], [5, []], [6, []]]],
    ['after its own next sibling', 2, 4, 'after', [[1, [[4, []], [2, [[3, []]]]]], [5, []], [6, []]]],
  ] as const)('%s', (_case, dragged, target, position, expected) => {
    const original = forest()
    const moved = moveNode(original, dragged, target, position)
    expect(moved.kind).toBe('moved')
    if (moved.kind !== 'moved') return
    expect(shape(moved.forest)).toEqual(expected)
    expect(shape(original)).toEqual(shape(forest()))
  })

  it('renumbers every level from 1 and sends every node in pre-order, roots without a parent', () => {
    const moved = moveNode(forest(), 6, 2, 'after')
    expect(moved.kind === 'moved' && moved.updates).toEqual([
      { id: 1, sortOrder: 1 },
      { id: 2, parentId: 1, sortOrder: 1 },
      { id: 3, parentId: 2, sortOrder: 1 },
      { id: 6, parentId: 1, sortOrder: 2 },
      { id: 4, parentId: 1, sortOrder: 3 },
      { id: 5, sortOrder: 2 },
    ])
  })

  it.each([
    ['into its own descendant', 1, 3, 'intoOwnSubtree'],
    ['onto itself', 2, 2, 'intoOwnSubtree'],
    ['a node that is not shown', 42, 1, 'draggedMissing'],
    ['onto a node that is not shown', 5, 42, 'targetMissing'],
  ] as const)('refuses a move %s', (_case, dragged, target, kind) => {
    expect(moveNode(forest(), dragged, target, 'inside').kind).toBe(kind)
  })
})

describe('where a drop lands on a row', () => {
  it.each([
    [100, 0, 'before'],
    [100, 27.9, 'before'],
    [100, 28, 'inside'],
    [100, 50, 'inside'],
    [100, 72, 'inside'],
    [100, 72.1, 'after'],
    [28, 27, 'after'],
    [0, 3, 'inside'],
    [Number.NaN, 3, 'inside'],
  ] as const)('height %d, pointer %d below the top: %s', (height, offset, expected) => {
    expect(dropPositionAt(height, offset)).toBe(expected)
  })

  it.each([
    ['12', 12],
    ['', null],
    ['  ', null],
    ['abc', null],
    ['Infinity', null],
  ])('reads the transfer text %j as %j', (text, expected) => {
    expect(draggedIdFromText(text)).toBe(expected)
  })
})
