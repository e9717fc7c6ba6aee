// The TrueType faces the PDF exports embed (as subsets of the glyphs a
// document uses): Droid Sans Fallback for Chinese and DejaVu Sans for Latin
// letters, digits and signs, which the Chinese face lacks. They come from
// Debian's fonts-droid-fallback and fonts-dejavu-core (tools/setup.sh), are
// found when the page is built and go into the export views' chunk only, as
// the module "virtual:export-fonts".
import { readFileSync } from 'node:fs'
import type { Plugin } from 'vite'

const MODULE_ID = 'virtual:export-fonts'
const RESOLVED_ID = `\0${MODULE_ID}`

const FACES = {
  cjkFont: {
    variable: 'TARNELO_CJK_FONT',
    path: '/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf',
    package: 'fonts-droid-fallback',
  },
  latinFont: {
    variable: 'TARNELO_LATIN_FONT',
    path: '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
    package: 'fonts-dejavu-core',
  },
} as const

/** A face's file as Base64, or a clear failure when it is missing or no TrueType font. */
function readFace(face: (typeof FACES)[keyof typeof FACES]): string {
  const file = process.env[face.variable] || face.path
  let bytes: Buffer
  try {
    bytes = readFileSync(file)
  } catch (error) {
    throw new Error(
      `The PDF exports need the TrueType face ${file} (Debian package ${face.package}, ` +
        `installed by tools/setup.sh; ${face.variable} names another file): ${String(error)}`,
    )
  }
  const tag = bytes.subarray(0, 4).toString('latin1')
  if (tag !== '\0\x01\0\0' && tag !== 'true') {
    throw new Error(`${file} is no TrueType font (a collection or web font cannot be embedded)`)
  }
  return bytes.toString('base64')
}

export function exportFonts(): Plugin {
  return {
    name: 'tarnelo-export-fonts',
    resolveId(id) {
      return id === MODULE_ID ? RESOLVED_ID : undefined
    },
    load(id) {
      if (id !== RESOLVED_ID) return undefined
      return Object.entries(FACES)
        .map(([name, face]) => `export const ${name} = ${JSON.stringify(readFace(face))}`)
        .join('\n')
    },
  }
}
