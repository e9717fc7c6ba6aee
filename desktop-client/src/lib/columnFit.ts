// Column widths of a table that must fit the width it is given: every column
// at its preferred width while they all fit, else all of them narrower
// together, none below its least width.

/** A column's widths in px: `width` when there is room, never less than `minWidth`. */
export interface ColumnMeasure {
  width: number
  minWidth: number
}

/** The width the columns need at the least: below it the table scrolls sideways. */
export function leastTableWidth(measures: readonly ColumnMeasure[]): number {
  return measures.reduce((sum, measure) => sum + measure.minWidth, 0)
}

/**
 * The widths, in whole px, of columns sharing `available` px. While their
 * preferred widths fit, those; otherwise each column gives up the same share
 * of what lies between its preferred and its least width, so that the widths
 * add up to `available` at most; below the least widths, those.
 */
export function fitColumnWidths(measures: readonly ColumnMeasure[], available: number): number[] {
  const preferred = measures.reduce((sum, measure) => sum + measure.width, 0)
  const room = measures.reduce((sum, measure) => sum + Math.max(0, measure.width - measure.minWidth), 0)
  const lacking = preferred - available
  if (!(lacking > 0)) return measures.map((measure) => measure.width)
  const share = room > 0 ? Math.min(1, lacking / room) : 1
  return measures.map((measure) =>
    Math.max(measure.minWidth, Math.floor(measure.width - Math.max(0, measure.width - measure.minWidth) * share)),
  )
}
