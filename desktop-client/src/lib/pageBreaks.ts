// Where the pages of an exported sheet end. A page's picture holds at most a
// given number of rows; it ends at the lowest place within them that cuts
// through nothing (a line of text, a formula, a picture, the edge of a box),
// and only a single piece taller than a page is cut where the page is full.
// A page that would show nothing but the sheet's empty ground is left out.

/** A vertical stretch of the sheet, in picture rows from the sheet's top. */
export interface SheetPiece {
  top: number
  bottom: number
  /**
   * True for what a reader reads (text, formulas, pictures); false for what
   * only must not be cut (the edge of a box with its padding).
   */
  content: boolean
}

/** Rows [top, top + rows) of the sheet's picture. */
export interface PictureBand {
  top: number
  rows: number
}

/** The pieces' stretches as sorted, disjoint open intervals (touching ones stay apart). */
function unbreakableSpans(pieces: readonly SheetPiece[]): Array<[number, number]> {
  const sorted = pieces
    .filter((piece) => piece.bottom > piece.top)
    .map((piece): [number, number] => [piece.top, piece.bottom])
    .sort((a, b) => a[0] - b[0])
  const spans: Array<[number, number]> = []
  for (const [top, bottom] of sorted) {
    const last = spans[spans.length - 1]
    if (last && top < last[1]) last[1] = Math.max(last[1], bottom)
    else spans.push([top, bottom])
  }
  return spans
}

/** The span that `row` lies strictly inside, if any. */
function spanAround(spans: ReadonlyArray<[number, number]>, row: number): [number, number] | undefined {
  let low = 0
  let high = spans.length - 1
  while (low <= high) {
    const middle = (low + high) >> 1
    const span = spans[middle]!
    if (row <= span[0]) high = middle - 1
    else if (row >= span[1]) low = middle + 1
    else return span
  }
  return undefined
}

/**
 * The bands of a sheet picture `height` rows high, each at most `maxRows`
 * rows, cut between `pieces`; bands holding no content piece are left out.
 */
export function pageBands(pieces: readonly SheetPiece[], height: number, maxRows: number): PictureBand[] {
  const most = Math.max(1, Math.floor(maxRows))
  const spans = unbreakableSpans(pieces)
  const bands: PictureBand[] = []
  for (let top = 0; top < height; ) {
    let end = Math.min(height, top + most)
    if (end < height) {
      const span = spanAround(spans, end)
      // A piece that began on this page moves to the next one whole, unless
      // it is taller than a page: then it is cut here, as it would be anyway.
      if (span && span[0] > top && span[1] - span[0] <= most) end = span[0]
    }
    bands.push({ top, rows: end - top })
    top = end
  }
  const content = pieces.filter((piece) => piece.content && piece.bottom > piece.top)
  const shown = bands.filter((band) =>
    content.some((piece) => piece.top < band.top + band.rows && piece.bottom > band.top),
  )
  // A sheet with nothing on it still makes its first page.
  return shown.length > 0 ? shown : bands.slice(0, 1)
}
