import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import MathText from '@/components/MathText.vue'
import {
  bindPunctuation,
  cutMathText,
  MAX_TYPESET_LENGTH,
  mathSegments,
  typesetMath,
  type MathRun,
} from '@/lib/mathSegments'

const text = (value: string) => ({ type: 'text', value })
const inline = (value: string) => ({ type: 'math', value, raw: `$${value}$`, display: false })
const display = (value: string) => ({ type: 'math', value, raw: `$$${value}$$`, display: true })

describe('cutting a text into pieces', () => {
  it.each([
    ['one inline formula in the middle', '设 $x^2$ 为正', [text('设 '), inline('x^2'), text(' 为正')]],
    ['a single unmatched dollar stays text', '价格 $5 元', [text('价格 $5 元')]],
    ['an escaped dollar is no delimiter', 'a \\$ b $c$', [text('a \\$ b '), inline('c')]],
    ['two backslashes do not escape', '\\\\$x$', [text('\\\\'), inline('x')]],
    ['three backslashes escape', '\\\\\\$x$', [text('\\\\\\$x$')]],
    ['x alone between double dollars', '$$x$$', [display('x')]],
    ['"$$" before "$" at the same place', '$$a$b$$', [display('a$b')]],
    ['"$" before a later "$$"', '$a$ and $$b$$', [inline('a'), text(' and '), display('b')]],
    ['an unmatched "$$" turns the rest into text', 'p $$ q $r$', [text('p $$ q $r$')]],
    ['unmatched "$$" with no "$" after it', 'p $$ q', [text('p $$ q')]],
    ['an escaped first "$" of a pair', '\\$$x$', [text('\\$'), inline('x')]],
    ['the second "$" of a pair may close an inline formula', '$a$$', [{ ...inline('a$'), raw: '$a$$' }]],
    ['empty text', '', []],
    ['text only', 'plain', [text('plain')]],
    ['formulas side by side', '$a$ $$b$$$c$', [inline('a'), text(' '), display('b'), inline('c')]],
    [
      'a "$" inside display math does not open the next inline formula',
      '$$a$b$$ $c$ $$d$$ $e',
      [display('a$b'), text(' '), inline('c'), text(' '), display('d'), text(' $e')],
    ],
    [
      'inline and display formulas taking turns',
      '$a$ $$b$$ $c$ $$d$$',
      [inline('a'), text(' '), display('b'), text(' '), inline('c'), text(' '), display('d')],
    ],
  ])('%s', (_name, input, expected) => {
    expect(cutMathText(input)).toEqual(expected)
  })

  it('never leaves two text pieces side by side', () => {
    // The unmatched "$$" turns into text after the leading text piece.
    const pieces = cutMathText('a $$ b')
    expect(pieces).toEqual([text('a $$ b')])
  })
})

describe('typesetting', () => {
  it('uses display mode for "$$" and reports refused TeX', () => {
    const [inlinePiece, , displayPiece, , broken] = mathSegments('$x$ y $$z$$ w $\\frac{1$')
    expect(inlinePiece).toMatchObject({ type: 'math', error: false })
    expect((inlinePiece as { html: string }).html).toContain('class="katex"')
    expect((displayPiece as { html: string }).html).toContain('katex-display')
    expect(broken).toMatchObject({ type: 'math', error: true, html: '', raw: '$\\frac{1$' })
  })

  it('refuses commands that need trust and keeps the expansion limit', () => {
    // Untrusted commands are shown as their names, never carried out.
    expect(typesetMath('\\href{https://example.com}{x}', false).html).not.toMatch(/<a |href=/)
    expect(typesetMath('\\htmlData{a=b}{x}', false).html).not.toContain('data-a')
    const bomb = '\\def\\a{xx}\\def\\b{\\a\\a\\a\\a\\a\\a}\\def\\c{\\b\\b\\b\\b\\b\\b}\\def\\d{\\c\\c\\c\\c\\c\\c}\\d\\d\\d\\d\\d\\d'
    expect(typesetMath(bomb, false).error).toBe(true)
  })

  it('answers the same markup from its cache', () => {
    expect(typesetMath('a+b', false)).toBe(typesetMath('a+b', false))
    expect(typesetMath('a+b', true).html).not.toBe(typesetMath('a+b', false).html)
  })
})

describe('the length bound of a formula', () => {
  // Sums of x of exactly `length` characters.
  const sum = (length: number) => 'x+'.repeat(Math.floor((length - 1) / 2)) + 'x'.repeat(2 - (length % 2))

  it.each([false, true])('typesets a formula up to the bound and refuses a longer one (display %s)', (shown) => {
    expect(sum(MAX_TYPESET_LENGTH)).toHaveLength(MAX_TYPESET_LENGTH)
    expect(typesetMath(sum(MAX_TYPESET_LENGTH), shown).error).toBe(false)
    expect(typesetMath(sum(MAX_TYPESET_LENGTH + 1), shown)).toEqual({ html: '', error: true })
  })

  it('refuses only the long piece and leaves long plain text and short formulas alone', () => {
    const long = sum(MAX_TYPESET_LENGTH + 1)
    const plain = '很长的题干，没有公式。'.repeat(20000)
    expect(mathSegments(plain)).toEqual([text(plain)])
    const [before, refused, between, short, after] = mathSegments(`${plain}$${long}$ 与 $y^2$ ${plain}`)
    expect(before).toEqual(text(plain))
    expect(refused).toMatchObject({ type: 'math', error: true, html: '', raw: `$${long}$` })
    expect(between).toEqual(text(' 与 '))
    expect(short).toMatchObject({ type: 'math', error: false, raw: '$y^2$' })
    expect(after).toEqual(text(` ${plain}`))
  })

  it('shows a formula beyond the bound as its source in the error style', () => {
    const long = `$$${sum(MAX_TYPESET_LENGTH + 1)}$$`
    const wrapper = mount(MathText, { props: { content: `前 ${long} 后` } })
    expect(wrapper.find('.katex').exists()).toBe(false)
    expect(wrapper.get('.math-source').text()).toBe(long)
    expect(wrapper.get('.math-text').text()).toBe(`前 ${long} 后`)
  })
})

