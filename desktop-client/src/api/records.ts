// JSON shapes of the records that cross the command channel. Answers always
// carry every member (optional ones as null); inputs may leave out the members
// that the backend defaults.

export interface AppSettings {
  dataLibraryPath: string | null
  currentTeacherAccount: string | null
}

/** A teacher account. Answers never carry `password`; a save may send one. */
export interface Teacher {
  id: number
  account: string
  password?: string
  name: string
  phone: string
  remark: string
  status: string
  createdAt: string
  updatedAt: string
}

export interface Student {
  id: number
  name: string
  phone: string
  grade: string
  school: string
  remark: string
  createdAt: string
  updatedAt: string
}

/** A node of the category tree; knowledge points share the same shape. */
export interface TreeNode {
  id: number
  parentId: number | null
  name: string
  sortOrder: number
  createdAt: string
  updatedAt: string
}

export type QuestionCategory = TreeNode
export type KnowledgePoint = TreeNode

/** Input form of a tree node: everything but the node itself is defaulted. */
export type TreeNodeInput = Partial<TreeNode>

export interface KnowledgePointReorderItem {
  id: number
  parentId?: number | null
  sortOrder: number
}

export interface QuestionOption {
  id: number | null
  optionKey: string
  content: string
  imageText: string
  sortOrder: number
}

export interface QuestionOptionInput {
  id?: number | null
  optionKey: string
  content: string
  imageText?: string
  sortOrder: number
}

export interface QuestionPayload {
  id?: number | null
  categoryId?: number | null
  title: string
  stem: string
  imageText: string
  year: string
  questionNo: string
  questionType?: string
  difficulty?: number
  answer: string
  analysis: string
  createdBy: string
  options: QuestionOptionInput[]
  tags: string[]
  knowledgePointIds?: number[]
  knowledgePoints: string[]
}

export interface QuestionQueryFilters {
  categoryId?: number | null
  includeChildren?: boolean
  title?: string
  year?: string
  tag?: string
  knowledgePoint?: string
}

export interface Question {
  id: number
  categoryId: number | null
  title: string
  stem: string
  imageText: string
  year: string
  questionNo: string
  questionType: string
  difficulty: number
  answer: string
  analysis: string
  createdBy: string
  createdAt: string
  updatedAt: string
  options: QuestionOption[]
  tags: string[]
  knowledgePoints: string[]
  knowledgePointIds: number[]
}

export interface PaperQuestionPayload {
  questionId: number
  sortOrder: number
}

export interface PaperPayload {
  title: string
  remark: string
  createdBy: string
  questions: PaperQuestionPayload[]
}

export interface Paper {
  id: number
  title: string
  remark: string
  questionCount: number
  createdBy: string
  createdAt: string
  updatedAt: string
}

export interface PaperDetail {
  paper: Paper
  questions: Question[]
}

export interface Asset {
  id: number
  questionId: number | null
  assetType: string
  filePath: string
  thumbPath: string
  mimeType: string
  hashValue: string
  width: number
  height: number
  size: number
  createdAt: string
}

export interface AssetDataUrl {
  dataUrl: string
  mimeType: string
}

export interface BackupResult {
  filePath: string
  createdAt: string
}
