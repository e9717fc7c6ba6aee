import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import {
  LIBRARY_PICTURE_ATTRIBUTE,
  libraryPictureAddress,
  SHEET_ATTRIBUTE,
  sheetDocumentCopy,
  sheetMediaQueries,
} from '@/export/sheetPicture'

// The page as the built program shows it: its scripts and their preloads,
// its style sheets, a style element filled through the style sheet API (as
// style libraries do it), and the sheet deep in the frame, with other
// children beside it at every level.
const HEAD = `
  <meta charset="UTF-8">
  <title>澜卷阁</title>
  <script type="module" crossorigin src="/assets/index-abc.js"></script>
  <link rel="modulepreload" crossorigin href="/assets/vendor-def.js">
  <link rel="stylesheet" crossorigin href="/assets/index-abc.css">
  <style id="written">.sheet { min-height: 900px; padding: 24px; }</style>
  <style id="by-api"></style>
  <script>window.started = true</script>
  <noscript>Scripts are needed.</noscript>`

const BODY = `
  <div id="app" class="frame" style="background: rgb(240, 242, 245)">
    <nav class="menu">menu</nav>
    <main class="content" style="box-shadow: 0 2px 8px rgba(0, 0, 0, 0.15)">
      <aside class="tools">tools</aside>
      <section class="preview" style="background: #eeeeee">
        <article class="sheet" style="color: rgb(0, 0, 0)">
          <h1 class="title">第一单元测验</h1>
          <p class="stem">1 + 1 = <span class="katex">2</span></p>
          <script>window.fromTheSheet = true</script>
          <noscript>no scripts</noscript>
        </article>
        <footer class="pager">1 / 3</footer>
      </section>
    </main>
    <script src="/assets/late.js"></script>
  </div>`

let liveBefore = ''

beforeEach(() => {
  document.documentElement.setAttribute('lang', 'zh-CN')
  document.head.innerHTML = HEAD
  document.body.innerHTML = BODY
  const byApi = document.getElementById('by-api') as HTMLStyleElement
  byApi.sheet!.insertRule('.stem { font-size: 18px; }', 0)
  byApi.sheet!.insertRule('.title { letter-spacing: 2px; }', 1)
  liveBefore = document.documentElement.outerHTML
})

afterEach(() => {
  document.head.innerHTML = ''
  document.body.innerHTML = ''
  document.documentElement.removeAttribute('lang')
  document.documentElement.removeAttribute('style')
})

function copyOf(sheet: HTMLElement): { text: string; doc: Document } {
  const text = sheetDocumentCopy(sheet)
  return { text, doc: new DOMParser().parseFromString(text, 'text/html') }
}

const liveSheet = () => document.querySelector<HTMLElement>('.sheet')!

/** The declaration of `name` in an element's style attribute, as written. */
function declared(element: Element, name: string): string | undefined {
  const style = element.getAttribute('style') ?? ''
  for (const part of style.split(';')) {
    const colon = part.indexOf(':')
    if (colon >= 0 && part.slice(0, colon).trim() === name) return part.slice(colon + 1).trim()
  }
  return undefined
}

