// The steps every export shares: where to save, the sheet on screen, and the
// watermark picture.

import { nextTick } from 'vue'
import { saveFileDialog } from '@/api/commandClient'
import type { ExportKind } from '@/lib/exportGeometry'
import { pictureIsWhole } from '@/lib/wholePicture'
import {
  defaultExportName,
  ensureExtension,
  PICTURE_SIGNATURE_LENGTH,
  pictureMediaType,
  type ExportExtension,
} from '@/lib/exportFiles'

const PICKERS: Record<ExportExtension, { title: string; filter: string }> = {
  jpg: { title: '保存导出图片', filter: 'JPEG 图片' },
  pdf: { title: '保存导出PDF', filter: 'PDF 文件' },
}

/**
 * Asks for the file to write with the save picker. Answers "" when the
 * teacher cancels, else the chosen path ending in the extension.
 */
export async function pickExportPath(
  kind: ExportKind,
  id: number,
  extension: ExportExtension,
): Promise<string> {
  const picker = PICKERS[extension]
  const chosen = await saveFileDialog({
    title: picker.title,
    defaultPath: defaultExportName(kind, id, extension, new Date()),
    filters: [{ name: picker.filter, extensions: [extension] }],
  })
  return chosen ? ensureExtension(chosen, extension) : ''
}

/**
 * The sheet element after the page's next render update (so that toggles
 * just changed are in its pictures). Fails with "导出区域不存在" when no
 * sheet is on screen.
 */
export async function currentSheet(sheet: () => HTMLElement | null | undefined): Promise<HTMLElement> {
  await nextTick()
  const element = sheet()
  if (!element) throw new Error('导出区域不存在')
  return element
}

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () =>
      typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('水印图片转换失败'))
    reader.onerror = () => reject(new Error('水印图片转换失败'))
    reader.readAsDataURL(blob)
  })
}

/** Whether a response's media type may be a picture's: an image type, a plain byte stream or none. */
function mayBePicture(contentType: string | null): boolean {
  const type = (contentType ?? '').split(';')[0]!.trim().toLowerCase()
  return type === '' || type.startsWith('image/') || type === 'application/octet-stream'
}

/** The bytes of a base64 data URL's body; empty when it is not base64. */
function dataUrlBytes(source: string): Uint8Array {
  const comma = source.indexOf(',')
  if (comma < 0 || !/;base64$/i.test(source.slice(0, comma).trim())) return new Uint8Array()
  try {
    const body = atob(source.slice(comma + 1).replace(/\s+/g, ''))
    return Uint8Array.from(body, (character) => character.charCodeAt(0))
  } catch {
    return new Uint8Array()
  }
}

/** The first bytes of a base64 data URL's body; empty when it is not base64. */
function dataUrlHead(source: string): Uint8Array {
  const comma = source.indexOf(',')
  if (comma < 0 || !/;base64$/i.test(source.slice(0, comma).trim())) return new Uint8Array()
  // Four digits for three bytes; room for the line breaks a pasted text may hold.
  const wanted = 4 * Math.ceil(PICTURE_SIGNATURE_LENGTH / 3)
  const digits = source.slice(comma + 1, comma + 1 + 4 * wanted).replace(/\s+/g, '')
  try {
    const head = atob(digits.slice(0, 4 * Math.floor(Math.min(digits.length, wanted) / 4)))
    return Uint8Array.from(head, (character) => character.charCodeAt(0))
  } catch {
    return new Uint8Array()
  }
}

/**
 * The image watermark as a data URL: a "data:image/" text unchanged, anything
 * else fetched as a URL and read as a data URL of the picture format its
 * first bytes name. Fails with "水印图片无法读取" when the answer is no
 * success (or none comes) or no picture the PDF writer draws (by its media
 * type or its first bytes; so is a data URL whose bytes are none), and
 * "水印图片转换失败" when its body cannot be read.
 */
export async function loadWatermarkImage(source: string): Promise<string> {
  if (source.startsWith('data:image/')) {
    if (pictureMediaType(dataUrlHead(source)) === null) throw new Error('水印图片无法读取')
    return source
  }
  // A URL that cannot be reached at all reads like one answered with a failure.
  const response = await fetch(source).catch(() => null)
  // A path our own page does not serve is answered with the page itself.
  if (!response?.ok || !mayBePicture(response.headers.get('content-type'))) throw new Error('水印图片无法读取')
  let body: Blob
  let head: Uint8Array
  try {
    body = await response.blob()
    head = new Uint8Array(await body.slice(0, PICTURE_SIGNATURE_LENGTH).arrayBuffer())
  } catch {
    throw new Error('水印图片转换失败')
  }
  const type = pictureMediaType(head)
  if (type === null) throw new Error('水印图片无法读取')
  return readAsDataUrl(body.slice(0, body.size, type))
}

/**
 * Checks that the watermark picture `dataUrl` (as `loadWatermarkImage`
 * answers it) can be drawn: its file is whole, and the web view decodes it
 * to a picture of some width and height. Fails with "水印图片无法读取"
 * otherwise. Nothing is kept.
 */
export async function checkWatermarkImage(dataUrl: string): Promise<void> {
  const bytes = dataUrlBytes(dataUrl)
  const type = pictureMediaType(bytes.subarray(0, PICTURE_SIGNATURE_LENGTH))
  if (type === null || !pictureIsWhole(bytes, type)) throw new Error('水印图片无法读取')
  const picture = new Image()
  picture.src = dataUrl
  try {
    await picture.decode()
  } catch {
    throw new Error('水印图片无法读取')
  }
  if (picture.naturalWidth <= 0 || picture.naturalHeight <= 0) throw new Error('水印图片无法读取')
}
