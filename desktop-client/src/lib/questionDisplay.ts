// How the question lists, sheets and drawers show parts of a question:
// which questions show their options, the first line of a numbered question,
// the difficulty as a label and the date of a card.

import type { Question } from '@/api/records'
import { difficultyStars } from '@/lib/difficultyStars'

/** The question types whose options are shown (and stored). */
export const OPTION_TYPES: readonly string[] = ['单选题', '多选题']

/** True when the question has options and is of a type that shows them. */
export function showsOptions(question: Pick<Question, 'options' | 'questionType'>): boolean {
  return (question.options?.length ?? 0) > 0 && OPTION_TYPES.includes(question.questionType)
}

/** The first line of a numbered question: its stem, else its title, else 暂无题干. */
export function questionLead(question: Pick<Question, 'stem' | 'title'>): string {
  return question.stem || question.title || '暂无题干'
}

/**
 * A difficulty as the lists show it: `unset` (未设置 by default) when it is
 * absent, 0 or negative, else its five stars.
 */
export function difficultyLabel(difficulty: number | null | undefined, unset = '未设置'): string {
  return typeof difficulty === 'number' && difficulty > 0 ? difficultyStars(difficulty) : unset
}

/** The day a card shows: the first ten characters of the update time, else of the creation time, else "-". */
export function questionDay(question: Pick<Question, 'updatedAt' | 'createdAt'>): string {
  return (question.updatedAt || question.createdAt || '-').slice(0, 10)
}
