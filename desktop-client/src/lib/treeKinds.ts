// What tells the category tree and the knowledge point tree apart: their
// texts and how they expand. Both trees are one panel otherwise.

/** The mode the name dialog was opened in. */
export type DialogMode = 'root' | 'sibling' | 'child' | 'edit'

export interface TreeKind {
  /** The panel's title when the host gives none. */
  defaultTitle: string
  searchPlaceholder: string
  emptyDescription: string
  /** Tooltip of the "+" button, and the empty state's button. */
  addRootText: string
  /** Tooltip of each node's "..." button. */
  nodeMenuTooltip: string
  dialogTitles: Record<'edit' | 'child' | 'other', string>
  nameLabel: string
  /** Placeholder of the name input, and the warning for a blank name. */
  namePrompt: string
  deleteTitle: string
  deleteContent: (name: string) => string
  /** After a load: every node expanded, or the roots only. */
  expandOnLoad: 'all' | 'roots'
  /**
   * Whether clearing the search goes back to the saved expansion even when
   * none is saved (otherwise an empty saved list leaves the expansion as is).
   */
  restoreEmptyExpansion: boolean
  /** Whether rows can be dragged to rearrange the tree. */
  draggable: boolean
  /** Whether deleting a node deletes its descendants too (else they become roots). */
  deletesSubtree: boolean
}

export const CATEGORY_TREE: TreeKind = {
  defaultTitle: '题库分类',
  searchPlaceholder: '搜索分类',
  emptyDescription: '暂无分类',
  addRootText: '新增根分类',
  nodeMenuTooltip: '分类操作',
  dialogTitles: { edit: '修改分类', child: '新增子级分类', other: '新增分类' },
  nameLabel: '分类名称',
  namePrompt: '请输入分类名称',
  deleteTitle: '确认删除分类？',
  deleteContent: (name) => `分类“${name}”删除后不可恢复，已关联题目会取消分类归属。`,
  expandOnLoad: 'all',
  restoreEmptyExpansion: false,
  draggable: false,
  deletesSubtree: false,
}

export const KNOWLEDGE_TREE: TreeKind = {
  defaultTitle: '知识点维护',
  searchPlaceholder: '搜索知识点',
  emptyDescription: '暂无知识点',
  addRootText: '新增根知识点',
  nodeMenuTooltip: '知识点操作',
  dialogTitles: { edit: '修改知识点', child: '新增子级知识点', other: '新增知识点' },
  nameLabel: '知识点名称',
  namePrompt: '请输入知识点名称',
  deleteTitle: '确认删除知识点？',
  deleteContent: (name) => `知识点“${name}”及其子级删除后不可恢复，已关联题目会取消该知识点关系。`,
  expandOnLoad: 'roots',
  restoreEmptyExpansion: true,
  draggable: true,
  deletesSubtree: true,
}

export function dialogTitle(kind: TreeKind, mode: DialogMode): string {
  if (mode === 'edit') return kind.dialogTitles.edit
  if (mode === 'child') return kind.dialogTitles.child
  return kind.dialogTitles.other
}
