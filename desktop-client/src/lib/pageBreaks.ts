// Where the pages of an exported sheet end. A page's picture holds at most a
// given number of rows; it ends in the white between two pieces (lines of
// text, formulas, pictures, the edges of boxes), as low as it can while
// keeping a little of that white on both sides, and only a single piece
// taller than a page is cut where the page is full. A page that would show
// nothing but the sheet's empty ground is left out, and the last page closes
// the sheet: when what lies below its last content would fall to a page of
// its own, the sheet's ground is left out and its bottom rim drawn right
// under its last content, on the same page.

/** A vertical stretch of the sheet, in picture rows from the sheet's top. */
export interface SheetStretch {
  top: number
  bottom: number
}

/** A stretch of the sheet that a page must not cut. */
export interface SheetPiece extends SheetStretch {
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
  /** True for a band drawn right under the band before it, on the same page. */
  samePage?: true
}

/** How `pageBands` breaks a sheet into pages beyond the rows a page holds. */
export interface PageBreakOptions {
  /**
   * The most white rows a page that ends between two pieces leaves above
   * the next one (and below the one before it: at most half the white between them).
   */
  clearance?: number
  /**
   * The rows from the end of the sheet's content to its bottom rim (its
   * bottom padding and border; empty when the content reaches it). Given,
   * the last page closes the sheet.
   */
  ground?: SheetStretch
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

/** The index of the first span that ends below `row` (spans.length if none does). */
function firstEndingBelow(spans: ReadonlyArray<[number, number]>, row: number): number {
  let low = 0
  let high = spans.length
  while (low < high) {
    const middle = (low + high) >> 1
    if (spans[middle]![1] > row) high = middle
    else low = middle + 1
  }
  return low
}

/** Where a page that begins at `top` and is full at row `full` (< height) ends. */
function pageEnd(
  spans: ReadonlyArray<[number, number]>,
  height: number,
  top: number,
  full: number,
  most: number,
  clearance: number,
): number {
  const at = firstEndingBelow(spans, full)
  const next = spans[at]
  if (next && next[0] < full) {
    // A piece that began on this page moves to the next one whole, unless
    // it is taller than a page: then it is cut here, as it would be anyway.
    if (next[0] <= top || next[1] - next[0] > most) return full
  }
  // The white between the piece above and the one the next page begins with.
  const below = next ? next[0] : height
  const above = Math.max(top, at > 0 ? spans[at - 1]![1] : 0)
  const margin = Math.min(clearance, Math.floor((below - above) / 2))
  return Math.min(full, below - margin)
}

/** Bands of at most `most` rows down a picture `height` rows high, each ending by `pageEnd`. */
function breakRows(pieces: readonly SheetPiece[], height: number, most: number, clearance: number): PictureBand[] {
  const spans = unbreakableSpans(pieces)
  const bands: PictureBand[] = []
  for (let top = 0; top < height; ) {
    const full = Math.min(height, top + most)
    const end = full < height ? pageEnd(spans, height, top, full, most, clearance) : full
    bands.push({ top, rows: end - top })
    top = end
  }
  return bands
}

/** Whether a band shows any of `content`. */
function holds(band: PictureBand, content: readonly SheetPiece[]): boolean {
  return content.some((piece) => piece.top < band.top + band.rows && piece.bottom > band.top)
}

/**
 * The bands of a sheet whose last page closes it: the sheet without its
 * ground (from the lowest end of a piece reaching into it), its bottom rim
 * kept with its last content, broken into pages; a page across the left-out
 * ground shows two bands, the one under the other.
 */
function closedBands(
  pieces: readonly SheetPiece[],
  height: number,
  most: number,
  clearance: number,
  ground: SheetStretch,
): PictureBand[] {
  let from = Math.max(0, ground.top)
  const to = Math.min(height, ground.bottom)
  for (const piece of pieces) {
    if (piece.top < to && piece.bottom > ground.top) from = Math.max(from, piece.bottom)
  }
  const cut = Math.max(0, to - from)
  const shift = (row: number) => (row <= from ? row : Math.max(from, row - cut))
  const shifted = pieces.map((piece) => ({
    top: shift(piece.top),
    bottom: shift(piece.bottom),
    content: piece.content,
  }))
  const shown = shifted.filter((piece) => piece.content && piece.bottom > piece.top)
  const last = shown.reduce((lowest, piece) => (piece.bottom > lowest.bottom ? piece : lowest))
  const rest = height - cut
  const bands = breakRows([...shifted, { top: last.top, bottom: rest, content: false }], rest, most, clearance)
  const out: PictureBand[] = []
  for (const band of bands) {
    if (!holds(band, shown)) continue
    const end = band.top + band.rows
    if (cut === 0 || end <= from) out.push(band)
    else if (band.top >= from) out.push({ top: band.top + cut, rows: band.rows })
    else out.push({ top: band.top, rows: from - band.top }, { top: from + cut, rows: end - from, samePage: true })
  }
  return out
}

/**
 * The bands of a sheet picture `height` rows high, each at most `maxRows`
 * rows, cut between `pieces`; bands holding no content piece are left out.
 * Given the sheet's ground, the last page closes the sheet, with a band of
 * its bottom rim marked for that page when the ground is left out.
 */
export function pageBands(
  pieces: readonly SheetPiece[],
  height: number,
  maxRows: number,
  options: PageBreakOptions = {},
): PictureBand[] {
  const most = Math.max(1, Math.floor(maxRows))
  const clearance = Math.max(0, Math.floor(options.clearance ?? 0))
  const content = pieces.filter((piece) => piece.content && piece.bottom > piece.top)
  const bands = breakRows(pieces, height, most, clearance)
  const shown = bands.filter((band) => holds(band, content))
  // A sheet with nothing on it still makes its first page.
  if (shown.length === 0) return bands.slice(0, 1)
  const last = shown[shown.length - 1]!
  if (options.ground === undefined || last.top + last.rows >= height) return shown
  return closedBands(pieces, height, most, clearance, options.ground)
}
