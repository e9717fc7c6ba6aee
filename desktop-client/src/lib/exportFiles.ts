// Names and formats of export files, and the item id of an export route.

import type { ExportKind } from './exportGeometry'

/** The extensions the exports write. */
export type ExportExtension = 'jpg' | 'pdf'

function twoDigits(value: number): string {
  return String(value).padStart(2, '0')
}

/** The local date and time as fourteen digits YYYYMMDDHHmmss. */
export function exportStamp(date: Date): string {
  return (
    String(date.getFullYear()).padStart(4, '0') +
    twoDigits(date.getMonth() + 1) +
    twoDigits(date.getDate()) +
    twoDigits(date.getHours()) +
    twoDigits(date.getMinutes()) +
    twoDigits(date.getSeconds())
  )
}

/** The name the save picker offers: "question-12-20260101083005.pdf". */
export function defaultExportName(
  kind: ExportKind,
  id: number,
  extension: ExportExtension,
  date: Date,
): string {
  return `${kind}-${id}-${exportStamp(date)}.${extension}`
}

/**
 * `path` when it already ends in "." and `extension` (in any case), else
 * `path` with "." and `extension` appended.
 */
export function ensureExtension(path: string, extension: string): string {
  return path.toLowerCase().endsWith(`.${extension.toLowerCase()}`) ? path : `${path}.${extension}`
}

/** The PDF writer's image format of a data URL. */
export function imageFormatOf(dataUrl: string): 'JPEG' | 'WEBP' | 'PNG' {
  if (dataUrl.includes('image/jpeg') || dataUrl.includes('image/jpg')) return 'JPEG'
  if (dataUrl.includes('image/webp')) return 'WEBP'
  return 'PNG'
}

/**
 * The item id of an export route's `id` parameter (its first value when
 * repeated), or 0 when it is not a number.
 */
export function routeItemId(param: string | string[] | undefined): number {
  const text = Array.isArray(param) ? param[0] : param
  const id = Number(text)
  return Number.isFinite(id) ? id : 0
}
