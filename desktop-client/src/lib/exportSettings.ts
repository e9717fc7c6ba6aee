// The choices of the 导出配置 dialog, kept for one visit of an export page,
// and the rules that read them.

import type { ExportKind } from './exportGeometry'

export interface ExportSettings {
  headerLeftEnabled: boolean
  headerLeft: string
  headerCenterEnabled: boolean
  headerCenter: string
  headerRightEnabled: boolean
  headerRight: string
  watermarkTextEnabled: boolean
  watermarkText: string
  watermarkImageEnabled: boolean
  /** An image URL or a data URL. */
  watermarkImage: string
  /** Percent of the page width, 10..100 (null while its input is empty). */
  watermarkImageWidth: number | null
  /** Degrees, -90..90, for both watermarks (null while its input is empty). */
  watermarkRotate: number | null
  /** 0.1..1, for both watermarks (null while its input is empty). */
  watermarkOpacity: number | null
  /** True: as many pages as the sheet needs; false: the whole sheet on one page. */
  allowAnswerPageBreak: boolean
}

const DEFAULT_LEFT_HEADER: Record<ExportKind, string> = {
  question: '澜卷阁 解题策',
  paper: '澜卷阁 试卷',
}

/** The settings every visit of an export page starts from. */
export function initialExportSettings(kind: ExportKind): ExportSettings {
  return {
    headerLeftEnabled: true,
    headerLeft: DEFAULT_LEFT_HEADER[kind],
    headerCenterEnabled: false,
    headerCenter: '',
    headerRightEnabled: false,
    headerRight: '',
    watermarkTextEnabled: false,
    watermarkText: '',
    watermarkImageEnabled: false,
    watermarkImage: '',
    watermarkImageWidth: 60,
    watermarkRotate: 0,
    watermarkOpacity: 0.5,
    allowAnswerPageBreak: true,
  }
}

/** The header texts that are drawn: switched on and not empty; null for the others. */
export interface ShownHeaders {
  left: string | null
  center: string | null
  right: string | null
}

function shown(enabled: boolean, text: string): string | null {
  return enabled && text !== '' ? text : null
}

export function shownHeaders(settings: ExportSettings): ShownHeaders {
  return {
    left: shown(settings.headerLeftEnabled, settings.headerLeft),
    center: shown(settings.headerCenterEnabled, settings.headerCenter),
    right: shown(settings.headerRightEnabled, settings.headerRight),
  }
}

/** True when at least one header is drawn (the page then has the taller top margin). */
export function hasHeader(settings: ExportSettings): boolean {
  const headers = shownHeaders(settings)
  return headers.left !== null || headers.center !== null || headers.right !== null
}

/** The text watermark to draw, or null. */
export function shownWatermarkText(settings: ExportSettings): string | null {
  return shown(settings.watermarkTextEnabled, settings.watermarkText)
}

/** The image watermark source to load, or null. */
export function shownWatermarkImage(settings: ExportSettings): string | null {
  return shown(settings.watermarkImageEnabled, settings.watermarkImage)
}

/** The watermark measures as drawn. */
export interface WatermarkMeasures {
  /** Percent of the page width. */
  imageWidth: number
  /** Degrees counter-clockwise. */
  rotate: number
  opacity: number
}

function measure(value: number | null | undefined, min: number, max: number, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : fallback
}

/**
 * The dialog's watermark numbers within their ranges; a number input left
 * empty (the kit then holds null) counts as its initial value.
 */
export function watermarkMeasures(settings: ExportSettings): WatermarkMeasures {
  return {
    imageWidth: measure(settings.watermarkImageWidth, 10, 100, 60),
    rotate: measure(settings.watermarkRotate, -90, 90, 0),
    opacity: measure(settings.watermarkOpacity, 0.1, 1, 0.5),
  }
}
