import { describe, expect, it, vi } from 'vitest'
import type { AssetDataUrl, Question } from '@/api/records'
import { difficultyStars } from '@/lib/difficultyStars'
import { loadOptionImageMap, loadQuestionImageMap, optionImageKey } from '@/lib/imagePreviewMaps'
import { splitNameList } from '@/lib/nameList'

function question(id: number, imageText: string, optionImages: string[] = []): Question {
  return {
    id, categoryId: null, title: '', stem: '', imageText, year: '', questionNo: '',
    questionType: '', difficulty: 0, answer: '', analysis: '', createdBy: '', createdAt: '',
    updatedAt: '', tags: [], knowledgePoints: [], knowledgePointIds: [],
    options: optionImages.map((image, index) => ({
      id: index + 1, optionKey: String.fromCharCode(65 + index), content: '', imageText: image,
      sortOrder: index + 1,
    })),
  }
}

describe('image preview maps', () => {
  it('keys an option picture by question id and option key', () => {
    expect(optionImageKey(12, 'B')).toBe('12:B')
  })

  it('reads only library paths, all at once, and keeps failures as empty texts', async () => {
    const pending: Array<(value: AssetDataUrl) => void> = []
    const reader = vi.fn((path: string) =>
      path.includes('gone')
        ? Promise.reject('图片不存在')
        : new Promise<AssetDataUrl>((resolve) => pending.push(resolve)),
    )
    const questions = [
      question(1, 'assets/images/a.png'),
      question(2, '手绘示意图'),
      question(3, 'Assets/images/upper.png'),
      question(4, ''),
      question(5, 'assets/images/gone.png'),
    ]
    const loading = loadQuestionImageMap(questions, reader)
    // Every read has started before any has answered.
    expect(reader.mock.calls.map(([path]) => path)).toEqual(['assets/images/a.png', 'assets/images/gone.png'])
    pending.forEach((resolve) => resolve({ dataUrl: 'data:image/png;base64,AA==', mimeType: 'image/png' }))
    expect(await loading).toEqual({ 1: 'data:image/png;base64,AA==', 5: '' })
  })

  it('maps option pictures by optionImageKey', async () => {
    const reader = vi.fn(async (path: string) => {
      if (path.endsWith('bad.png')) throw new Error('read failed')
      return { dataUrl: `data:${path}`, mimeType: 'image/png' }
    })
    const map = await loadOptionImageMap(
      [question(7, '', ['assets/images/a.png', '', 'note']), question(8, 'assets/x.png', ['assets/bad.png'])],
      reader,
    )
    expect(map).toEqual({ '7:A': 'data:assets/images/a.png', '8:A': '' })
    expect(reader).toHaveBeenCalledTimes(2)
  })
})

describe('difficultyStars', () => {
  it.each([
    [0, '☆☆☆☆☆'],
    [3, '★★★☆☆'],
    [3.9, '★★★☆☆'],
    [5, '★★★★★'],
    [9, '★★★★★'],
    [-2, '☆☆☆☆☆'],
    [undefined, '☆☆☆☆☆'],
    [null, '☆☆☆☆☆'],
    [Number.NaN, '☆☆☆☆☆'],
  ])('%s gives %s', (difficulty, stars) => {
    expect(difficultyStars(difficulty)).toBe(stars)
  })
})

describe('splitNameList', () => {
  it.each([
    [['a，b;c'], ['a', 'b', 'c']],
    [['x, y；z\nw'], ['x', 'y', 'z', 'w']],
    [[' a ', 'a', 'b,a'], ['a', 'b']],
    [['', ' , ，', '\u3000函数\u3000'], ['函数']],
    [[], []],
  ])('%j gives %j', (input, names) => {
    expect(splitNameList(input)).toEqual(names)
  })
})
