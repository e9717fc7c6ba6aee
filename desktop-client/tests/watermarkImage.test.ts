import { deflateSync } from 'node:zlib'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { checkWatermarkImage, loadWatermarkImage } from '@/export/sheetExport'

// The first bytes of pictures of each kind, and of answers that are none.
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]
const JPEG = [0xff, 0xd8, 0xff, 0xe2, 0, 16, 0x49, 0x43, 0x43, 0x5f, 0x50, 0x52, 0x4f]
const GIF = [...'GIF89a'].map((c) => c.charCodeAt(0)).concat([1, 0, 1, 0, 0x80, 0])
const text = (value: string) => Array.from(new TextEncoder().encode(value))
const PAGE = text('<!DOCTYPE html><html lang="zh-CN"><head><meta charset="UTF-8"><title>澜卷阁</title>')
const SVG = text('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"></svg>')

const base64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes))

/** An answer of the web view's fetch, its body a Blob of this document. */
function answer(status: number, contentType: string | null, bytes: number[]) {
  const headers = new Headers()
  if (contentType !== null) headers.set('content-type', contentType)
  return {
    ok: status >= 200 && status < 300,
    status,
    headers,
    blob: async () => new Blob([new Uint8Array(bytes)], { type: contentType ?? '' }),
  }
}

const fetched = vi.fn()

beforeEach(() => {
  fetched.mockReset()
  vi.stubGlobal('fetch', fetched)
})

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('the watermark picture read from a URL', () => {
  it.each([
    ['the page itself, as our scheme answers a path it does not serve', 200, 'text/html; charset=utf-8', PAGE],
    ['the page said to be a PNG', 200, 'image/png', PAGE],
    ['a PNG said to be a text', 200, 'text/plain', PNG],
    ['a picture the PDF writer cannot draw', 200, 'image/svg+xml', SVG],
    ['an empty body', 200, 'image/png', []],
    ['a failure', 404, 'image/png', PNG],
  ] as const)('is no picture when the answer is %s', async (_, status, type, bytes) => {
    fetched.mockResolvedValue(answer(status, type, [...bytes]))
    await expect(loadWatermarkImage('/home/teacher/logo.png')).rejects.toThrow(/^水印图片无法读取$/)
    expect(fetched).toHaveBeenCalledWith('/home/teacher/logo.png')
  })

  it('is no picture when no answer comes', async () => {
    fetched.mockRejectedValue(new TypeError('Load failed'))
    await expect(loadWatermarkImage('https://example.com/logo.png')).rejects.toThrow(/^水印图片无法读取$/)
  })

  it.each([
    ['a PNG', 'image/png', PNG, 'image/png'],
    ['a JPEG sent as plain bytes', 'application/octet-stream', JPEG, 'image/jpeg'],
    ['a GIF sent without a media type', null, GIF, 'image/gif'],
    ['a PNG sent as a JPEG', 'image/jpeg', PNG, 'image/png'],
  ] as const)('reads %s as a data URL of the format its bytes name', async (_, type, bytes, named) => {
    fetched.mockResolvedValue(answer(200, type, [...bytes]))
    expect(await loadWatermarkImage('https://example.com/logo')).toBe(`data:${named};base64,${base64([...bytes])}`)
  })
})

describe('the watermark picture given as a data URL', () => {
  it('is used as it is, not fetched', async () => {
    const url = `data:image/png;base64,${base64(PNG)}`
    expect(await loadWatermarkImage(url)).toBe(url)
    // Pasted texts may break the digits into lines.
    const broken = `data:image/png;base64,${base64(PNG).slice(0, 6)}\n${base64(PNG).slice(6)}`
    expect(await loadWatermarkImage(broken)).toBe(broken)
    expect(fetched).not.toHaveBeenCalled()
  })

  it.each([
    ['bytes that are no picture', `data:image/png;base64,${base64(PAGE)}`],
    ['a picture the PDF writer cannot draw', `data:image/svg+xml;base64,${base64(SVG)}`],
    ['a text that is not base64', 'data:image/svg+xml,%3Csvg xmlns%3D%22http://www.w3.org/2000/svg%22/%3E'],
    ['nothing', 'data:image/png;base64,'],
  ])('is no picture when it holds %s', async (_, url) => {
    await expect(loadWatermarkImage(url)).rejects.toThrow(/^水印图片无法读取$/)
    expect(fetched).not.toHaveBeenCalled()
  })
})

