// The state and actions both export pages share for one visit: the display
// toggles, the wide layout, the 导出配置 settings and the two exports.

import { message } from 'ant-design-vue'
import { inject, provide, reactive, ref, type InjectionKey, type Ref } from 'vue'
import { useRoute } from 'vue-router'
import { saveExportFile } from '@/api/commandClient'
import { showError } from '@/feedback/errorText'
import { routeItemId } from '@/lib/exportFiles'
import { maxSliceRows, type ExportKind } from '@/lib/exportGeometry'
import { initialExportSettings, shownWatermarkImage, type ExportSettings } from '@/lib/exportSettings'
import { createExportPdf, exportBands, JPEG_QUALITY, writeExportPdf } from './pdfExport'
import { measureSheet, sheetPictures } from './sheetPicture'
import { checkWatermarkImage, currentSheet, loadWatermarkImage, pickExportPath } from './sheetExport'

/** The display toggles, in the toolbar's order. */
export interface DisplayToggles {
  answer: boolean
  analysis: boolean
  knowledgePoints: boolean
  tags: boolean
}

export const TOGGLE_LABELS: ReadonlyArray<[keyof DisplayToggles, string]> = [
  ['answer', '答案'],
  ['analysis', '解析'],
  ['knowledgePoints', '知识点'],
  ['tags', '标签'],
]

export type ExportPage = ReturnType<typeof createExportPage>

const EXPORT_PAGE: InjectionKey<ExportPage> = Symbol('export page')

/**
 * One visit's state of the export page for `kind`, of the item named by the
 * route's id, provided to the page's frame (`ExportLayout`). `sheet` answers
 * the element whose pictures are exported.
 */
export function useExportPage(kind: ExportKind, sheet: () => HTMLElement | null | undefined) {
  const page = createExportPage(kind, routeItemId(useRoute().params.id), sheet)
  provide(EXPORT_PAGE, page)
  return page
}

/** The export page state provided by `useExportPage`. */
export function injectExportPage(): ExportPage {
  const page = inject(EXPORT_PAGE)
  if (!page) throw new Error('ExportLayout needs useExportPage in its page')
  return page
}

/**
 * Runs `task` unless `busy` is set, with `busy` set meanwhile; a failure shows
 * its error text after `failurePrefix`.
 */
async function runGuarded(busy: Ref<boolean>, failurePrefix: string, task: () => Promise<void>): Promise<void> {
  if (busy.value) return
  busy.value = true
  try {
    await task()
  } catch (error) {
    showError(error, failurePrefix)
  } finally {
    busy.value = false
  }
}

/**
 * The image watermark of `settings` as a data URL the PDF writer draws, or
 * null when none is shown; read and checked before the sheet is painted, so
 * that a picture that cannot be drawn fails the export at once.
 */
async function readWatermarkImage(settings: ExportSettings): Promise<string | null> {
  const source = shownWatermarkImage(settings)
  if (source === null) return null
  const image = await loadWatermarkImage(source)
  await checkWatermarkImage(image)
  return image
}

function createExportPage(
  kind: ExportKind,
  id: number,
  sheet: () => HTMLElement | null | undefined,
) {
  const toggles = reactive<DisplayToggles>({
    answer: false,
    analysis: false,
    knowledgePoints: false,
    tags: false,
  })
  const wide = ref(false)
  const settings = reactive(initialExportSettings(kind))
  const dialogOpen = ref(false)
  const imageExporting = ref(false)
  const pdfExporting = ref(false)
  const loading = ref(false)

  /**
   * Loads the item with `read`: with id 0 only the warning `missingIdText`
   * shows; a failure shows its error text.
   */
  async function load(missingIdText: string, read: (id: number) => Promise<void>): Promise<void> {
    if (id === 0) {
      void message.warning(missingIdText)
      return
    }
    await runGuarded(loading, '', () => read(id))
  }

  /** The sheet alone as a JPEG: no header, no watermark, no margins. */
  function exportImage(): Promise<void> {
    return runGuarded(imageExporting, '导出图片失败：', async () => {
      const path = await pickExportPath(kind, id, 'jpg')
      if (path === '') return
      const element = await currentSheet(sheet)
      const layout = measureSheet(element)
      const [picture] = await sheetPictures(element, layout, [{ top: 0, rows: layout.pictureHeight }], JPEG_QUALITY)
      const saved = await saveExportFile(path, picture!.dataUrl)
      void message.success(`图片已保存：${saved}`)
    })
  }

  /** The A4 PDF with the dialog's settings; the dialog closes on success only. */
  function exportPdf(): Promise<void> {
    return runGuarded(pdfExporting, '导出PDF失败：', async () => {
      const path = await pickExportPath(kind, id, 'pdf')
      if (path === '') return
      const element = await currentSheet(sheet)
      const watermarkImage = await readWatermarkImage(settings)
      const pdfDocument = createExportPdf(kind, settings, wide.value)
      const pageBreak = settings.allowAnswerPageBreak
      const layout = measureSheet(
        element,
        pageBreak ? (pictureWidth) => maxSliceRows(pdfDocument.geometry, pictureWidth) : null,
      )
      const bands = exportBands(pdfDocument, layout, pageBreak)
      const pictures = await sheetPictures(element, layout, bands, JPEG_QUALITY)
      const pdf = writeExportPdf(pdfDocument, bands, pictures, settings, pageBreak, watermarkImage)
      const saved = await saveExportFile(path, pdf)
      dialogOpen.value = false
      void message.success(`PDF 已保存：${saved}`)
    })
  }

  return {
    kind,
    toggles,
    wide,
    settings,
    dialogOpen,
    imageExporting,
    pdfExporting,
    loading,
    load,
    exportImage,
    exportPdf,
  }
}