describe('the copy of the page the sheet is painted from', () => {
  it('holds no scripts, no script preloads and no noscript, but the style sheets and styles', () => {
    const { text, doc } = copyOf(liveSheet())
    expect(text.startsWith('<!DOCTYPE html><html')).toBe(true)
    expect(doc.querySelectorAll('script')).toHaveLength(0)
    expect(doc.querySelectorAll('link[rel="modulepreload"]')).toHaveLength(0)
    expect(doc.querySelectorAll('noscript')).toHaveLength(0)
    expect(text).not.toMatch(/<script|\.js"/)
    expect(text).not.toMatch(/started|fromTheSheet/)

    expect(doc.querySelector('meta[charset]')).not.toBeNull()
    expect(Array.from(doc.querySelectorAll('link[rel="stylesheet"]'), (link) => link.getAttribute('href'))).toEqual([
      '/assets/index-abc.css',
    ])
    expect(doc.getElementById('written')!.textContent).toBe('.sheet { min-height: 900px; padding: 24px; }')
  })

  it('writes out the rules a style element holds only through the style sheet API', () => {
    // The live element's text is empty: its rules are in its style sheet only.
    expect(document.getElementById('by-api')!.textContent).toBe('')
    const { doc } = copyOf(liveSheet())
    const rules = doc.getElementById('by-api')!.textContent ?? ''
    expect(rules).toMatch(/\.stem\s*\{\s*font-size:\s*18px;?\s*\}/)
    expect(rules).toMatch(/\.title\s*\{\s*letter-spacing:\s*2px;?\s*\}/)
    expect(rules.indexOf('.stem')).toBeLessThan(rules.indexOf('.title'))
    // Each element's rules stay its own: the written one is not doubled.
    expect(rules).not.toContain('min-height')
  })

  it('marks the sheet, pins its minimum height and keeps what it shows', () => {
    const { doc } = copyOf(liveSheet())
    const marked = doc.querySelectorAll<HTMLElement>(`[${SHEET_ATTRIBUTE}]`)
    expect(marked).toHaveLength(1)
    const sheet = marked[0]!
    expect(sheet.classList.contains('sheet')).toBe(true)
    // The height the window's layout gave it, whatever the copy's view is.
    expect(sheet.style.getPropertyValue('min-height')).toBe('900px')
    expect(sheet.style.getPropertyPriority('min-height')).toBe('important')
    expect(sheet.style.getPropertyValue('color')).toBe('rgb(0, 0, 0)')
    expect(sheet.querySelector('.title')!.textContent).toBe('第一单元测验')
    expect(sheet.querySelector('.stem .katex')!.textContent).toBe('2')
    expect(sheet.querySelectorAll('script, noscript')).toHaveLength(0)
  })

  it('keeps the ancestors without their other children, on a transparent ground, under a white root', () => {
    const { doc } = copyOf(liveSheet())
    const sheet = doc.querySelector(`[${SHEET_ATTRIBUTE}]`)!

    // The chain from the root down to the sheet, nothing beside it at any
    // level but the head.
    const chain: string[] = []
    for (let at: Element | null = sheet; at; at = at.parentElement) {
      chain.unshift(at.tagName.toLowerCase() + (at.className ? `.${at.className}` : ''))
      const parent = at.parentElement
      if (parent) {
        const beside = parent === doc.documentElement ? ['HEAD', at.tagName] : [at.tagName]
        expect(Array.from(parent.children, (child) => child.tagName)).toEqual(beside)
      }
    }
    expect(chain).toEqual(['html', 'body', 'div.frame', 'main.content', 'section.preview', 'article.sheet'])
    expect(doc.querySelector('nav, aside, footer')).toBeNull()
    expect(doc.body.textContent).not.toMatch(/menu|tools|1 \/ 3/)

    // Each ancestor keeps its own attributes, its ground and shadow taken off.
    expect(doc.getElementById('app')).not.toBeNull()
    for (const selector of ['div.frame', 'main.content', 'section.preview']) {
      const ancestor = doc.querySelector(selector)!
      expect(declared(ancestor, 'background'), selector).toBe('transparent !important')
      expect(declared(ancestor, 'box-shadow'), selector).toBe('none !important')
    }
    // The document's ground is white.
    for (const element of [doc.documentElement, doc.body]) {
      expect(element.style.getPropertyValue('background-color'), element.tagName).toBe('rgb(255, 255, 255)')
      expect(element.style.getPropertyPriority('background'), element.tagName).toBe('important')
    }
    expect(doc.documentElement.getAttribute('lang')).toBe('zh-CN')
  })

  it('paints the body white when the sheet sits right in it', () => {
    document.body.innerHTML = '<article class="sheet">only</article><div class="other">other</div>'
    const { doc } = copyOf(liveSheet())
    expect(doc.body.children).toHaveLength(1)
    expect(doc.body.firstElementChild!.hasAttribute(SHEET_ATTRIBUTE)).toBe(true)
    expect(doc.body.style.getPropertyValue('background-color')).toBe('rgb(255, 255, 255)')
  })

  it('leaves the live document as it was', () => {
    const sheet = liveSheet()
    copyOf(sheet)
    expect(document.documentElement.outerHTML).toBe(liveBefore)
    expect(sheet.hasAttribute(SHEET_ATTRIBUTE)).toBe(false)
    expect(sheet.style.getPropertyValue('min-height')).toBe('')
    expect(document.querySelectorAll('script')).toHaveLength(4)
    expect(document.getElementById('by-api')!.textContent).toBe('')
    expect((document.getElementById('by-api') as HTMLStyleElement).sheet!.cssRules).toHaveLength(2)
  })
})

describe('the pictures of the copy', () => {
  // A data URL as the library answers it, long as a photo's.
  const photo = `data:image/jpeg;base64,${'/9j/'.repeat(250_000)}`
  const drawn = 'data:image/png;base64,iVBORw0KGgo='

  /** Gives the live pictures of `sheet` the boxes the window would lay them out in. */
  function layOut(sheet: HTMLElement, boxes: Record<string, [number, number]>) {
    for (const [name, [width, height]] of Object.entries(boxes)) {
      const image = sheet.querySelector<HTMLElement>(`img.${name}`)!
      image.style.width = `${width}px`
      image.style.height = `${height}px`
      image.getBoundingClientRect = () => new DOMRect(10, 20, width, height)
    }
  }

  it('show the library files they name from the painting view\'s address, at the size they have on screen', () => {
    document.body.innerHTML = `<article class="sheet">
      <img class="question" src="${photo}" ${LIBRARY_PICTURE_ATTRIBUTE}="assets/images/20250101120000-0123456789ab.jpg">
      <img class="option" src="${photo}" srcset="${photo} 2x" ${LIBRARY_PICTURE_ATTRIBUTE}="assets/thumbs/照片 #1?.JPG">
      <img class="drawn" src="${drawn}">
      <img class="blob" src="blob:tarnelo://localhost/6a1c">
      <img class="described" src="${drawn}" ${LIBRARY_PICTURE_ATTRIBUTE}="一张函数图像">
    </article>`
    const sheet = liveSheet()
    layOut(sheet, { question: [373.33, 280], option: [120, 90] })
    const text = sheetDocumentCopy(sheet, 1.5)
    const doc = new DOMParser().parseFromString(text, 'text/html')
    const picture = (name: string) => doc.querySelector<HTMLImageElement>(`img.${name}`)!
    // Served for its box at the picture scale, in whole pixels.
    expect(picture('question').getAttribute('src')).toBe(
      '/library-picture/560x420/assets/images/20250101120000-0123456789ab.jpg',
    )
    expect(picture('option').getAttribute('src')).toBe('/library-picture/180x135/assets/thumbs/%E7%85%A7%E7%89%87%20%231%3F.JPG')
    expect(picture('option').hasAttribute('srcset')).toBe(false)
    for (const [name, width, height] of [['question', '373.33px', '280px'], ['option', '120px', '90px']] as const) {
      expect(picture(name).style.getPropertyValue('width'), name).toBe(width)
      expect(picture(name).style.getPropertyPriority('width'), name).toBe('important')
      expect(picture(name).style.getPropertyValue('height'), name).toBe(height)
      expect(picture(name).style.getPropertyPriority('height'), name).toBe('important')
      expect(picture(name).getAttribute('decoding'), name).toBe('sync')
    }
    // What the page drew itself, and what names no library file, keep their addresses.
    expect(picture('drawn').getAttribute('src')).toBe(drawn)
    expect(picture('blob').getAttribute('src')).toBe('blob:tarnelo://localhost/6a1c')
    expect(picture('described').getAttribute('src')).toBe(drawn)
    expect(picture('described').hasAttribute('style')).toBe(false)
    // The copy holds markup only; the window's pictures are as they were.
    expect(text).not.toContain('/9j/')
    expect(text.length).toBeLessThan(4000)
    for (const image of sheet.querySelectorAll('img.question, img.option')) expect(image.getAttribute('src')).toBe(photo)
  })

  it('have addresses of our own scheme\'s path: the box in whole pixels, then one percent-encoded name a step', () => {
    expect(libraryPictureAddress('assets/images/a b.png', 746.67, 560)).toBe('/library-picture/747x560/assets/images/a%20b.png')
    expect(libraryPictureAddress('assets/images/%2e%2e', 0, 0.2)).toBe('/library-picture/1x1/assets/images/%252e%252e')
  })
})

describe('sheetMediaQueries', () => {
  // Rules as the built page has them: the sheet's own, other views', and the
  // style library's, each under its media query.
  const RULES = [
    '@media (width <= 1180px) { .sheet .stem { columns: 2; } }',
    '@media (width <= 1280px) { .bank-page { display: block; } }',
    '@media (min-width: 1600px) { :where(.css-dev-x).ant-col-xl-12 { width: 50%; } }',
    '@media (width <= 900px) { .frame > .content { padding: 0; } }',
    '@media (width <= 760px) { .stem:not(.missing)::before { content: "x"; } }',
    '@media print { .menu { display: none; } }',
    '@supports (display: grid) { @media (width <= 640px) { .title { font-size: 12px; } } }',
  ]

  beforeEach(() => {
    const style = document.createElement('style')
    style.id = 'media-rules'
    document.head.append(style)
    RULES.forEach((rule, index) => style.sheet!.insertRule(rule, index))
    window.matchMedia = ((query: string) => ({ matches: query.includes('1180') })) as typeof window.matchMedia
  })

  afterEach(() => {
    document.getElementById('media-rules')?.remove()
    Reflect.deleteProperty(window, 'matchMedia')
  })

  it('answers the queries of rules that may style the sheet, an ancestor or what it holds, as the window answers them', () => {
    const sheet = document.querySelector<HTMLElement>('.sheet')!
    const queries = sheetMediaQueries(sheet)
    const byQuery = Object.fromEntries(queries.map(({ query, matches }) => [query, matches]))
    expect(byQuery).toEqual({
      '(width <= 1180px)': true,
      '(width <= 900px)': false,
      '(width <= 760px)': false,
      '(width <= 640px)': false,
    })
  })
})
