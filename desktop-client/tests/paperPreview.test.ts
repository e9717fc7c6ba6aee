import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import PaperPreview from '@/components/PaperPreview.vue'
import { kitPlugin } from '@/kit'
import { makeOptions, makeQuestion } from './questionFixture'

const flagsOff = { showAnswer: false, showAnalysis: false, showKnowledgePoints: false, showTags: false }

function preview(props: Partial<InstanceType<typeof PaperPreview>['$props']> = {}) {
  return mount(PaperPreview, {
    props: { title: '期中测试', questions: [], imageMap: {}, ...flagsOff, ...props },
    global: { plugins: [kitPlugin] },
  })
}

describe('PaperPreview', () => {
  it('is the sheet itself, with the title and the three blanks', () => {
    const sheet = preview()
    expect(sheet.element.tagName).toBe('ARTICLE')
    expect(sheet.classes()).toContain('paper-preview')
    expect(sheet.get('h1').text()).toBe('期中测试')
    expect(sheet.findAll('.paper-blanks span').map((blank) => blank.text())).toEqual([
      '姓名：________________',
      '班级：________________',
      '日期：________________',
    ])
    expect(sheet.text()).toContain('暂无题目')
    expect(preview({ title: '' }).get('h1').text()).toBe('未命名试卷')
  })

  it('numbers the questions and falls back from stem to title to 暂无题干', () => {
    const sheet = preview({
      questions: [
        makeQuestion(4, { stem: '求 $x$ 的值' }),
        makeQuestion(2, { title: '只有标题' }),
        makeQuestion(9, { title: '' }),
      ],
    })
    const lines = sheet.findAll('.question-line').map((line) => line.text().replace(/\s+/g, ''))
    expect(lines[0]).toBe('1.求x的值')
    expect(sheet.find('.question-line .katex').exists()).toBe(true)
    expect(lines.slice(1)).toEqual(['2.只有标题', '3.暂无题干'])
  })

  it('shows a read picture, else the image text, and options only for option types', () => {
    const sheet = preview({
      questions: [
        makeQuestion(1, {
          questionType: '单选题',
          imageText: 'assets/images/a.png',
          options: makeOptions(['甲', ''], ['assets/images/b.png']),
        }),
        makeQuestion(2, { questionType: '计算题', imageText: '手绘示意图', options: makeOptions(['丙']) }),
        makeQuestion(3, { imageText: 'assets/images/gone.png' }),
      ],
      imageMap: { 1: 'data:image/png;base64,AA==', 3: '' },
      optionImageMap: { '1:A': 'data:image/png;base64,BB==' },
    })
    const items = sheet.findAll('.paper-question')
    expect(items[0]!.get('img[alt="题目配图"]').attributes('src')).toBe('data:image/png;base64,AA==')
    expect(items[0]!.findAll('.question-option').map((option) => option.text())).toEqual(['A.甲', 'B.-'])
    expect(items[0]!.get('img[alt="选项图片"]').attributes('src')).toBe('data:image/png;base64,BB==')
    expect(items[1]!.find('img').exists()).toBe(false)
    expect(items[1]!.get('.question-image-text').text()).toBe('手绘示意图')
    expect(items[1]!.find('.question-option').exists()).toBe(false)
    // A failed read falls back to the image text.
    expect(items[2]!.get('.question-image-text').text()).toBe('assets/images/gone.png')
  })

  it('shows answers, analyses, knowledge points and tags only as asked', () => {
    const questions = [
      makeQuestion(1, { answer: '$2$', analysis: '', knowledgePoints: ['函数'], tags: [] }),
    ]
    const off = preview({ questions })
    expect(off.find('.answer-block').exists()).toBe(false)
    expect(off.find('.meta-block').exists()).toBe(false)

    const answers = preview({ questions, showAnalysis: true })
    expect(answers.get('.answer-block').text()).toBe('解析：暂无解析')

    const all = preview({ questions, showAnswer: true, showAnalysis: true, showKnowledgePoints: true, showTags: true })
    const lines = all.findAll('.answer-line').map((line) => line.text())
    expect(lines[0]).toMatch(/^答案：/)
    expect(all.find('.answer-line .katex').exists()).toBe(true)
    expect(all.findAll('.meta-line').map((line) => line.text())).toEqual(['知识点函数', '标签暂无'])
  })
})
