import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import MathText from '@/components/MathText.vue'
import { cutMathText, mathSegments, typesetMath } from '@/lib/mathSegments'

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
