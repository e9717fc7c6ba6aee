// Photo-sized JPEG files for the tests, made when a test runs (none are
// kept in the repository): a baseline JPEG whose quantised coefficients are
// written directly, block by block, so that no picture has to be transformed
// into them. Each 8 x 8 block gets a mean that follows a coloured gradient
// of its own per photo and a dozen random fine-detail coefficients (noise),
// which gives about the bytes a phone photo of that size takes (3.9 MB at
// 4000 x 3000).
import { writeFileSync } from 'node:fs';

/** A small fast random number source (xorshift32) from `seed`. */
function randomSource(seed) {
  let state = (seed * 2654435761) >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state;
  };
}

/** Writes bits most significant first, with a 0 stuffed after every 0xFF byte. */
class BitWriter {
  constructor(size) {
    this.bytes = new Uint8Array(size);
    this.length = 0;
    this.bits = 0;
    this.count = 0;
  }

  put(value, count) {
    this.bits = (this.bits << count) | (value & ((1 << count) - 1));
    this.count += count;
    while (this.count >= 8) {
      const byte = (this.bits >>> (this.count - 8)) & 0xff;
      this.bytes[this.length++] = byte;
      if (byte === 0xff) this.bytes[this.length++] = 0;
      this.count -= 8;
    }
    this.bits &= (1 << this.count) - 1;
  }

  /** Pads the last byte with ones. */
  finish() {
    if (this.count > 0) this.put(0x7f, 8 - this.count);
    return this.bytes.subarray(0, this.length);
  }
}

const segment = (marker, body) => {
  const out = Buffer.alloc(4 + body.length);
  out.writeUInt16BE(marker, 0);
  out.writeUInt16BE(body.length + 2, 2);
  Buffer.from(body).copy(out, 4);
  return out;
};

// One Huffman table for every component: each symbol a 4-bit code. DC
// symbols are the sizes 0..11 of a difference; AC symbols are end of block
// (0x00) and a coefficient right after the last of size 1..10 (0x01..0x0a).
const DC_SYMBOLS = Array.from({ length: 12 }, (_, size) => size);
const AC_SYMBOLS = Array.from({ length: 11 }, (_, size) => size);
const huffmanTable = (tableClass, symbols) => [tableClass << 4, 0, 0, 0, symbols.length, ...Array(12).fill(0), ...symbols];

/** The size (bit count) of a coefficient and the bits that stand for it. */
function sizeOf(value) {
  let size = 0;
  for (let magnitude = Math.abs(value); magnitude > 0; magnitude >>= 1) size++;
  return size;
}
const bitsOf = (value, size) => (value >= 0 ? value : value + (1 << size) - 1);

/**
 * A baseline JPEG of `width` x `height` pixels (4:2:0) as a Buffer; `seed`
 * picks its colours and its noise.
 */
export function photoJpeg(width, height, seed) {
  const random = randomSource(seed + 1);
  const header = [];
  header.push(Buffer.from([0xff, 0xd8]));
  // Quantisation: 8 for the block mean (the coefficient is the mean's
  // distance from mid grey), 4 for the detail.
  header.push(segment(0xffdb, [0, 8, ...Array(63).fill(4)]));
  header.push(segment(0xffc0, [8, height >> 8, height & 0xff, width >> 8, width & 0xff, 3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0]));
  header.push(segment(0xffc4, [...huffmanTable(0, DC_SYMBOLS), ...huffmanTable(1, AC_SYMBOLS)]));
  header.push(segment(0xffda, [3, 1, 0, 2, 0, 3, 0, 0, 63, 0]));

  const columns = Math.ceil(width / 16);
  const rows = Math.ceil(height / 16);
  const out = new BitWriter(columns * rows * 160 + 1024);
  const previous = [0, 0, 0];
  // The photo's colour: a hue of its own, turning across it.
  const hue = (seed * 0.61) % 1;
  const block = (component, mean, details) => {
    const dc = Math.max(-120, Math.min(120, Math.round(mean)));
    const difference = dc - previous[component];
    previous[component] = dc;
    const dcSize = sizeOf(difference);
    out.put(dcSize, 4);
    if (dcSize > 0) out.put(bitsOf(difference, dcSize), dcSize);
    for (let k = 0; k < details; k++) {
      const r = random();
      const magnitude = 6 + (r & 15);
      const value = r & 0x100 ? magnitude : -magnitude;
      const size = sizeOf(value);
      out.put(size, 4);
      out.put(bitsOf(value, size), size);
    }
    out.put(0, 4);
  };
  for (let my = 0; my < rows; my++) {
    for (let mx = 0; mx < columns; mx++) {
      const u = mx / columns;
      const v = my / rows;
      const angle = 2 * Math.PI * (hue + 0.35 * u + 0.25 * v);
      for (let b = 0; b < 4; b++) {
        const luma = -40 + 70 * u + 40 * v + 12 * Math.sin(9 * u + 5 * v + seed);
        block(0, luma + ((b & 1) - 0.5) * 2, 17);
      }
      block(1, 45 * Math.cos(angle), 3);
      block(2, 45 * Math.sin(angle), 3);
    }
  }
  return Buffer.concat([...header, Buffer.from(out.finish()), Buffer.from([0xff, 0xd9])]);
}

/** Writes `photoJpeg(width, height, seed)` to `file` and answers its size in bytes. */
export function writePhoto(file, width, height, seed) {
  const bytes = photoJpeg(width, height, seed);
  writeFileSync(file, bytes);
  return bytes.length;
}
