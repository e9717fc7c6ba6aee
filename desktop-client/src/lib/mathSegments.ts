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
  // The next delimiter of each kind is looked up again only once the cutting
  // has passed it, so a text of many formulas is read once, not once per
  // formula.
  let double = -2
  let single = -2
  let position = 0
  while (position < text.length) {
    if (double !== -1 && double < position) double = findDouble(text, position)
    if (single !== -1 && single < position) single = findSingle(text, position)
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

/**
 * The longest TeX source (without its delimiters, in UTF-16 units) that is
 * typeset. KaTeX's time grows faster than the source, and a formula of a
 * megabyte held the page for minutes; real formulas, a matrix or a system of
 * equations included, stay far below this. A longer piece counts as refused
 * and is shown as its source.
 */
export const MAX_TYPESET_LENGTH = 4000

// Lists often repeat the same short formulas ("$x$", "$\frac{1}{2}$"); keep
// the most recent results so each is typeset once.
const CACHE_LIMIT = 4000
const typesetCache = new Map<string, Typeset>()
const REFUSED: Typeset = Object.freeze({ html: '', error: true })

/**
 * KaTeX's markup for one formula. Untrusted input: no \href, \url, \html...
 * commands (trust off) and KaTeX's own expansion limit.
 */
export function typesetMath(source: string, display: boolean): Typeset {
  if (source.length > MAX_TYPESET_LENGTH) return REFUSED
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
    result = REFUSED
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

/**
 * A typeset inline formula with the punctuation around it that must stay on
 * its line: a closing mark after it never starts a line, an opening mark
 * before it never ends one.
 */
export interface BoundMath {
  type: 'bound'
  /** Opening marks taken from the end of the text before the formula. */
  lead: string
  piece: MathPiece
  /** Closing marks taken from the start of the text after the formula. */
  tail: string
}

export type MathRun = MathSegment | BoundMath

// A line may break after a typeset formula (an inline block), also before a
// mark that must never start a line; text around refused or display math
// breaks by the text's own rules.
const CLOSING_MARKS = new Set('，。；：、！？）】」』》〉”’…,.;:!?)')
const OPENING_MARKS = new Set('（【「『《〈“‘(')

function closingPrefix(text: string): number {
  let end = 0
  while (end < text.length && CLOSING_MARKS.has(text[end] as string)) end += 1
  return end
}

function openingSuffix(text: string): number {
  let start = text.length
  while (start > 0 && OPENING_MARKS.has(text[start - 1] as string)) start -= 1
  return start
}

const bindable = (segment: MathSegment | undefined): segment is MathPiece =>
  segment?.type === 'math' && !segment.display && !segment.error

/**
 * `segments` with each typeset inline formula bound to the closing marks
 * directly after it and the opening marks directly before it; the text
 * pieces keep the rest, and a text piece left empty is dropped.
 */
export function bindPunctuation(segments: MathSegment[]): MathRun[] {
  const runs: MathRun[] = []
  let carried = ''
  segments.forEach((segment, index) => {
    if (segment.type === 'math') {
      runs.push(bindable(segment) ? { type: 'bound', lead: carried, piece: segment, tail: '' } : segment)
      carried = ''
      return
    }
    let value = segment.value
    const before = runs[runs.length - 1]
    if (before?.type === 'bound') {
      const end = closingPrefix(value)
      before.tail = value.slice(0, end)
      value = value.slice(end)
    }
    if (bindable(segments[index + 1])) {
      const start = openingSuffix(value)
      carried = value.slice(start)
      value = value.slice(0, start)
    }
    if (value !== '') runs.push({ type: 'text', value })
  })
  return runs.map((run) => (run.type === 'bound' && run.lead === '' && run.tail === '' ? run.piece : run))
}
