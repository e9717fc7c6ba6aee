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

/** The first bytes of the files of each picture format the PDF writer draws (null: any byte). */
const PICTURE_SIGNATURES: ReadonlyArray<readonly [string, ReadonlyArray<number | null>]> = [
  ['image/png', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]],
  ['image/jpeg', [0xff, 0xd8, 0xff]],
  ['image/gif', [0x47, 0x49, 0x46, 0x38, 0x37, 0x61]],
  ['image/gif', [0x47, 0x49, 0x46, 0x38, 0x39, 0x61]],
  ['image/webp', [0x52, 0x49, 0x46, 0x46, null, null, null, null, 0x57, 0x45, 0x42, 0x50]],
  ['image/bmp', [0x42, 0x4d]],
]

/** How many first bytes of a file `pictureMediaType` needs at most. */
export const PICTURE_SIGNATURE_LENGTH = 12

/**
 * The media type of a picture file that begins with `bytes`, when it is of
 * a format the PDF writer draws (PNG, JPEG, GIF, WebP, BMP); else null.
 */
export function pictureMediaType(bytes: Uint8Array): string | null {
  const found = PICTURE_SIGNATURES.find(
    ([, signature]) =>
      bytes.length >= signature.length && signature.every((byte, at) => byte === null || bytes[at] === byte),
  )
  return found ? found[0] : null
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
