// The steps every export shares: where to save, the sheet's picture, and the
// watermark picture.

import html2canvas from 'html2canvas'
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

const UNCLIP = 'data-export-unclip'

/**
 * Marks the boxes of `sheet` that clip their overflow but hold nothing that
 * overflows. The rasteriser's clip of such a box cuts off glyph parts below
 * the baseline (a line of "_" disappears), so in its copy of the page they
 * show their overflow instead, which changes nothing else: a block box keeps
 * its own formatting context as "flow-root". Answers a function that removes
 * the marks again.
 */
function markFittingClips(sheet: HTMLElement): () => void {
  const marked: HTMLElement[] = []
  for (const element of [sheet, ...sheet.querySelectorAll<HTMLElement>('*')]) {
    const style = getComputedStyle(element)
    if (style.overflowX === 'visible' && style.overflowY === 'visible') continue
    if (element.scrollWidth > element.clientWidth || element.scrollHeight > element.clientHeight) continue
    element.setAttribute(UNCLIP, style.display === 'block' ? 'block' : 'other')
    marked.push(element)
  }
  return () => marked.forEach((element) => element.removeAttribute(UNCLIP))
}

function unclipMarked(copy: Document): void {
  for (const element of copy.querySelectorAll<HTMLElement>(`[${UNCLIP}]`)) {
    element.style.overflow = 'visible'
    if (element.getAttribute(UNCLIP) === 'block') element.style.display = 'flow-root'
  }
}

/**
 * The sheet as a canvas twice its size, after the page's next render update
 * (so toggles just changed are in the picture). Fails with "导出区域不存在"
 * when no sheet is on screen.
 */
export async function renderSheetCanvas(
  sheet: () => HTMLElement | null | undefined,
): Promise<HTMLCanvasElement> {
  await nextTick()
  const element = sheet()
  if (!element) throw new Error('导出区域不存在')
  const unmark = markFittingClips(element)
  try {
    return await html2canvas(element, {
      backgroundColor: '#ffffff',
      scale: 2,
      useCORS: true,
      logging: false,
      onclone: unclipMarked,
    })
  } finally {
    unmark()
  }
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
