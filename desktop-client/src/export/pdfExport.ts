// The A4 PDF of an export sheet: the sheet's picture on one page or cut into
// page slices, each page with its headers and watermarks. Headers and text
// watermarks stay text, in embedded subsets of a Chinese and a Latin face.

import { GState, jsPDF } from 'jspdf'
import { cjkFont, latinFont } from 'virtual:export-fonts'
import {
  EXPORT_ORIENTATION,
  imageWatermarkPlacement,
  onePagePlacement,
  pageGeometry,
  pageSlices,
  type ExportKind,
  type PageGeometry,
  type PagePlacement,
} from '@/lib/exportGeometry'
import { imageFormatOf } from '@/lib/exportFiles'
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

/** What one PDF export draws. */
export interface PdfExportInput {
  kind: ExportKind
  canvas: HTMLCanvasElement
  settings: ExportSettings
  wide: boolean
  /** The image watermark as a data URL, or null for none. */
  watermarkImage: string | null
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
 * through them).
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
    setPdfOpacity(doc, 1)
  }
}

function drawPicture(doc: jsPDF, canvas: HTMLCanvasElement, place: PagePlacement): void {
  doc.addImage(
    canvas.toDataURL('image/jpeg', JPEG_QUALITY),
    'JPEG',
    place.x,
    place.y,
    place.width,
    place.height,
  )
}

/**
 * Gives a canvas's pixels back at once: the web view otherwise keeps them
 * until its collector runs, and a long sheet's canvases hold hundreds of
 * megabytes.
 */
export function releaseCanvas(canvas: HTMLCanvasElement): void {
  canvas.width = 0
  canvas.height = 0
}

/** Rows `top` to `top + rows` of `canvas` as a canvas of their own. */
function sliceCanvas(canvas: HTMLCanvasElement, top: number, rows: number): HTMLCanvasElement {
  const slice = document.createElement('canvas')
  slice.width = canvas.width
  slice.height = rows
  const context = slice.getContext('2d')
  if (!context) throw new Error('无法创建 PDF 画布')
  context.drawImage(canvas, 0, top, canvas.width, rows, 0, 0, canvas.width, rows)
  return slice
}

/** The PDF of the sheet's canvas as a data URI text. */
export function buildExportPdf(input: PdfExportInput): string {
  const { kind, canvas, settings } = input
  const doc = new jsPDF({
    orientation: EXPORT_ORIENTATION[kind],
    unit: 'mm',
    format: 'a4',
    compress: true,
  })
  const faceOf = registerFaces(doc)
  const geometry = pageGeometry(
    kind,
    doc.internal.pageSize.getWidth(),
    doc.internal.pageSize.getHeight(),
    { wide: input.wide, hasHeader: hasHeader(settings) },
  )
  const decorate = () =>
    drawPageDecorations(doc, faceOf, geometry, settings, input.watermarkImage)

  if (!settings.allowAnswerPageBreak) {
    drawPicture(doc, canvas, onePagePlacement(geometry, canvas.width, canvas.height))
    decorate()
  } else {
    pageSlices(geometry, canvas.width, canvas.height).forEach((slice, index) => {
      if (index > 0) doc.addPage()
      const part = sliceCanvas(canvas, slice.top, slice.rows)
      drawPicture(doc, part, slice.placement)
      releaseCanvas(part)
      decorate()
    })
  }
  // The writer names the CID fonts' character collection after their encoding
  // ("Identity-H"); the collection of an Identity-encoded CID font is
  // "Identity", and readers refuse the other name.
  const bytes = doc.output().replaceAll('/Ordering (Identity-H)', '/Ordering (Identity)')
  return `data:application/pdf;base64,${btoa(bytes)}`
}
