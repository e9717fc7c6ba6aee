// A line of text drawn with two faces, one covering Chinese and one the
// Latin letters, digits and signs: the line is cut into runs of one face each,
// and the runs are laid one after the other along a (possibly turned) baseline.

/** A piece of a line drawn with one face. */
export interface TextRun<Face> {
  text: string
  face: Face
}

/**
 * Cuts `text` into runs. `faceOf` answers the face of a character, or null
 * for one that either face draws alike (white space), which joins the run
 * before it (or the first run). Adjacent characters of one face form one run.
 */
export function splitTextRuns<Face>(
  text: string,
  faceOf: (character: string) => Face | null,
  fallback: Face,
): TextRun<Face>[] {
  const runs: TextRun<Face>[] = []
  let pending = ''
  for (const character of text) {
    const face = faceOf(character)
    const last = runs.at(-1)
    if (face === null) {
      if (last) last.text += character
      else pending += character
    } else if (last && last.face === face) {
      last.text += character
    } else {
      runs.push({ text: pending + character, face })
      pending = ''
    }
  }
  if (pending !== '') runs.push({ text: pending, face: fallback })
  return runs
}

export type LineAlign = 'left' | 'center' | 'right'

/**
 * The starting points of runs of the given widths, laid one after the other
 * along a baseline through (x, y) turned `angle` degrees counter-clockwise
 * (on a page whose y axis points down), the whole line aligned at (x, y).
 */
export function runOrigins(
  widths: readonly number[],
  x: number,
  y: number,
  align: LineAlign,
  angle = 0,
): Array<{ x: number; y: number }> {
  const total = widths.reduce((sum, width) => sum + width, 0)
  const start = align === 'center' ? -total / 2 : align === 'right' ? -total : 0
  const radians = (angle * Math.PI) / 180
  const dx = Math.cos(radians)
  const dy = -Math.sin(radians)
  const origins: Array<{ x: number; y: number }> = []
  let offset = start
  for (const width of widths) {
    origins.push({ x: x + dx * offset, y: y + dy * offset })
    offset += width
  }
  return origins
}
