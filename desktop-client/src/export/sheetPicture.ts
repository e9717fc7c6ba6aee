// The sheet's pictures: what on the sheet must not be cut, the copy of the
// page the shell lays out and paints, and the check of what comes back.

import {
  paintSheetPictures,
  type SheetPicture,
  type SheetPictureRequest,
} from '@/api/commandClient'
import { isLibraryImage } from '@/lib/imagePreviewMaps'
import type { PictureBand, SheetPiece, SheetStretch } from '@/lib/pageBreaks'

/** Picture pixels per CSS pixel of the sheet, where the pictures fit the bounds. */
export const PICTURE_SCALE = 2
/**
 * The least: one picture pixel per CSS pixel, the sheet as a screen of
 * device scale 1 shows it. A sheet that does not fit the bounds even so is
 * refused by the shell, which names the bound.
 */
export const MIN_PICTURE_SCALE = 1

/** The shell's bounds of one painting (src/shell/export/sheet_picture.h). */
export const PICTURE_BOUNDS = {
  /** The tallest and widest picture, in pixels. */
  side: 65000,
  /** The most pixels of one picture. */
  pixels: 100_000_000,
  /** The tallest sheet, in picture rows. */
  sheetRows: 2 ** 20,
  /** The most pixels of all pictures of one request. */
  requestPixels: 2 ** 31,
} as const

/** The attribute that marks the sheet in the copy. */
export const SHEET_ATTRIBUTE = 'data-sheet-picture'

/**
 * The attribute by which a picture on a sheet names the library file it
 * shows (its image text, "assets/..."), read through `readAssetDataUrl`.
 */
export const LIBRARY_PICTURE_ATTRIBUTE = 'data-library-picture'

/**
 * The address at which the painting view, and no other view, is shown the
 * library file at `path` ("assets/images/NAME"), painted in a box `width`
 * by `height` picture pixels (it is served no larger than that): a path of
 * our own scheme (src/shell/export/picture_address.h), each name
 * percent-encoded.
 */
export function libraryPictureAddress(path: string, width: number, height: number): string {
  const box = `${Math.max(1, Math.ceil(width))}x${Math.max(1, Math.ceil(height))}`
  return `/library-picture/${box}/${path.split('/').map(encodeURIComponent).join('/')}`
}

/** Elements drawn as one piece, whatever they hold. */
const REPLACED = new Set(['IMG', 'svg', 'CANVAS', 'VIDEO', 'IFRAME', 'OBJECT', 'EMBED', 'INPUT', 'TEXTAREA', 'SELECT', 'BUTTON', 'HR'])
const ATOMIC_DISPLAYS = new Set(['inline-block', 'inline-flex', 'inline-grid', 'inline-table'])

/**
 * The parts of a formula that KaTeX paints other than its glyphs: drawn
 * delimiters and surds (SVG), fraction lines, rules, over- and underlines,
 * table lines and separators, frames and coloured boxes.
 */
const FORMULA_STROKES = [
  'svg',
  '[style*="border"]',
  '[style*="background"]',
  '.frac-line',
  '.katex-rule',
  '.overline-line',
  '.underline-line',
  '.katex-hline',
  '.katex-hdashline',
  '.katex-sout',
  '.fbox',
  '.fcolorbox',
  '.angl',
].join(', ')

/** KaTeX's zero-width space that only holds a table row open. */
const ROW_HOLDER = '\u200b'

/** The sheet's size and layout as the screen shows it. */
export interface SheetLayout {
  /** CSS size of the sheet. */
  width: number
  height: number
  /** Picture pixels per CSS pixel. */
  scale: number
  /** The picture's size in pixels. */
  pictureWidth: number
  pictureHeight: number
  /** What must not be cut, in picture rows. */
  pieces: SheetPiece[]
  /** The rows of the sheet's ground below its content (see `measureSheetGround`). */
  ground: SheetStretch
}

function px(value: string): number {
  const number = Number.parseFloat(value)
  return Number.isFinite(number) ? number : 0
}

