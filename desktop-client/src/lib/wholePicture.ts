// Whether a picture file holds all of itself: its structure runs, within the
// bytes given, to the mark that ends it. The web view shows a picture cut
// short with its full size (its missing rows empty), and the PDF writer
// embeds a cut JPEG as it is, so the bytes themselves must tell.

/** A reader of big- and little-endian numbers that answers -1 past the end. */
function reader(bytes: Uint8Array) {
  const byte = (at: number) => (at >= 0 && at < bytes.length ? bytes[at]! : -1)
  return {
    byte,
    u16be: (at: number) => (at + 1 < bytes.length ? (byte(at) << 8) | byte(at + 1) : -1),
    u16le: (at: number) => (at + 1 < bytes.length ? byte(at) | (byte(at + 1) << 8) : -1),
    u32be: (at: number) => (at + 3 < bytes.length ? new DataView(bytes.buffer, bytes.byteOffset).getUint32(at) : -1),
    u32le: (at: number) =>
      at + 3 < bytes.length ? new DataView(bytes.buffer, bytes.byteOffset).getUint32(at, true) : -1,
    i32le: (at: number) =>
      at + 3 < bytes.length ? new DataView(bytes.buffer, bytes.byteOffset).getInt32(at, true) : Number.NaN,
  }
}

/**
 * A JPEG: its marker segments, and the coded data after each start of scan,
 * run to the end-of-image marker, after at least one scan. Bytes after that
 * marker (data some cameras append) do not matter.
 */
function jpegIsWhole(bytes: Uint8Array): boolean {
  const { byte, u16be } = reader(bytes)
  if (u16be(0) !== 0xffd8) return false
  let scans = 0
  let at = 2
  while (at < bytes.length) {
    // Stray bytes before a marker are passed over, as decoders do.
    while (at < bytes.length && byte(at) !== 0xff) at += 1
    while (byte(at) === 0xff) at += 1 // fill bytes before a marker
    const marker = byte(at)
    at += 1
    if (marker === 0xd9) return scans > 0
    if (marker === -1) return false
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue // no length
    const length = u16be(at)
    if (length < 2 || at + length > bytes.length) return false
    at += length
    if (marker !== 0xda) continue
    scans += 1
    // Coded data: a 0xff in it is followed by 0x00 (a stuffed byte) or by a
    // restart marker; any other marker ends the scan.
    for (;;) {
      if (at >= bytes.length) return false
      if (byte(at) === 0xff) {
        const next = byte(at + 1)
        if (next === 0x00 || (next >= 0xd0 && next <= 0xd7)) {
          at += 2
          continue
        }
        if (next !== 0xff) break
      }
      at += 1
    }
  }
  return false
}

/** A PNG: its chunks, each whole, run to the IEND chunk. */
function pngIsWhole(bytes: Uint8Array): boolean {
  const { u32be } = reader(bytes)
  let at = 8
  for (;;) {
    const length = u32be(at)
    if (length < 0 || at + 12 + length > bytes.length) return false
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8))
    if (type === 'IEND') return true
    at += 12 + length
  }
}

/** A GIF: its extensions and images, each with its data blocks, run to the trailer. */
function gifIsWhole(bytes: Uint8Array): boolean {
  const { byte } = reader(bytes)
  const colourTable = (flags: number) => (flags & 0x80 ? 3 * 2 ** ((flags & 7) + 1) : 0)
  /** The position after the data blocks that begin at `at`, or -1 when they are cut. */
  const afterBlocks = (at: number): number => {
    for (;;) {
      const size = byte(at)
      if (size < 0) return -1
      at += 1 + size
      if (size === 0) return at
    }
  }
  const screenFlags = byte(10)
  if (screenFlags < 0) return false
  let at = 13 + colourTable(screenFlags)
  for (;;) {
    const introducer = byte(at)
    if (introducer === 0x3b) return true
    if (introducer === 0x21) {
      at = afterBlocks(at + 2)
    } else if (introducer === 0x2c) {
      const flags = byte(at + 9)
      if (flags < 0) return false
      at = afterBlocks(at + 10 + colourTable(flags) + 1)
    } else {
      return false
    }
    if (at < 0) return false
  }
}

/** A WebP: the RIFF container holds as many bytes as its header names. */
function webpIsWhole(bytes: Uint8Array): boolean {
  const size = reader(bytes).u32le(4)
  return size >= 4 && 8 + size <= bytes.length
}

/**
 * A BMP: the file holds its pixel rows (uncompressed) or as many bytes as
 * its header names (compressed).
 */
function bmpIsWhole(bytes: Uint8Array): boolean {
  const { u16le, u32le, i32le } = reader(bytes)
  const fileSize = u32le(2)
  const pixelsAt = u32le(10)
  const headerSize = u32le(14)
  if (pixelsAt < 0 || headerSize < 12) return false
  let width: number
  let height: number
  let bitsPerPixel: number
  let compression = 0
  if (headerSize === 12) {
    width = u16le(18)
    height = u16le(20)
    bitsPerPixel = u16le(24)
  } else {
    width = i32le(18)
    height = Math.abs(i32le(22))
    bitsPerPixel = u16le(28)
    compression = u32le(30)
  }
  if (!(width > 0) || !(height > 0) || !(bitsPerPixel > 0)) return false
  // Uncompressed, or uncompressed with channel masks.
  if (compression === 0 || compression === 3 || compression === 6) {
    const rowBytes = 4 * Math.ceil((width * bitsPerPixel) / 32)
    return pixelsAt + rowBytes * height <= bytes.length
  }
  return fileSize > pixelsAt && fileSize <= bytes.length
}

const CHECKS: Record<string, (bytes: Uint8Array) => boolean> = {
  'image/jpeg': jpegIsWhole,
  'image/png': pngIsWhole,
  'image/gif': gifIsWhole,
  'image/webp': webpIsWhole,
  'image/bmp': bmpIsWhole,
}

/**
 * Whether `bytes`, a picture file of the media type `type` (as
 * `pictureMediaType` names it), is whole: false for a file cut short, and
 * for a type it does not know.
 */
export function pictureIsWhole(bytes: Uint8Array, type: string): boolean {
  const check = CHECKS[type]
  return check !== undefined && check(bytes)
}
