// The A4 PDF of an export sheet: the sheet's picture on one page or cut into
// page slices, each page with its headers and watermarks. Headers and text
// watermarks stay text, in embedded subsets of a Chinese and a Latin face.

import { GState, jsPDF } from 'jspdf'
import { cjkFont, latinFont } from 'virtual:export-fonts'
import type { SheetPicture } from '@/api/commandClient'
import {
  EXPORT_ORIENTATION,
  imageWatermarkPlacement,
  maxSliceRows,
  onePagePlacement,
  pageGeometry,
  slicePlacement,
  type ExportKind,
  type PageGeometry,
  type PagePlacement,
} from '@/lib/exportGeometry'
import { imageFormatOf } from '@/lib/exportFiles'
import { pageBands, type PictureBand, type SheetPiece, type SheetStretch } from '@/lib/pageBreaks'
import {
  hasHeader,
  shownHeaders,
  shownWatermarkText,
  watermarkMeasures,
  type ExportSettings,
} from '@/lib/exportSettings'
import { runOrigins, splitTextRuns, type LineAlign } from '@/lib/textRuns'

/** JPEG quality of every page picture. */
export const JPEG_QUALITY = 0.95

// Family names carry a subset tag, as the names of embedded subsets do.
const CJK_FACE = 'TNLCJK+DroidSansFallbackFull'
const LATIN_FACE = 'TNLLAT+DejaVuSans'

const HEADER_BASELINE = 10
const HEADER_EDGE = 12
const HEADER_SIZE = 9
const HEADER_COLOUR = [67, 80, 98] as const
const WATERMARK_SIZE = 36
const WATERMARK_COLOUR = [198, 207, 219] as const

/** An export document being written, with the measures of its pages. */
export interface ExportPdf {
  doc: jsPDF
  geometry: PageGeometry
  faceOf: (character: string) => string | null
}

interface TrueTypeMetadata {
  characterToGlyph(code: number): number
}

/** Registers both faces and answers which of them draws a character. */
function registerFaces(doc: jsPDF): (character: string) => string | null {
  doc.addFileToVFS('cjk.ttf', cjkFont)
  doc.addFont('cjk.ttf', CJK_FACE, 'normal', 'Identity-H')
  doc.addFileToVFS('latin.ttf', latinFont)
  doc.addFont('latin.ttf', LATIN_FACE, 'normal', 'Identity-H')
  doc.setFont(CJK_FACE, 'normal')
  const cjk = (doc.getFont() as unknown as { metadata: TrueTypeMetadata }).metadata
  return (character) => {
    if (/\s/u.test(character)) return null
    return cjk.characterToGlyph(character.charCodeAt(0)) !== 0 ? CJK_FACE : LATIN_FACE
  }
}

/**
 * Sets the opacity of what is drawn next, when the document offers graphics
 * states; otherwise does nothing.
 */
export function setPdfOpacity(doc: jsPDF, opacity: number): void {
  if (typeof doc.setGState !== 'function') return
  doc.setGState(new GState({ opacity }))
}

/** Draws one line of text in runs of the two faces, aligned and turned at (x, y). */
function drawLine(
  doc: jsPDF,
  faceOf: (character: string) => string | null,
  text: string,
  x: number,
  y: number,
  align: LineAlign,
  angle = 0,
): void {
  const runs = splitTextRuns(text, faceOf, LATIN_FACE)
  const widths = runs.map((run) => {
    doc.setFont(run.face, 'normal')
    return doc.getTextWidth(run.text)
  })
  const origins = runOrigins(widths, x, y, align, angle)
  runs.forEach((run, index) => {
    const origin = origins[index]!
    doc.setFont(run.face, 'normal')
    doc.text(run.text, origin.x, origin.y, angle === 0 ? undefined : { angle })
  })
}

/**
 * Draws the headers and the watermarks of one page, over what the page
 * already holds (the watermarks are translucent, so the content shows
 * through them). Fails with "水印图片无法读取" when the writer cannot draw
 * the watermark picture.
 */