function isPainted(colour: string): boolean {
  return colour !== '' && colour !== 'transparent' && !/^rgba\(.*,\s*0\)$/.test(colour)
}

function hasEdges(style: CSSStyleDeclaration): boolean {
  return (
    isPainted(style.backgroundColor) ||
    style.backgroundImage !== 'none' ||
    (style.borderTopStyle !== 'none' && px(style.borderTopWidth) > 0) ||
    (style.borderBottomStyle !== 'none' && px(style.borderBottomWidth) > 0)
  )
}

/**
 * The rows a formula's base paints, as [top, bottom] in client coordinates,
 * or null when it paints nothing: the union of the boxes of its glyphs (each
 * text run's font box, which holds its ink) and of its strokes. KaTeX moves
 * numerators, limits and scripts by relative offsets within boxes of fixed
 * height, so neither the base's box nor its line holds all of its ink.
 */
function formulaInk(base: Element, range: Range): [number, number] | null {
  let top = Infinity
  let bottom = -Infinity
  const take = (rect: DOMRect) => {
    if (rect.width === 0 && rect.height === 0) return
    top = Math.min(top, rect.top)
    bottom = Math.max(bottom, rect.bottom)
  }
  const texts = base.ownerDocument.createTreeWalker(base, NodeFilter.SHOW_TEXT)
  for (let node = texts.nextNode(); node; node = texts.nextNode()) {
    const text = node.textContent ?? ''
    if (text.trim() === '' || text === ROW_HOLDER) continue
    range.selectNodeContents(node)
    take(range.getBoundingClientRect())
  }
  for (const stroke of base.querySelectorAll(FORMULA_STROKES)) take(stroke.getBoundingClientRect())
  return bottom > top ? [top, bottom] : null
}

/**
 * The rows of the painted ::before and ::after boxes of `element` that are
 * placed on their own (absolutely), as [top, bottom] in client coordinates.
 * An in-flow one lies on a line of its element, which the line's other
 * content measures.
 */
function placedPseudoBoxes(element: Element, style: CSSStyleDeclaration): Array<[number, number]> {
  const boxes: Array<[number, number]> = []
  for (const which of ['::before', '::after']) {
    const pseudo = getComputedStyle(element, which)
    if (pseudo.content === 'none' || pseudo.content === 'normal' || pseudo.display === 'none') continue
    if (pseudo.position !== 'absolute' && pseudo.position !== 'fixed') continue
    if (pseudo.content === '""' && !hasEdges(pseudo)) continue
    const box = element.getBoundingClientRect()
    const placed = pseudo.position === 'absolute' && style.position !== 'static'
    const inner = [box.top + px(style.borderTopWidth), box.bottom - px(style.borderBottomWidth)] as const
    const height =
      px(pseudo.height) +
      px(pseudo.paddingTop) +
      px(pseudo.paddingBottom) +
      px(pseudo.borderTopWidth) +
      px(pseudo.borderBottomWidth)
    if (placed && pseudo.top !== 'auto') {
      const top = inner[0] + px(pseudo.top)
      boxes.push([top, pseudo.bottom !== 'auto' ? inner[1] - px(pseudo.bottom) : top + height])
    } else if (placed && pseudo.bottom !== 'auto') {
      const bottom = inner[1] - px(pseudo.bottom)
      boxes.push([bottom - height, bottom])
    } else {
      // Placed against some other box: the element's own box stands for it.
      boxes.push([box.top, box.bottom])
    }
  }
  return boxes
}

/**
 * The sheet's pieces in CSS pixels from its top: every line of text, every
 * formula (the union of what it paints: glyphs, surds, fraction lines),
 * picture, inline box and placed ::before or ::after box as content, and the
 * bordered or coloured edges of every box (with their padding) as pieces that
 * only must not be cut. A box's top edge reaches down to the end of its first
 * line and its bottom edge up to its last line, so a page never ends or
 * begins with a box's empty rim; the sheet's own edges stay apart from what
 * it holds (its ground below the last line, as high as the window, may be
 * left out of the pages: see `measureSheetGround`).
 */