describe('the watermark picture before the export draws it', () => {
  const u32 = (value: number) => [value >>> 24, (value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff]
  const chunk = (type: string, data: number[]) => [...u32(data.length), ...text(type), ...data, 0, 0, 0, 0]
  // A whole PNG of 4 x 2 grey pixels.
  const WHOLE_PNG = [
    ...PNG.slice(0, 8),
    ...chunk('IHDR', [...u32(4), ...u32(2), 8, 0, 0, 0, 0]),
    ...chunk('IDAT', [...deflateSync(Buffer.alloc(2 * 5, 0x80))]),
    ...chunk('IEND', []),
  ]
  // A JPEG's first bytes: its start, a frame header of 400 x 200 and a table, then nothing.
  const JPEG_HEAD = [0xff, 0xd8, 0xff, 0xc0, 0, 11, 8, 0, 200, 1, 144, 1, 1, 0x11, 0, 0xff, 0xc4, 0, 20, 0]

  /** The web view's decoding of pictures: `decoded` answers whether it succeeds, and the picture's size. */
  function viewDecodes(decoded: { ok: boolean; width: number; height: number }) {
    const decode = vi.fn(() => (decoded.ok ? Promise.resolve() : Promise.reject(new DOMException('Loading error.', 'EncodingError'))))
    Object.defineProperty(HTMLImageElement.prototype, 'decode', { value: decode, configurable: true })
    vi.spyOn(HTMLImageElement.prototype, 'naturalWidth', 'get').mockReturnValue(decoded.width)
    vi.spyOn(HTMLImageElement.prototype, 'naturalHeight', 'get').mockReturnValue(decoded.height)
    return decode
  }

  afterEach(() => {
    delete (HTMLImageElement.prototype as Partial<HTMLImageElement>).decode
  })

  it('passes a whole picture that the web view decodes, pasted in lines or not', async () => {
    const decode = viewDecodes({ ok: true, width: 4, height: 2 })
    const digits = base64(WHOLE_PNG)
    await expect(checkWatermarkImage(`data:image/png;base64,${digits}`)).resolves.toBeUndefined()
    await expect(checkWatermarkImage(`data:image/png;base64,${digits.slice(0, 9)}\n${digits.slice(9)}`)).resolves.toBeUndefined()
    expect(decode).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['a JPEG\'s first bytes', `data:image/jpeg;base64,${base64(JPEG_HEAD)}`],
    ['a PNG cut short', `data:image/png;base64,${base64(WHOLE_PNG.slice(0, WHOLE_PNG.length - 13))}`],
    ['bytes that are no picture', `data:image/png;base64,${base64(PAGE)}`],
    ['a text that is not base64', 'data:image/png,%89PNG'],
  ])('refuses %s, though the web view would show it at its size', async (_, url) => {
    viewDecodes({ ok: true, width: 400, height: 200 })
    await expect(checkWatermarkImage(url)).rejects.toThrow(/^水印图片无法读取$/)
  })

  it.each([
    ['cannot decode it', { ok: false, width: 0, height: 0 }],
    ['decodes it to no pixels', { ok: true, width: 0, height: 0 }],
    ['decodes it to no rows', { ok: true, width: 4, height: 0 }],
  ])('refuses a whole file when the web view %s', async (_, decoded) => {
    viewDecodes(decoded)
    await expect(checkWatermarkImage(`data:image/png;base64,${base64(WHOLE_PNG)}`)).rejects.toThrow(/^水印图片无法读取$/)
  })
})
