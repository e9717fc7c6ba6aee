/** The characters that end one name of a tag or knowledge point list. */
export const NAME_SEPARATORS = [',', '，', ';', '；', '\n'] as const

const SEPARATOR_PATTERN = /[,，;；\n]/

/**
 * Splits every text of `texts` on the separators, trims the pieces, drops the
 * empty ones and keeps each distinct name once, in order of first appearance.
 */
export function splitNameList(texts: readonly string[]): string[] {
  const names = new Set<string>()
  for (const text of texts) {
    for (const piece of String(text ?? '').split(SEPARATOR_PATTERN)) {
      const name = piece.trim()
      if (name !== '') names.add(name)
    }
  }
  return [...names]
}