export function measureSheetPieces(sheet: HTMLElement): SheetPiece[] {
  const origin = sheet.getBoundingClientRect().top
  const pieces: SheetPiece[] = []
  const add = (top: number, bottom: number, content: boolean) => {
    if (bottom > top) pieces.push({ top: top - origin, bottom: bottom - origin, content })
  }
  const addRect = (rect: DOMRect) => {
    if (rect.width > 0 || rect.height > 0) add(rect.top, rect.bottom, true)
  }
  const range = document.createRange()

  // The edges of a box whose own pieces are pieces[from..] (none: kept apart).
  const edges = (element: Element, style: CSSStyleDeclaration, from: number) => {
    const painted = isPainted(style.backgroundColor) || style.backgroundImage !== 'none'
    const top = style.borderTopStyle === 'none' ? 0 : px(style.borderTopWidth)
    const bottom = style.borderBottomStyle === 'none' ? 0 : px(style.borderBottomWidth)
    const box = element.getBoundingClientRect()
    let rimTop = box.top + top + (painted ? px(style.paddingTop) : 0) - origin
    let rimBottom = box.bottom - bottom - (painted ? px(style.paddingBottom) : 0) - origin
    let first: SheetPiece | undefined
    let last: SheetPiece | undefined
    for (let at = from; at < pieces.length; at++) {
      const piece = pieces[at]!
      if (!piece.content) continue
      if (!first || piece.top < first.top) first = piece
      if (!last || piece.bottom > last.bottom) last = piece
    }
    if (first) rimTop = Math.max(rimTop, first.bottom)
    if (last) rimBottom = Math.min(rimBottom, last.top)
    add(box.top, rimTop + origin, false)
    add(rimBottom + origin, box.bottom, false)
  }

  const visit = (parent: Element) => {
    for (const node of parent.childNodes) {
      if (node.nodeType === Node.TEXT_NODE) {
        if ((node.textContent ?? '').trim() === '') continue
        range.selectNodeContents(node)
        for (const rect of range.getClientRects()) addRect(rect)
        continue
      }
      if (!(node instanceof Element)) continue
      if (node.classList.contains('katex')) {
        // One piece a base: a formula breaks across lines between its bases.
        for (const base of node.querySelectorAll('.katex-html > .katex-base, .katex-html > .katex-tag')) {
          const ink = formulaInk(base, range)
          if (ink) add(ink[0], ink[1], true)
        }
        continue
      }
      const style = getComputedStyle(node)
      if (style.display === 'none') continue
      for (const [top, bottom] of placedPseudoBoxes(node, style)) add(top, bottom, true)
      if (REPLACED.has(node.tagName) || ATOMIC_DISPLAYS.has(style.display)) {
        addRect(node.getBoundingClientRect())
        continue
      }
      if (style.display === 'inline' && hasEdges(style)) {
        // A bordered or coloured stretch of a line is drawn whole on each line it is on.
        for (const rect of node.getClientRects()) addRect(rect)
        continue
      }
      const from = pieces.length
      visit(node)
      if (hasEdges(style)) edges(node, style, from)
    }
  }
  visit(sheet)
  edges(sheet, getComputedStyle(sheet), pieces.length)
  return pieces
}

/**
 * The sheet's empty ground in CSS pixels from its top: the stretch from the
 * end of what it holds (the bottom margin edge of its last box) down to its
 * bottom rim (its bottom padding and border), which its minimum height adds
 * when the window is taller than its content; empty (at the rim's top) when
 * there is none.
 */
