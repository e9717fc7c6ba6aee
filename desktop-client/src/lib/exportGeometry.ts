// Where an export's sheet picture goes on its A4 pages, in millimetres. The
// question export is landscape, the paper export portrait; the picture is
// either shrunk onto one page or cut into slices of at most a page's height
// (where they end is the rule of pageBreaks).

/** Which export a page belongs to. */
export type ExportKind = 'question' | 'paper'

/** The page orientation of each export. */
export const EXPORT_ORIENTATION: Record<ExportKind, 'landscape' | 'portrait'> = {
  question: 'landscape',
  paper: 'portrait',
}

/** Side and bottom margin of each export. */
const SIDE_MARGIN: Record<ExportKind, number> = { question: 12, paper: 10 }

/** The widest the content runs outside the wide layout. */
const NORMAL_CONTENT_WIDTH = 190

/** Top margin with a header line above the content, and without one. */
const TOP_MARGIN_WITH_HEADER = 18
const TOP_MARGIN_PLAIN = 10

/** The measures of one export page. */
export interface PageGeometry {
  pageWidth: number
  pageHeight: number
  sideMargin: number
  bottomMargin: number
  topMargin: number
  /** Width the content picture is drawn at. */
  contentWidth: number
  /** Left edge of the content picture. */
  contentLeft: number
  /** Height left for content between the top and bottom margins. */
  availableHeight: number
}

/**
 * The geometry of a page `pageWidth` by `pageHeight` millimetres (as the PDF
 * writer reports the page) for `kind`, in the wide layout or not, with a
 * header line or not.
 */
export function pageGeometry(
  kind: ExportKind,
  pageWidth: number,
  pageHeight: number,
  layout: { wide: boolean; hasHeader: boolean },
): PageGeometry {
  const sideMargin = SIDE_MARGIN[kind]
  const bottomMargin = sideMargin
  const topMargin = layout.hasHeader ? TOP_MARGIN_WITH_HEADER : TOP_MARGIN_PLAIN
  const fullWidth = pageWidth - 2 * sideMargin
  const contentWidth = layout.wide ? fullWidth : Math.min(fullWidth, NORMAL_CONTENT_WIDTH)
  return {
    pageWidth,
    pageHeight,
    sideMargin,
    bottomMargin,
    topMargin,
    contentWidth,
    contentLeft: (pageWidth - contentWidth) / 2,
    availableHeight: pageHeight - topMargin - bottomMargin,
  }
}

/** A picture's place on a page, in millimetres. */
export interface PagePlacement {
  x: number
  y: number
  width: number
  height: number
}

/**
 * The whole picture (`pictureWidth` by `pictureHeight` pixels) on one page: as
 * wide as the content, or narrower when it is taller than the available
 * height, centred across the page below the top margin.
 */
export function onePagePlacement(
  geometry: PageGeometry,
  pictureWidth: number,
  pictureHeight: number,
): PagePlacement {
  const width = Math.min(
    geometry.contentWidth,
    (geometry.availableHeight * pictureWidth) / pictureHeight,
  )
  const height = (pictureHeight * width) / pictureWidth
  return { x: (geometry.pageWidth - width) / 2, y: geometry.topMargin, width, height }
}

/**
 * The most picture rows one page holds: as many as the available height
 * holds at the content width, for a picture `pictureWidth` pixels wide.
 */
export function maxSliceRows(geometry: PageGeometry, pictureWidth: number): number {
  return Math.max(1, Math.floor((geometry.availableHeight * pictureWidth) / geometry.contentWidth))
}

/**
 * Where a page draws its slice of `rows` picture rows (of a picture
 * `pictureWidth` pixels wide): at the content left edge below the top
 * margin, or right under the `rowsAbove` rows of slices drawn above it on
 * the same page, as wide as the content.
 */
export function slicePlacement(
  geometry: PageGeometry,
  pictureWidth: number,
  rows: number,
  rowsAbove = 0,
): PagePlacement {
  return {
    x: geometry.contentLeft,
    y: geometry.topMargin + (rowsAbove * geometry.contentWidth) / pictureWidth,
    width: geometry.contentWidth,
    height: (rows * geometry.contentWidth) / pictureWidth,
  }
}

/**
 * The image watermark: `widthPercent` of the page width wide and half as high,
 * whatever the picture's own proportions, centred on the page. The PDF writer
 * turns a picture `angle` degrees counter-clockwise about its bottom-left
 * corner, so the corner given here is moved to keep the turned picture's
 * centre on the page centre.
 */
export function imageWatermarkPlacement(
  geometry: PageGeometry,
  widthPercent: number,
  angle: number,
): PagePlacement {
  const width = (geometry.pageWidth * widthPercent) / 100
  const height = width * 0.5
  const radians = (angle * Math.PI) / 180
  const cos = Math.cos(radians)
  const sin = Math.sin(radians)
  // The centre seen from the bottom-left corner, after the turn (y points down).
  const centreX = (width / 2) * cos - (height / 2) * sin
  const centreY = -(width / 2) * sin - (height / 2) * cos
  return {
    x: geometry.pageWidth / 2 - centreX,
    y: geometry.pageHeight / 2 - centreY - height,
    width,
    height,
  }
}