/** Runs in short: text and math as [type, text], a bound formula as ['bound', lead, raw, tail]. */
function runsOf(content: string): unknown[] {
  return bindPunctuation(mathSegments(content)).map((run: MathRun) => {
    if (run.type === 'bound') return ['bound', run.lead, run.piece.raw, run.tail]
    return run.type === 'text' ? ['text', run.value] : ['math', run.raw]
  })
}

describe('punctuation around inline math', () => {
  it.each([
    [
      'full-width marks after formulas',
      '已知 $x$，求 $y$。',
      [['text', '已知 '], ['bound', '', '$x$', '，'], ['text', '求 '], ['bound', '', '$y$', '。']],
    ],
    [
      'every mark of the list, and a run of them',
      '$a$，$b$。$c$；$d$：$e$、$f$！$g$？！后',
      [
        ...['，', '。', '；', '：', '、', '！'].map((mark, i) => ['bound', '', `$${'abcdef'[i]}$`, mark]),
        ['bound', '', '$g$', '？！'],
        ['text', '后'],
      ],
    ],
    ['brackets on both sides', '记作（$x_1$），', [['text', '记作'], ['bound', '（', '$x_1$', '），']]],
    [
      'a closing mark for one formula and an opening one for the next',
      '$a$，（$b$）',
      [['bound', '', '$a$', '，'], ['bound', '（', '$b$', '）']],
    ],
    ['half-width marks', '$x$, $y$.', [['bound', '', '$x$', ','], ['text', ' '], ['bound', '', '$y$', '.']]],
    ['a space between formula and mark', '$x$ ，', [['math', '$x$'], ['text', ' ，']]],
    ['a mark that may start a line', '$x$“是”', [['math', '$x$'], ['text', '“是”']]],
    ['refused TeX breaks as text does', '$\\frac{1$，', [['math', '$\\frac{1$'], ['text', '，']]],
    ['display math is a block of its own', '$$x$$。', [['math', '$$x$$'], ['text', '。']]],
    ['plain text', '甲，乙。', [['text', '甲，乙。']]],
  ])('%s', (_name, content, expected) => {
    expect(runsOf(content)).toEqual(expected)
  })
})

describe('MathText', () => {
  it('shows text as text, math as KaTeX markup and refused TeX as its source', () => {
    const wrapper = mount(MathText, {
      props: { content: '<b>粗</b> $x$\n$$y$$ $\\frac{1$' },
    })
    const root = wrapper.get('.math-text')
    expect(root.find('b').exists()).toBe(false)
    expect(root.text()).toContain('<b>粗</b>')
    expect(root.get('span.math-inline').find('.katex').exists()).toBe(true)
    expect(root.get('div.math-block').find('.katex-display').exists()).toBe(true)
    expect(root.get('.math-source').text()).toBe('$\\frac{1$')
  })

  it('inserts no markup from inside a formula, typeset or refused', () => {
    const wrapper = mount(MathText, {
      props: { content: '$\\text{<img/src=x/onerror=alert(1)>}$ $\\frac{<script>1$' },
    })
    const root = wrapper.get('.math-text')
    expect(root.find('img').exists()).toBe(false)
    expect(root.find('script').exists()).toBe(false)
    expect(root.get('span.math-inline').text()).toContain('<img/src=x/onerror=alert(1)>')
    expect(root.get('.math-source').text()).toBe('$\\frac{<script>1$')
  })

  it('keeps an inline formula and the marks around it in one unbreakable span, as text', () => {
    const wrapper = mount(MathText, { props: { content: '设<b>（$x$）</b>，$y$ 与 $$z$$。' } })
    const [bound, second] = wrapper.findAll('.math-bound')
    expect(bound?.find('.math-inline .katex').exists()).toBe(true)
    expect(bound?.element.firstChild?.textContent).toBe('（')
    expect(bound?.element.lastChild?.textContent).toBe('）')
    expect(second).toBeUndefined()
    expect(wrapper.find('b').exists()).toBe(false)
    expect(wrapper.findAll('.math-inline')).toHaveLength(2)
    expect(wrapper.findAll('.math-text > span').at(-1)?.text()).toBe('。')
  })

  it('shows nothing for empty or missing content and follows changes', async () => {
    const wrapper = mount(MathText)
    expect(wrapper.get('.math-text').element.childElementCount).toBe(0)
    expect(wrapper.get('.math-text').text()).toBe('')
    await wrapper.setProps({ content: '$a$' })
    expect(wrapper.findAll('.math-inline')).toHaveLength(1)
    await wrapper.setProps({ content: '' })
    expect(wrapper.find('.math-inline').exists()).toBe(false)
  })
})