export function measureSheetGround(sheet: HTMLElement): SheetStretch {
  const box = sheet.getBoundingClientRect()
  const style = getComputedStyle(sheet)
  const rimTop = box.bottom - px(style.borderBottomWidth) - px(style.paddingBottom)
  let end = box.top + px(style.borderTopWidth) + px(style.paddingTop)
  for (const child of sheet.children) {
    const childStyle = getComputedStyle(child)
    if (childStyle.display === 'none' || childStyle.position === 'absolute' || childStyle.position === 'fixed') {
      continue
    }
    const bottom = child.getBoundingClientRect().bottom
    end = Math.max(end, bottom, bottom + px(childStyle.marginBottom))
  }
  return { top: Math.min(end, rimTop) - box.top, bottom: rimTop - box.top }
}

/**
 * Whether the pictures of a sheet `width` by `height` CSS pixels keep within
 * PICTURE_BOUNDS at `scale`: painted as one picture, or with `pageRows` in
 * pictures of at most `pageRows(picture width)` rows.
 */
export function picturesFit(
  width: number,
  height: number,
  scale: number,
  pageRows: ((pictureWidth: number) => number) | null = null,
): boolean {
  const pictureWidth = Math.round(width * scale)
  const pictureHeight = Math.ceil(height * scale)
  const rows = pageRows ? Math.min(pictureHeight, pageRows(pictureWidth)) : pictureHeight
  return (
    pictureWidth <= PICTURE_BOUNDS.side &&
    rows <= PICTURE_BOUNDS.side &&
    rows * pictureWidth <= PICTURE_BOUNDS.pixels &&
    pictureHeight <= PICTURE_BOUNDS.sheetRows &&
    pictureHeight * pictureWidth <= PICTURE_BOUNDS.requestPixels
  )
}

/**
 * The picture scale of a sheet `width` by `height` CSS pixels: the largest
 * of PICTURE_SCALE and below, in thousandths, at which its pictures fit
 * (`picturesFit`); MIN_PICTURE_SCALE when none does.
 */
export function pictureScale(
  width: number,
  height: number,
  pageRows: ((pictureWidth: number) => number) | null = null,
): number {
  for (let thousandths = PICTURE_SCALE * 1000; thousandths >= MIN_PICTURE_SCALE * 1000; thousandths--) {
    if (picturesFit(width, height, thousandths / 1000, pageRows)) return thousandths / 1000
  }
  return MIN_PICTURE_SCALE
}

/**
 * The sheet as the screen lays it out, with its pieces in picture rows at
 * the scale of `pictureScale` (painted as one picture, or in pictures of at
 * most `pageRows(picture width)` rows).
 */
export function measureSheet(
  sheet: HTMLElement,
  pageRows: ((pictureWidth: number) => number) | null = null,
): SheetLayout {
  const box = sheet.getBoundingClientRect()
  const scale = pictureScale(box.width, box.height, pageRows)
  const ground = measureSheetGround(sheet)
  return {
    width: box.width,
    height: box.height,
    scale,
    pictureWidth: Math.round(box.width * scale),
    pictureHeight: Math.ceil(box.height * scale),
    pieces: measureSheetPieces(sheet).map((piece) => ({
      top: Math.floor(piece.top * scale),
      bottom: Math.ceil(piece.bottom * scale),
      content: piece.content,
    })),
    // Only rows wholly of the ground.
    ground: {
      top: Math.min(Math.ceil(ground.top * scale), Math.floor(ground.bottom * scale)),
      bottom: Math.floor(ground.bottom * scale),
    },
  }
}

/** The text of the style rules a style element holds through the style sheet API. */
function ruleText(element: HTMLStyleElement): string {
  try {
    return Array.from(element.sheet?.cssRules ?? [], (rule) => rule.cssText).join('\n')
  } catch {
    return ''
  }
}

/**
 * The page's document as text with nothing but the sheet in it: the head's
 * style sheets and styles, the sheet's ancestors (each without its other
 * children, on a white ground) and the sheet itself, marked with
 * SHEET_ATTRIBUTE and holding its width and minimum height. No scripts.
 * Each picture that names its library file (LIBRARY_PICTURE_ATTRIBUTE)
 * shows it from `libraryPictureAddress`, for its box at `scale` picture
 * pixels per CSS pixel, instead of the data URL the page read, so that the
 * copy holds only markup; it keeps the size it has on screen, whatever the
 * size of what it is served. Other pictures keep their addresses.
 */