export function drawPageDecorations(
  doc: jsPDF,
  faceOf: (character: string) => string | null,
  geometry: PageGeometry,
  settings: ExportSettings,
  watermarkImage: string | null,
): void {
  const { pageWidth: w, pageHeight: h } = geometry
  doc.setFontSize(HEADER_SIZE)
  doc.setTextColor(...HEADER_COLOUR)
  const headers = shownHeaders(settings)
  if (headers.left !== null) drawLine(doc, faceOf, headers.left, HEADER_EDGE, HEADER_BASELINE, 'left')
  if (headers.center !== null) drawLine(doc, faceOf, headers.center, w / 2, HEADER_BASELINE, 'center')
  if (headers.right !== null) {
    drawLine(doc, faceOf, headers.right, w - HEADER_EDGE, HEADER_BASELINE, 'right')
  }

  const { imageWidth, rotate, opacity } = watermarkMeasures(settings)
  const text = shownWatermarkText(settings)
  if (text !== null) {
    setPdfOpacity(doc, opacity)
    doc.setFontSize(WATERMARK_SIZE)
    doc.setTextColor(...WATERMARK_COLOUR)
    drawLine(doc, faceOf, text, w / 2, h / 2, 'center', rotate)
    setPdfOpacity(doc, 1)
  }

  if (watermarkImage !== null) {
    setPdfOpacity(doc, opacity)
    const box = imageWatermarkPlacement(geometry, imageWidth, rotate)
    try {
      doc.addImage(
        watermarkImage,
        imageFormatOf(watermarkImage),
        box.x,
        box.y,
        box.width,
        box.height,
        undefined,
        'FAST',
        rotate,
      )
    } catch {
      // The picture's first bytes named a format the writer draws, but its rest is no such picture.
      throw new Error('水印图片无法读取')
    }
    setPdfOpacity(doc, 1)
  }
}

function drawPicture(doc: jsPDF, picture: SheetPicture, place: PagePlacement): void {
  doc.addImage(picture.dataUrl, 'JPEG', place.x, place.y, place.width, place.height)
}

/**
 * A new A4 document in the orientation of `kind`, its faces registered and
 * its page measures taken for the header of `settings` and the layout.
 */
export function createExportPdf(kind: ExportKind, settings: ExportSettings, wide: boolean): ExportPdf {
  const doc = new jsPDF({
    orientation: EXPORT_ORIENTATION[kind],
    unit: 'mm',
    format: 'a4',
    compress: true,
  })
  const faceOf = registerFaces(doc)
  const geometry = pageGeometry(kind, doc.internal.pageSize.getWidth(), doc.internal.pageSize.getHeight(), {
    wide,
    hasHeader: hasHeader(settings),
  })
  return { doc, geometry, faceOf }
}

/** The white, in CSS pixels, that a page ending between two lines keeps at most above the next one. */
const BREAK_CLEARANCE = 4

/**
 * The bands of the sheet's picture that the pages show: the whole picture
 * on one page, or one band a page, each at most a page high and ending in
 * the white between lines, leaving out pages that would show only the empty
 * ground; the last page closes the sheet with its bottom rim (a second band
 * on that page when the ground between them is left out).
 */
export function exportBands(
  pdf: ExportPdf,
  sheet: { width: number; pictureWidth: number; pictureHeight: number; pieces: SheetPiece[]; ground: SheetStretch },
  pageBreak: boolean,
): PictureBand[] {
  if (!pageBreak) return [{ top: 0, rows: sheet.pictureHeight }]
  const rowsPerPixel = sheet.width > 0 ? sheet.pictureWidth / sheet.width : 1
  return pageBands(sheet.pieces, sheet.pictureHeight, maxSliceRows(pdf.geometry, sheet.pictureWidth), {
    clearance: Math.round(BREAK_CLEARANCE * rowsPerPixel),
    ground: sheet.ground,
  })
}

/**
 * Draws the pictures of the bands of `exportBands` (`pictures[i]` that of
 * `bands[i]`), in its order, a page each (a band marked for the same page
 * right under the one before it), each page with its decorations, and
 * answers the document as a data URI text.
 */
export function writeExportPdf(
  pdf: ExportPdf,
  bands: readonly PictureBand[],
  pictures: SheetPicture[],
  settings: ExportSettings,
  pageBreak: boolean,
  watermarkImage: string | null,
): string {
  const { doc, geometry, faceOf } = pdf
  const pages: SheetPicture[][] = []
  pictures.forEach((picture, index) => {
    const samePage = pageBreak && index > 0 && bands[index]?.samePage === true
    if (samePage) pages[pages.length - 1]!.push(picture)
    else pages.push([picture])
  })
  pages.forEach((page, index) => {
    if (index > 0) doc.addPage()
    let rowsAbove = 0
    for (const picture of page) {
      const place = pageBreak
        ? slicePlacement(geometry, picture.width, picture.height, rowsAbove)
        : onePagePlacement(geometry, picture.width, picture.height)
      drawPicture(doc, picture, place)
      rowsAbove += picture.height
    }
    drawPageDecorations(doc, faceOf, geometry, settings, watermarkImage)
  })
  // The writer names the CID fonts' character collection after their encoding
  // ("Identity-H"); the collection of an Identity-encoded CID font is
  // "Identity", and readers refuse the other name.
  const bytes = doc.output().replaceAll('/Ordering (Identity-H)', '/Ordering (Identity)')
  return `data:application/pdf;base64,${btoa(bytes)}`
}
