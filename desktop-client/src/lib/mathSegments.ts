// Question texts are plain text with TeX math between dollar signs: "$...$"
// inline, "$$...$$" on a line of its own. This module cuts such a text into
// text and math pieces and typesets the math with KaTeX.

import katex from 'katex'

export interface TextSegment {
  type: 'text'
  value: string
}

export interface MathPiece {
  type: 'math'
  /** The TeX source without its delimiters. */
  value: string
  /** The source with its delimiters, as written. */
  raw: string
  /** True for "$$" delimiters. */
  display: boolean
  /** KaTeX's markup; empty when KaTeX refused the source. */
  html: string
  error: boolean
}

export type MathSegment = TextSegment | MathPiece

/** A math piece before typesetting. */
export type CutMathPiece = Omit<MathPiece, 'html' | 'error'>
export type CutSegment = TextSegment | CutMathPiece

/** True when an odd number of backslashes stands directly before `index`. */
function isEscaped(text: string, index: number): boolean {
  let count = 0
  for (let i = index - 1; i >= 0 && text[i] === '\\'; i -= 1) count += 1
  return count % 2 === 1
}

/** The next "$$" from `from` that is not escaped, or -1. */
function findDouble(text: string, from: number): number {
  for (let at = text.indexOf('$$', from); at >= 0; at = text.indexOf('$$', at + 1)) {
    if (!isEscaped(text, at)) return at
  }
  return -1
}

/** The next "$" from `from` that is neither escaped nor followed by "$", or -1. */
function findSingle(text: string, from: number): number {
  for (let at = text.indexOf('$', from); at >= 0; at = text.indexOf('$', at + 1)) {
    if (!isEscaped(text, at) && text[at + 1] !== '$') return at
  }
  return -1
}

/**
 * Cuts `text` into pieces in text order. Unmatched delimiters stay text; two
 * text pieces are never adjacent and no text piece is empty.
 */
export function cutMathText(text: string): CutSegment[] {
  const pieces: CutSegment[] = []
  const addText = (value: string) => {
    if (value === '') return
    const last = pieces[pieces.length - 1]
    if (last?.type === 'text') last.value += value
    else pieces.push({ type: 'text', value })
  }
  let position = 0
  while (position < text.length) {
    const double = findDouble(text, position)
    const single = findSingle(text, position)
    if (double < 0 && single < 0) break
    const display = double >= 0 && (single < 0 || double <= single)
    const open = display ? double : single
    const width = display ? 2 : 1
    addText(text.slice(position, open))
    const close = display ? findDouble(text, open + width) : findSingle(text, open + width)
    if (close < 0) {
      position = open
      break
    }
    pieces.push({
      type: 'math',
      value: text.slice(open + width, close),
      raw: text.slice(open, close + width),
      display,
    })
    position = close + width
  }
  addText(text.slice(position))
  return pieces
}

export interface Typeset {
  html: string
  error: boolean
}

// Lists often repeat the same short formulas ("$x$", "$\frac{1}{2}$"); keep
// the most recent results so each is typeset once.
const CACHE_LIMIT = 4000
const typesetCache = new Map<string, Typeset>()

/**
 * KaTeX's markup for one formula. Untrusted input: no \href, \url, \html...
 * commands (trust off) and KaTeX's own expansion limit.
 */
export function typesetMath(source: string, display: boolean): Typeset {
  const key = (display ? 'D' : 'I') + source
  const cached = typesetCache.get(key)
  if (cached !== undefined) {
    typesetCache.delete(key)
    typesetCache.set(key, cached)
    return cached
  }
  let result: Typeset
  try {
    const html = katex.renderToString(source, {
      displayMode: display,
      output: 'html',
      strict: 'ignore',
      throwOnError: true,
      trust: false,
    })
    result = { html, error: false }
  } catch {
    result = { html: '', error: true }
  }
  typesetCache.set(key, result)
  if (typesetCache.size > CACHE_LIMIT) {
    typesetCache.delete(typesetCache.keys().next().value as string)
  }
  return result
}

/** The segments of `content` with every math piece typeset. */
export function mathSegments(content: string | null | undefined): MathSegment[] {
  return cutMathText(content ?? '').map((piece) =>
    piece.type === 'text' ? piece : { ...piece, ...typesetMath(piece.value, piece.display) },
  )
}