export function sheetDocumentCopy(sheet: HTMLElement, scale: number = PICTURE_SCALE): string {
  const live = sheet.ownerDocument
  // Built in a document without a window, whose pictures load nothing.
  const inert = live.implementation.createHTMLDocument('')
  const head = inert.importNode(live.head, true)
  head.querySelectorAll('script, link[rel="modulepreload"], noscript').forEach((node) => node.remove())
  // Styles added through the style sheet API are not in their element's text.
  const liveStyles = live.head.querySelectorAll('style')
  head.querySelectorAll('style').forEach((style, index) => {
    const from = liveStyles[index]
    if (from && style.textContent === '') style.textContent = ruleText(from)
  })

  const copy = inert.importNode(sheet, true)
  copy.setAttribute(SHEET_ATTRIBUTE, '')
  const selector = `img[${LIBRARY_PICTURE_ATTRIBUTE}]`
  const livePictures = sheet.querySelectorAll(selector)
  copy.querySelectorAll<HTMLElement>(selector).forEach((picture, index) => {
    const path = picture.getAttribute(LIBRARY_PICTURE_ATTRIBUTE)
    const live = livePictures[index]
    if (!live || !isLibraryImage(path)) return
    const box = live.getBoundingClientRect()
    const shown = getComputedStyle(live)
    for (const side of ['width', 'height'] as const) {
      picture.style.removeProperty(side)
      picture.style.setProperty(side, shown[side], 'important')
    }
    picture.removeAttribute('srcset')
    // Drawn whole in every snapshot, never while it is still being decoded.
    picture.setAttribute('decoding', 'sync')
    picture.setAttribute('src', libraryPictureAddress(path, box.width * scale, box.height * scale))
  })
  // The minimum height and the width follow the window's; the copy's view
  // is as high as a page and may be wider.
  const style = getComputedStyle(sheet)
  copy.style.setProperty('min-height', style.minHeight, 'important')
  copy.style.setProperty('width', style.width, 'important')
  copy.style.setProperty('max-width', 'none', 'important')
  copy.querySelectorAll('script, noscript').forEach((node) => node.remove())

  let inner: Element = copy
  for (let at = sheet.parentElement; at && at !== live.documentElement; at = at.parentElement) {
    const shell = inert.importNode(at, false)
    if (at !== live.body) shell.style.setProperty('background', 'transparent', 'important')
    shell.style.setProperty('box-shadow', 'none', 'important')
    shell.append(inner)
    inner = shell
  }
  const root = inert.importNode(live.documentElement, false)
  root.style.setProperty('background', '#ffffff', 'important')
  if (inner instanceof HTMLElement && inner.tagName === 'BODY') {
    inner.style.setProperty('background', '#ffffff', 'important')
  }
  root.append(head, inner)
  return `<!DOCTYPE html>${root.outerHTML}`
}

/** The selectors of a selector list (split at its commas outside parentheses). */
function selectorParts(selector: string): string[] {
  const parts: string[] = []
  let depth = 0
  let start = 0
  for (let at = 0; at < selector.length; at++) {
    const c = selector[at]
    if (c === '(') depth++
    else if (c === ')') depth--
    else if (c === ',' && depth === 0) {
      parts.push(selector.slice(start, at))
      start = at + 1
    }
  }
  parts.push(selector.slice(start))
  return parts
}

/**
 * True when a selector needs a class that nothing of `classes` has: a quick
 * answer for the many rules of other views. Negations and alternatives,
 * whose classes are not all needed, get no quick answer.
 */
