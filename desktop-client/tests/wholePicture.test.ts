import { deflateSync } from 'node:zlib'
import { describe, expect, it } from 'vitest'
import { pictureIsWhole } from '@/lib/wholePicture'

const bytes = (...parts: Array<number[] | Uint8Array>) => Uint8Array.from(parts.flatMap((part) => [...part]))
const u16be = (value: number) => [value >> 8, value & 0xff]
const u16le = (value: number) => [value & 0xff, value >> 8]
const u32be = (value: number) => [value >>> 24, (value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff]
const u32le = (value: number) => [...u32be(value)].reverse()
const ascii = (text: string) => [...text].map((character) => character.charCodeAt(0))
const cut = (whole: Uint8Array, keep: number) => whole.subarray(0, keep)

/** A JPEG marker segment: the marker, its length and its body. */
const segment = (marker: number, body: number[]) => [0xff, marker, ...u16be(body.length + 2), ...body]

// A thumbnail inside the Exif block ends with its own end-of-image marker.
const EXIF = segment(0xe1, [...ascii('Exif'), 0, 0, 0xff, 0xd8, 0x11, 0x22, 0xff, 0xd9])
const TABLES = [
  ...segment(0xe0, [...ascii('JFIF'), 0, 1, 1, 0, 0, 1, 0, 1, 0, 0]),
  ...segment(0xdb, [0, ...Array.from({ length: 64 }, (_, i) => 1 + (i % 50))]),
  ...segment(0xc0, [8, ...u16be(200), ...u16be(400), 1, 1, 0x11, 0]),
  ...segment(0xc4, [0, 0, 1, ...Array.from({ length: 15 }, () => 0), 0]),
]
const SCAN_HEADER = segment(0xda, [1, 1, 0, 0, 63, 0])
// Coded data with a stuffed 0xff and a restart marker in it.
const CODED = [0x12, 0xff, 0x00, 0x34, ...Array.from({ length: 300 }, (_, i) => (i * 7) & 0x7f), 0xff, 0xd0, 0x56]
const EOI = [0xff, 0xd9]
const JPEG = bytes([0xff, 0xd8], EXIF, TABLES, SCAN_HEADER, CODED, EOI)
// Progressive: two scans, a table between them, fill bytes before a marker.
const PROGRESSIVE = bytes([0xff, 0xd8], TABLES, SCAN_HEADER, CODED, segment(0xc4, [0x10, ...Array(16).fill(0)]),
  SCAN_HEADER, CODED, [0xff, 0xff], EOI)

function pngChunk(type: string, data: number[] | Uint8Array): number[] {
  return [...u32be(data.length), ...ascii(type), ...data, 0, 0, 0, 0]
}
const PNG_ROWS = deflateSync(Buffer.alloc(20 * (1 + 20 * 3), 0x5a))
const PNG = bytes(
  [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
  pngChunk('IHDR', [...u32be(20), ...u32be(20), 8, 2, 0, 0, 0]),
  pngChunk('IDAT', PNG_ROWS),
  pngChunk('IEND', []),
)

// 2 x 1 pixels, a global colour table of two colours, a comment, one image.
const GIF = bytes(ascii('GIF89a'), u16le(2), u16le(1), [0x80, 0, 0], [0, 0, 0, 255, 255, 255],
  [0x21, 0xfe, 3, ...ascii('abc'), 0],
  [0x2c, 0, 0, 0, 0, ...u16le(2), ...u16le(1), 0], [2, 2, 0x44, 0x01, 0], [0x3b])

const WEBP_BODY = [...ascii('WEBPVP8 '), ...u32le(10), ...Array(10).fill(7)]
const WEBP = bytes(ascii('RIFF'), u32le(WEBP_BODY.length), WEBP_BODY)

// 3 x 2 pixels of 24 bits: rows of 9 bytes padded to 12.
const BMP_PIXELS = Array(24).fill(0x80)
const BMP = bytes(ascii('BM'), u32le(54 + 24), [0, 0, 0, 0], u32le(54),
  u32le(40), u32le(3), u32le(2), u16le(1), u16le(24), u32le(0), u32le(24), Array(16).fill(0), BMP_PIXELS)

describe('a picture file', () => {
  it.each([
    ['a JPEG', JPEG, 'image/jpeg'],
    ['a JPEG with bytes after its end', bytes(JPEG, [0, 0, 0x41]), 'image/jpeg'],
    ['a progressive JPEG', PROGRESSIVE, 'image/jpeg'],
    ['a PNG', PNG, 'image/png'],
    ['a GIF', GIF, 'image/gif'],
    ['a WebP', WEBP, 'image/webp'],
    ['a BMP', BMP, 'image/bmp'],
  ] as const)('is whole as %s', (_, file, type) => {
    expect(pictureIsWhole(file, type)).toBe(true)
  })

  it.each([
    ['a JPEG of its first bytes only', cut(JPEG, 13), 'image/jpeg'],
    ['a JPEG cut after 300 bytes, its frame header in them', cut(JPEG, 300), 'image/jpeg'],
    ['a JPEG cut right after its Exif block, which ends in the thumbnail\'s end marker', cut(JPEG, 2 + EXIF.length), 'image/jpeg'],
    ['a JPEG cut in its coded data', cut(JPEG, JPEG.length - 40), 'image/jpeg'],
    ['a JPEG without its end marker', cut(JPEG, JPEG.length - 2), 'image/jpeg'],
    ['a JPEG that ends before its first scan', bytes([0xff, 0xd8], TABLES, EOI), 'image/jpeg'],
    ['a progressive JPEG cut between its scans', cut(PROGRESSIVE, PROGRESSIVE.length - CODED.length - 20), 'image/jpeg'],
    ['a PNG cut in its pixel data', cut(PNG, 60), 'image/png'],
    ['a PNG without its end chunk', cut(PNG, PNG.length - 12), 'image/png'],
    ['a GIF cut in its image', cut(GIF, GIF.length - 3), 'image/gif'],
    ['a GIF without its trailer', cut(GIF, GIF.length - 1), 'image/gif'],
    ['a WebP shorter than its header says', cut(WEBP, WEBP.length - 1), 'image/webp'],
    ['a BMP cut in its last row', cut(BMP, BMP.length - 4), 'image/bmp'],
    ['a file of a type it does not know', PNG, 'image/svg+xml'],
  ] as const)('is not whole as %s', (_, file, type) => {
    expect(pictureIsWhole(file, type)).toBe(false)
  })
})
