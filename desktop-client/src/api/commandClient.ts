// Every backend command the page calls, one thin function each, plus the file
// pickers of the shell's dialog plugin. Views call the backend only through
// this module.

import type {
  AppSettings,
  Asset,
  AssetDataUrl,
  BackupResult,
  KnowledgePoint,
  KnowledgePointReorderItem,
  Paper,
  PaperDetail,
  PaperPayload,
  Question,
  QuestionCategory,
  QuestionPayload,
  QuestionQueryFilters,
  Student,
  Teacher,
  TreeNodeInput,
} from './records'
import { callShell, shellHandler } from './shellBridge'

export * from './updateClient'

/** The refusal of every command when the page runs outside the desktop shell. */
export const OUTSIDE_SHELL_TEXT =
  '当前页面必须在澜卷阁桌面客户端中运行，请通过桌面外壳的开发模式或已安装的桌面应用打开。'

/** True when a window exists and the shell's call interface is present on it. */
export function isDesktopShell(): boolean {
  return shellHandler() !== undefined
}

/**
 * Calls backend command `cmd` with its named arguments. Resolves with the
 * answer; rejects with the backend's error text or the shell's refusal (plain
 * strings). Outside the shell it sends nothing and rejects with an Error.
 */
export function invokeCommand<T>(cmd: string, args: object = {}): Promise<T> {
  if (!isDesktopShell()) {
    return Promise.reject(new Error(OUTSIDE_SHELL_TEXT))
  }
  return callShell<T>(cmd, args)
}

export const getAppSettings = () => invokeCommand<AppSettings>('get_app_settings')

export const initDataLibraryDir = (path: string) =>
  invokeCommand<AppSettings>('init_data_library_dir', { path })

export const loginTeacher = (account: string, password: string) =>
  invokeCommand<Teacher>('login', { account, password })

export const listTeachers = () => invokeCommand<Teacher[]>('teacher_list')

export const saveTeacher = (teacher: Partial<Teacher>) =>
  invokeCommand<Teacher>('teacher_save', { teacher })

export const deleteTeacher = (id: number) => invokeCommand<boolean>('teacher_delete', { id })

export const listStudents = () => invokeCommand<Student[]>('student_list')

export const saveStudent = (student: Partial<Student>) =>
  invokeCommand<Student>('student_save', { student })

export const deleteStudent = (id: number) => invokeCommand<boolean>('student_delete', { id })

export const listCategories = () => invokeCommand<QuestionCategory[]>('category_list')

export const saveCategory = (category: TreeNodeInput) =>
  invokeCommand<QuestionCategory>('category_save', { category })

export const deleteCategory = (id: number) => invokeCommand<boolean>('category_delete', { id })

export const listKnowledgePoints = () => invokeCommand<KnowledgePoint[]>('knowledge_point_list')

export const saveKnowledgePoint = (knowledgePoint: TreeNodeInput) =>
  invokeCommand<KnowledgePoint>('knowledge_point_save', { knowledgePoint })

export const deleteKnowledgePoint = (id: number) =>
  invokeCommand<boolean>('knowledge_point_delete', { id })

export const reorderKnowledgePoints = (updates: KnowledgePointReorderItem[]) =>
  invokeCommand<boolean>('knowledge_point_reorder', { updates })

export const listQuestions = (categoryId?: number | null, keyword?: string | null) =>
  invokeCommand<Question[]>('question_list', { categoryId, keyword })

export const queryQuestions = (filters: QuestionQueryFilters) =>
  invokeCommand<Question[]>('question_query', { filters })

export const getQuestion = (id: number) => invokeCommand<Question>('question_get', { id })

export const batchGetQuestions = (ids: number[]) =>
  invokeCommand<Question[]>('question_batch_get', { ids })

export const saveQuestion = (question: QuestionPayload) =>
  invokeCommand<Question>('question_save', { question })

export const deleteQuestion = (id: number) => invokeCommand<boolean>('question_delete', { id })

export const importAsset = (sourcePath: string, questionId?: number | null) =>
  invokeCommand<Asset>('import_asset', { sourcePath, questionId })

export const saveBoard = (
  questionId: number | null | undefined,
  boardJson: string,
  previewDataUrl: string,
) => invokeCommand<Asset>('save_board', { questionId, boardJson, previewDataUrl })

export const exportDataBackup = () => invokeCommand<BackupResult>('export_data_backup')

export const restoreDataBackup = (sourcePath: string) =>
  invokeCommand<BackupResult>('restore_data_backup', { sourcePath })

export const saveExportFile = (targetPath: string, dataUrl: string) =>
  invokeCommand<string>('save_export_file', { targetPath, dataUrl })

export const readAssetDataUrl = (relativePath: string) =>
  invokeCommand<AssetDataUrl>('read_asset_data_url', { relativePath })

export const listPapers = () => invokeCommand<Paper[]>('paper_list')

export const getPaper = (id: number) => invokeCommand<PaperDetail>('paper_get', { id })

export const savePaper = (paper: PaperPayload) =>
  invokeCommand<PaperDetail>('paper_save', { paper })

export const deletePaper = (id: number) => invokeCommand<boolean>('paper_delete', { id })

/** One filter of a file picker: a label and extensions without the dot. */
export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface OpenDialogOptions {
  directory?: boolean
  multiple?: boolean
  title?: string
  filters?: DialogFilter[]
  defaultPath?: string
}

export interface SaveDialogOptions {
  title?: string
  filters?: DialogFilter[]
  defaultPath?: string
}

/**
 * The open picker. Answers null when the user cancels, else the chosen path,
 * or the list of chosen paths when `multiple` is set.
 */
export function openFileDialog(
  options: OpenDialogOptions & { multiple: true },
): Promise<string[] | null>
export function openFileDialog(options?: OpenDialogOptions): Promise<string | null>
export function openFileDialog(
  options: OpenDialogOptions = {},
): Promise<string | string[] | null> {
  return callShell<string | string[] | null>('plugin:dialog|open', {
    options: Object.freeze({ ...options }),
  })
}

/** The save picker. Answers null when the user cancels, else the chosen path. */
export function saveFileDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return callShell<string | null>('plugin:dialog|save', {
    options: Object.freeze({ ...options }),
  })
}

/** What the export asks the shell to paint: see `paintSheetPictures`. */
export interface SheetPictureRequest {
  /** The page's copy of its document, the sheet marked "data-sheet-picture". */
  html: string
  /** The sheet's CSS size on screen. */
  sheet: { width: number; height: number }
  /** Picture pixels per CSS pixel, 1 to 2. */
  scale: number
  /** The pictures' width in pixels: the sheet's CSS width at the scale, rounded. */
  pictureWidth: number
  /** The pictures, each some rows of the sheet's picture across its width. */
  bands: Array<{ top: number; rows: number }>
  /** JPEG quality, above 0 and at most 1. */
  quality: number
  /**
   * Every media query of the page's style sheets and whether it holds on
   * screen: the copy may then be laid out wider where each holds the same.
   */
  media?: Array<{ query: string; matches: boolean }>
}

/** One picture the shell painted: a JPEG data URL and its size in pixels. */
export interface SheetPicture {
  dataUrl: string
  width: number
  height: number
  /** True when nothing was painted in it: every pixel is white. */
  blank: boolean
}

/**
 * Pictures of the export sheet, painted by the web view itself at the
 * request's scale (the copy laid out at the window's width, as on screen);
 * one per band, in order.
 */
export function paintSheetPictures(request: SheetPictureRequest): Promise<SheetPicture[]> {
  return callShell<SheetPicture[]>('plugin:export|sheet_pictures', request)
}
