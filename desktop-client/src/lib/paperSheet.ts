// The rules of the paper sheet that is assembled from the cart: its default
// title, moving and removing questions, and the save request of a paper.

import type { PaperPayload, Question } from '@/api/records'
import type { OptionImageMap, QuestionImageMap } from '@/lib/imagePreviewMaps'

const twoDigits = (value: number) => String(value).padStart(2, '0')

/** "试卷-" and the local date and time of `at` as YYYYMMDDHHmm. */
export function defaultPaperTitle(at: Date = new Date()): string {
  return (
    '试卷-' +
    at.getFullYear() +
    twoDigits(at.getMonth() + 1) +
    twoDigits(at.getDate()) +
    twoDigits(at.getHours()) +
    twoDigits(at.getMinutes())
  )
}

/**
 * The list with the item at `index` moved by `step` places (-1 up, +1 down),
 * or undefined when the target lies outside the list.
 */
export function movedItem<T>(list: readonly T[], index: number, step: number): T[] | undefined {
  const target = index + step
  if (index < 0 || index >= list.length || target < 0 || target >= list.length) return undefined
  const moved = [...list]
  const [item] = moved.splice(index, 1)
  moved.splice(target, 0, item as T)
  return moved
}

/** The sheet's questions and their pictures. */
export interface SheetContent {
  questions: Question[]
  imageMap: QuestionImageMap
  optionImageMap: OptionImageMap
}

/** The sheet without question `questionId`: the question, its picture and its option pictures leave. */
export function withoutQuestion(sheet: Readonly<SheetContent>, questionId: number): SheetContent {
  const imageMap = { ...sheet.imageMap }
  delete imageMap[questionId]
  const optionPrefix = `${questionId}:`
  const optionImageMap = Object.fromEntries(
    Object.entries(sheet.optionImageMap).filter(([key]) => !key.startsWith(optionPrefix)),
  )
  return {
    questions: sheet.questions.filter((question) => question.id !== questionId),
    imageMap,
    optionImageMap,
  }
}

/** The save request of a paper: texts trimmed, questions in sheet order from 0. */
export function paperSaveRequest(
  title: string,
  remark: string,
  createdBy: string,
  questions: readonly Pick<Question, 'id'>[],
): PaperPayload {
  return {
    title: title.trim(),
    remark: remark.trim(),
    createdBy,
    questions: questions.map((question, sortOrder) => ({ questionId: question.id, sortOrder })),
  }
}
