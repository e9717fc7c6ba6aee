import type { Question } from '@/api/records'

const size = Number(new URLSearchParams(window.location.search).get('n') ?? '1000')

export const benchState = { answeredAt: 0, size }

/** `size` questions, each with its own formulas in the stem and TeX options. */
export function benchQuestions(): Question[] {
  return Array.from({ length: size }, (_unused, index) => {
    const n = index + 1
    return {
      id: size - index,
      categoryId: null,
      title: `函数的导数第 ${n} 题`,
      stem: `已知 $f(x)=x^{${(n % 7) + 2}}+\\frac{${n}}{x}-\\sqrt{${n}x}$，求 $f'(x)$ 在 $x=${n}$ 处的值，并说明 $$\\int_0^{${n}} f(x)\\,dx$$ 是否存在。`,
      imageText: '',
      year: '2025',
      questionNo: String(n),
      questionType: '单选题',
      difficulty: (n % 5) + 1,
      answer: '',
      analysis: '',
      createdBy: '蓝老师',
      createdAt: '2025-01-01 08:00:00',
      updatedAt: '2025-01-01 08:00:00',
      options: ['A', 'B', 'C', 'D'].map((key, at) => ({
        id: at + 1,
        optionKey: key,
        content: `$${n + at}+\\frac{1}{${at + 2}}$`,
        imageText: '',
        sortOrder: at + 1,
      })),
      tags: ['导数', `第${(n % 12) + 1}章`],
      knowledgePoints: ['函数'],
      knowledgePointIds: [1],
    }
  })
}