function needsMissingClass(selector: string, classes: Set<string>): boolean {
  if (/:(not|has)\(/.test(selector) || /:(is|where)\([^)]*,/.test(selector)) return false
  const needed = selector.match(/\.-?[_a-zA-Z][\w-]*/g) ?? []
  return needed.some((token) => !classes.has(token.slice(1)))
}

/** A style rule's selector: whether it may select the sheet, anything in it or one of its ancestors. */
function mayReach(selector: string, sheet: HTMLElement, chain: Element[], classes: Set<string>): boolean {
  if (selectorParts(selector).every((part) => needsMissingClass(part, classes))) return false
  const plain = selector.replace(/::?(before|after|placeholder|selection|marker|first-line|first-letter|-webkit-[\w-]+)/g, '')
  try {
    return chain.some((element) => element.matches(plain)) || sheet.querySelector(plain) !== null
  } catch {
    return true
  }
}

/** Whether a rule, or one within it, may style the sheet. */
function mayStyle(rule: CSSRule, sheet: HTMLElement, chain: Element[], classes: Set<string>): boolean {
  if (rule instanceof CSSStyleRule) return mayReach(rule.selectorText, sheet, chain, classes)
  if ('cssRules' in rule) {
    return Array.from((rule as CSSGroupingRule).cssRules).some((inner) => mayStyle(inner, sheet, chain, classes))
  }
  return false
}

/**
 * The media queries that may change how the sheet is laid out (those of
 * rules that may style the sheet, something in it or an ancestor), each
 * with whether it holds in this window.
 */
export function sheetMediaQueries(sheet: HTMLElement): Array<{ query: string; matches: boolean }> {
  const chain: Element[] = []
  for (let at: Element | null = sheet; at; at = at.parentElement) chain.push(at)
  const classes = new Set<string>()
  for (const element of [...chain, ...Array.from(sheet.querySelectorAll('*'))]) {
    for (const name of Array.from(element.classList)) classes.add(name)
  }
  const queries = new Set<string>()
  const collect = (rules: CSSRuleList) => {
    for (const rule of Array.from(rules)) {
      if (rule instanceof CSSMediaRule) {
        const query = rule.media.mediaText
        if (!queries.has(query) && mayStyle(rule, sheet, chain, classes)) queries.add(query)
      } else if ('cssRules' in rule) {
        collect((rule as CSSGroupingRule).cssRules)
      }
    }
  }
  const document = sheet.ownerDocument
  for (const styleSheet of Array.from(document.styleSheets)) {
    if (styleSheet.media.mediaText !== '') queries.add(styleSheet.media.mediaText)
    try {
      collect(styleSheet.cssRules)
    } catch {
      // A style sheet from elsewhere keeps its rules to itself; the page has none.
    }
  }
  const view = document.defaultView ?? window
  return Array.from(queries, (query) => ({ query, matches: view.matchMedia(query).matches }))
}

/**
 * The pictures of `bands` of the sheet, checked: each of its band's size and
 * not blank (but for a band drawn under another on its page: the sheet's
 * bottom rim, which may be white padding only).
 */
export async function sheetPictures(
  sheet: HTMLElement,
  layout: SheetLayout,
  bands: PictureBand[],
  quality: number,
): Promise<SheetPicture[]> {
  const request: SheetPictureRequest = {
    html: sheetDocumentCopy(sheet, layout.scale),
    sheet: { width: layout.width, height: layout.height },
    scale: layout.scale,
    pictureWidth: layout.pictureWidth,
    bands: bands.map(({ top, rows }) => ({ top, rows })),
    quality,
    media: sheetMediaQueries(sheet),
  }
  const pictures = await paintSheetPictures(request)
  if (!Array.isArray(pictures) || pictures.length !== bands.length) throw new Error('导出画面数量不符')
  pictures.forEach((picture, index) => {
    const band = bands[index]!
    if (picture.width !== layout.pictureWidth || picture.height !== band.rows) {
      throw new Error('导出画面尺寸不符')
    }
    if ((picture.blank && band.samePage !== true) || !picture.dataUrl.startsWith('data:image/jpeg;base64,')) {
      throw new Error('导出画面为空白')
    }
  })
  return pictures
}
