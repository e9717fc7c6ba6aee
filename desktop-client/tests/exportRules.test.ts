import { describe, expect, it } from 'vitest'
import {
  defaultExportName, ensureExtension, exportStamp, imageFormatOf, routeItemId,
} from '@/lib/exportFiles'
import {
  hasHeader, initialExportSettings, shownHeaders, shownWatermarkImage, shownWatermarkText,
  watermarkMeasures, type ExportSettings,
} from '@/lib/exportSettings'
import { runOrigins, splitTextRuns } from '@/lib/textRuns'

describe('export file names', () => {
  it.each([
    ['/home/t/out.PDF', 'pdf', '/home/t/out.PDF'],
    ['/home/t/out', 'pdf', '/home/t/out.pdf'],
    ['/home/t/out.jpg', 'pdf', '/home/t/out.jpg.pdf'],
    ['/home/t/out.jpg', 'jpg', '/home/t/out.jpg'],
    ['/home/t/outpdf', 'pdf', '/home/t/outpdf.pdf'],
  ])('ensureExtension(%s, %s) is %s', (path, extension, expected) => {
    expect(ensureExtension(path, extension)).toBe(expected)
  })

  it('offers kind, id and a fourteen-digit local stamp', () => {
    const date = new Date(2026, 0, 5, 8, 3, 9)
    expect(exportStamp(date)).toBe('20260105080309')
    expect(defaultExportName('question', 12, 'jpg', date)).toBe('question-12-20260105080309.jpg')
    expect(defaultExportName('paper', 3, 'pdf', date)).toBe('paper-3-20260105080309.pdf')
  })

  it.each([
    ['data:image/jpeg;base64,AAAA', 'JPEG'],
    ['data:image/jpg;base64,AAAA', 'JPEG'],
    ['data:image/webp;base64,AAAA', 'WEBP'],
    ['data:image/png;base64,AAAA', 'PNG'],
    ['data:image/gif;base64,AAAA', 'PNG'],
  ])('imageFormatOf(%s) is %s', (dataUrl, format) => {
    expect(imageFormatOf(dataUrl)).toBe(format)
  })

  it.each([
    ['12', 12],
    [['7', '9'], 7],
    ['abc', 0],
    ['', 0],
    [undefined, 0],
    ['0', 0],
  ] as const)('route id %j is %d', (param, id) => {
    expect(routeItemId(param as string | string[] | undefined)).toBe(id)
  })
})

describe('export settings', () => {
  function settings(change: Partial<ExportSettings>): ExportSettings {
    return { ...initialExportSettings('question'), ...change }
  }

  it('starts with the left header of each page switched on', () => {
    expect(shownHeaders(initialExportSettings('question'))).toEqual({
      left: '澜卷阁 解题策', center: null, right: null,
    })
    expect(initialExportSettings('paper').headerLeft).toBe('澜卷阁 试卷')
    expect(hasHeader(initialExportSettings('paper'))).toBe(true)
  })

  it('counts a header as shown only with its switch on and a text', () => {
    const centreAlone = settings({ headerLeftEnabled: false, headerCenterEnabled: true, headerCenter: '期中' })
    expect(hasHeader(centreAlone)).toBe(true)
    expect(shownHeaders(centreAlone)).toEqual({ left: null, center: '期中', right: null })
    const allOnEmpty = settings({
      headerLeft: '', headerCenterEnabled: true, headerRightEnabled: true,
    })
    expect(hasHeader(allOnEmpty)).toBe(false)
    const textOff = settings({ headerLeftEnabled: false })
    expect(hasHeader(textOff)).toBe(false)
  })

  it('draws a watermark only with its switch on and a text', () => {
    expect(shownWatermarkText(settings({ watermarkTextEnabled: true }))).toBeNull()
    expect(shownWatermarkText(settings({ watermarkText: '样卷' }))).toBeNull()
    expect(shownWatermarkText(settings({ watermarkTextEnabled: true, watermarkText: '样卷' }))).toBe('样卷')
    expect(shownWatermarkImage(settings({ watermarkImageEnabled: true }))).toBeNull()
    expect(shownWatermarkImage(settings({ watermarkImageEnabled: true, watermarkImage: 'data:image/png;base64,A' })))
      .toBe('data:image/png;base64,A')
  })

  it('draws an emptied number input as its initial value and keeps numbers in range', () => {
    expect(watermarkMeasures(settings({ watermarkImageWidth: null, watermarkRotate: null, watermarkOpacity: null })))
      .toEqual({ imageWidth: 60, rotate: 0, opacity: 0.5 })
    expect(watermarkMeasures(settings({ watermarkImageWidth: 400, watermarkRotate: -120, watermarkOpacity: 0 })))
      .toEqual({ imageWidth: 100, rotate: -90, opacity: 0.1 })
  })
})

describe('text runs of two faces', () => {
  const faceOf = (c: string) => (c === ' ' ? null : /[\u4e00-\u9fff：]/u.test(c) ? 'cjk' : 'latin')

  it('joins characters of one face and lets spaces follow the run before them', () => {
    expect(splitTextRuns('澜卷阁 解题策 Grade 3：数学', faceOf, 'latin')).toEqual([
      { text: '澜卷阁 解题策 ', face: 'cjk' },
      { text: 'Grade 3', face: 'latin' },
      { text: '：数学', face: 'cjk' },
    ])
    expect(splitTextRuns('  x', faceOf, 'latin')).toEqual([{ text: '  x', face: 'latin' }])
    expect(splitTextRuns('   ', faceOf, 'latin')).toEqual([{ text: '   ', face: 'latin' }])
    expect(splitTextRuns('', faceOf, 'latin')).toEqual([])
  })

  it('lays runs along the baseline, aligned and turned about the anchor', () => {
    expect(runOrigins([10, 20], 100, 50, 'left')).toEqual([{ x: 100, y: 50 }, { x: 110, y: 50 }])
    expect(runOrigins([10, 20], 100, 50, 'right')).toEqual([{ x: 70, y: 50 }, { x: 80, y: 50 }])
    const turned = runOrigins([10, 10], 100, 50, 'center', 90)
    // Turned a quarter counter-clockwise, the line runs upwards, centred on the anchor.
    expect(turned[0]!.x).toBeCloseTo(100, 9)
    expect(turned[0]!.y).toBeCloseTo(60, 9)
    expect(turned[1]!.y).toBeCloseTo(50, 9)
  })
})
