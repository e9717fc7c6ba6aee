// The steps every export shares: where to save, the sheet on screen, and the
// watermark picture.

import { nextTick } from 'vue'
import { saveFileDialog } from '@/api/commandClient'
import type { ExportKind } from '@/lib/exportGeometry'
import { defaultExportName, ensureExtension, type ExportExtension } from '@/lib/exportFiles'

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

/**
 * The image watermark as a data URL: a "data:image/" text unchanged, anything
 * else fetched as a URL. Fails with "水印图片无法读取" when the answer is no
 * success (or none comes) and "水印图片转换失败" when its body cannot be read as a data URL.
 */
export async function loadWatermarkImage(source: string): Promise<string> {
  if (source.startsWith('data:image/')) return source
  // A URL that cannot be reached at all reads like one answered with a failure.
  const response = await fetch(source).catch(() => null)
  if (!response?.ok) throw new Error('水印图片无法读取')
  let body: Blob
  try {
    body = await response.blob()
  } catch {
    throw new Error('水印图片转换失败')
  }
  return readAsDataUrl(body)
}
