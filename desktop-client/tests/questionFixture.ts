import type { Question } from '@/api/records'

/** A stored question as the backend answers it, with `fields` in place of the defaults. */
export function makeQuestion(id: number, fields: Partial<Question> = {}): Question {
  return {
    id,
    categoryId: null,
    title: `题目${id}`,
    stem: '',
    imageText: '',
    year: '',
    questionNo: '',
    questionType: '',
    difficulty: 0,
    answer: '',
    analysis: '',
    createdBy: '',
    createdAt: '2024-05-01 08:00:00',
    updatedAt: '2024-05-02 09:00:00',
    options: [],
    tags: [],
    knowledgePoints: [],
    knowledgePointIds: [],
    ...fields,
  }
}

/** Options A, B, ... with the given contents and picture texts. */
export function makeOptions(contents: string[], images: string[] = []): Question['options'] {
  return contents.map((content, index) => ({
    id: index + 1,
    optionKey: String.fromCharCode(65 + index),
    content,
    imageText: images[index] ?? '',
    sortOrder: index + 1,
  }))
}
