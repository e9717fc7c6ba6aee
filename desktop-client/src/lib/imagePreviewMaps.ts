// Preview pictures of questions and options, read from the library as data
// URLs. Only image texts that name a library file ("assets/...") are read;
// any other image text is a description the views show as text.

import type { AssetDataUrl, Question } from '@/api/records'

/** Reads one library file (the page passes `readAssetDataUrl`). */
export type AssetReader = (relativePath: string) => Promise<AssetDataUrl>

/** Question id to data URL; an empty text means the read failed. */
export type QuestionImageMap = Record<number, string>
/** `optionImageKey` to data URL; an empty text means the read failed. */
export type OptionImageMap = Record<string, string>

/** The key of an option's picture: question 12, option B gives "12:B". */
export function optionImageKey(questionId: number, optionKey: string): string {
  return `${questionId}:${optionKey}`
}

/** True for an image text that names a library file. */
export function isLibraryImage(imageText: string | null | undefined): imageText is string {
  return typeof imageText === 'string' && imageText.startsWith('assets/')
}

/** A picture to read: the key it is stored under and its library path. */
export interface ImageRead<K extends PropertyKey> {
  key: K
  path: string
}

/**
 * Starts every read at once and resolves when all have settled: a read that
 * succeeds stores its data URL, one that fails an empty text.
 */
export async function loadImageMap<K extends PropertyKey>(
  reads: ImageRead<K>[],
  reader: AssetReader,
): Promise<Record<K, string>> {
  const map = {} as Record<K, string>
  await Promise.all(
    reads.map(({ key, path }) => {
      let answer: Promise<AssetDataUrl>
      try {
        answer = reader(path)
      } catch (reason) {
        answer = Promise.reject(reason)
      }
      return answer.then(
        (answer) => {
          map[key] = typeof answer?.dataUrl === 'string' ? answer.dataUrl : ''
        },
        () => {
          map[key] = ''
        },
      )
    }),
  )
  return map
}

/** The question pictures of `questions`, by question id. */
export function loadQuestionImageMap(
  questions: readonly Question[],
  reader: AssetReader,
): Promise<QuestionImageMap> {
  const reads = questions
    .filter((question) => isLibraryImage(question.imageText))
    .map((question) => ({ key: question.id, path: question.imageText }))
  return loadImageMap(reads, reader)
}

/** The option pictures of `questions`, by `optionImageKey`. */
export function loadOptionImageMap(
  questions: readonly Question[],
  reader: AssetReader,
): Promise<OptionImageMap> {
  const reads = questions.flatMap((question) =>
    (question.options ?? [])
      .filter((option) => isLibraryImage(option.imageText))
      .map((option) => ({ key: optionImageKey(question.id, option.optionKey), path: option.imageText })),
  )
  return loadImageMap(reads, reader)
}

/** Both picture maps of `questions`, read as two concurrent loads. */
export async function loadImageMaps(
  questions: readonly Question[],
  reader: AssetReader,
): Promise<{ imageMap: QuestionImageMap; optionImageMap: OptionImageMap }> {
  const [imageMap, optionImageMap] = await Promise.all([
    loadQuestionImageMap(questions, reader),
    loadOptionImageMap(questions, reader),
  ])
  return { imageMap, optionImageMap }
}
