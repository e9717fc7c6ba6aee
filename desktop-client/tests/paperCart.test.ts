import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  addToPaperCart,
  clearPaperCart,
  getPaperCartIds,
  normalizePaperCartItems,
  PAPER_CART_CHANGE_EVENT,
  PAPER_CART_KEY,
  readPaperCart,
  removeFromPaperCart,
  replacePaperCart,
  writePaperCart,
} from '@/lib/paperCart'

const NOW = '2026-03-04T05:06:07.089Z'
const EARLIER = '2025-01-02T03:04:05.006Z'

let notices = 0
const countNotice = () => {
  notices += 1
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(new Date(NOW))
  notices = 0
  window.addEventListener(PAPER_CART_CHANGE_EVENT, countNotice)
})

afterEach(() => {
  window.removeEventListener(PAPER_CART_CHANGE_EVENT, countNotice)
  vi.useRealTimers()
  localStorage.clear()
})

function store(value: unknown): void {
  localStorage.setItem(PAPER_CART_KEY, typeof value === 'string' ? value : JSON.stringify(value))
}

function stored(): unknown {
  const raw = localStorage.getItem(PAPER_CART_KEY)
  return raw === null ? null : JSON.parse(raw)
}

describe('normalizePaperCartItems', () => {
  it('converts ids, drops bad and repeated ones, keeps or sets addedAt and nothing else', () => {
    expect(
      normalizePaperCartItems([
        { questionId: '7', addedAt: EARLIER, extra: 1 },
        { questionId: 7, addedAt: 'later' },
        { questionId: 0 },
        { questionId: 'seven' },
        { questionId: -3 },
        { questionId: Infinity },
        { addedAt: EARLIER },
        { questionId: 2.5, addedAt: '' },
        { questionId: 9, addedAt: 12 },
      ]),
    ).toEqual([
      { questionId: 7, addedAt: EARLIER },
      { questionId: 2.5, addedAt: NOW },
      { questionId: 9, addedAt: NOW },
    ])
  })

  it('drops entries that are not objects and keeps the others', () => {
    expect(normalizePaperCartItems([null, { questionId: 4, addedAt: EARLIER }, 5, 'x', [6]])).toEqual([
      { questionId: 4, addedAt: EARLIER },
    ])
  })
})

describe('readPaperCart', () => {
  it.each([
    ['nothing stored', undefined],
    ['an empty text', ''],
    ['text that is not JSON', '{items:'],
    ['JSON null', 'null'],
    ['an empty array', '[]'],
    ['an empty object', '{}'],
    ['items that are no array', '{"items":{"questionId":3}}'],
    ['a number', '42'],
  ])('reads %s as an empty cart', (_case, raw) => {
    if (raw !== undefined) store(raw)
    expect(readPaperCart()).toEqual([])
    expect(getPaperCartIds()).toEqual([])
  })

  it('normalises what it reads without writing it back', () => {
    const raw = JSON.stringify({ items: [{ questionId: '7' }, { questionId: 7 }, { questionId: 0 }, { questionId: 'x' }] })
    store(raw)
    expect(readPaperCart()).toEqual([{ questionId: 7, addedAt: NOW }])
    expect(localStorage.getItem(PAPER_CART_KEY)).toBe(raw)
    expect(notices).toBe(0)
  })

  it('keeps the valid entries of a list holding a null entry, and the next write keeps them too', () => {
    store({ items: [{ questionId: 3, addedAt: EARLIER }, null, { questionId: 8, addedAt: EARLIER }] })
    expect(getPaperCartIds()).toEqual([3, 8])
    addToPaperCart(5)
    expect(stored()).toEqual({
      items: [
        { questionId: 3, addedAt: EARLIER },
        { questionId: 8, addedAt: EARLIER },
        { questionId: 5, addedAt: NOW },
      ],
    })
  })
})

describe('writing the cart', () => {
  it('stores the normalised list under the key, announces it and answers it', () => {
    const answer = writePaperCart([{ questionId: 2, addedAt: EARLIER }, { questionId: '2' }, { questionId: '11' }])
    const expected = [
      { questionId: 2, addedAt: EARLIER },
      { questionId: 11, addedAt: NOW },
    ]
    expect(answer).toEqual(expected)
    expect(localStorage.getItem(PAPER_CART_KEY)).toBe(JSON.stringify({ items: expected }))
    expect(notices).toBe(1)
  })

  it('replaces the cart with one shared addedAt for all entries, in the given order', () => {
    store({ items: [{ questionId: 1, addedAt: EARLIER }] })
    const answer = replacePaperCart([9, 4, 9, 0, 6])
    expect(answer).toEqual([
      { questionId: 9, addedAt: NOW },
      { questionId: 4, addedAt: NOW },
      { questionId: 6, addedAt: NOW },
    ])
    expect(stored()).toEqual({ items: answer })
    expect(notices).toBe(1)
    replacePaperCart([])
    expect(stored()).toEqual({ items: [] })
  })

  it('adds a new id at the end and leaves a present one alone without a notice', () => {
    store({ items: [{ questionId: 5, addedAt: EARLIER }] })
    expect(addToPaperCart(5)).toEqual([{ questionId: 5, addedAt: EARLIER }])
    expect(notices).toBe(0)
    expect(addToPaperCart(3)).toEqual([
      { questionId: 5, addedAt: EARLIER },
      { questionId: 3, addedAt: NOW },
    ])
    expect(getPaperCartIds()).toEqual([5, 3])
    expect(notices).toBe(1)
  })

  it('removes an id, and rewrites and announces even when it was not there', () => {
    store({ items: [{ questionId: 5, addedAt: EARLIER }, { questionId: 3, addedAt: EARLIER }] })
    expect(removeFromPaperCart(5)).toEqual([{ questionId: 3, addedAt: EARLIER }])
    expect(notices).toBe(1)
    store('{"items":[{"questionId":"3","addedAt":"' + EARLIER + '","note":"x"}]}')
    expect(removeFromPaperCart(77)).toEqual([{ questionId: 3, addedAt: EARLIER }])
    expect(stored()).toEqual({ items: [{ questionId: 3, addedAt: EARLIER }] })
    expect(notices).toBe(2)
  })

  it('clears by removing the key before announcing', () => {
    store({ items: [{ questionId: 5, addedAt: EARLIER }] })
    let seenWhileAnnounced: string | null = 'not announced'
    const look = () => {
      seenWhileAnnounced = localStorage.getItem(PAPER_CART_KEY)
    }
    window.addEventListener(PAPER_CART_CHANGE_EVENT, look)
    clearPaperCart()
    window.removeEventListener(PAPER_CART_CHANGE_EVENT, look)
    expect(seenWhileAnnounced).toBeNull()
    expect(localStorage.getItem(PAPER_CART_KEY)).toBeNull()
    expect(notices).toBe(1)
  })
})
