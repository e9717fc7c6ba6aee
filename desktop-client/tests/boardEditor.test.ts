import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import BoardEditor from '@/components/BoardEditor.vue'
import { kitPlugin } from '@/kit'
import {
  arrowHead,
  boardPoint,
  drawStroke,
  redrawBoard,
  serializeBoard,
  type BoardPainter,
  type BoardStroke,
} from '@/lib/boardDocument'

/** A painter that records every call and every property set. */
function recorder() {
  const calls: Array<[string, ...unknown[]]> = []
  const painter = new Proxy({} as Record<string, unknown>, {
    get: (_target, name: string) => (...args: unknown[]) => { calls.push([name, ...args]) },
    set: (_target, name: string, value) => { calls.push([`${name}=`, value]); return true },
  }) as unknown as BoardPainter
  return { painter, calls, names: () => calls.map(([name]) => name) }
}

describe('the board document', () => {
  it('writes width, height and strokes with members in order, text only on text strokes', () => {
    const strokes: BoardStroke[] = [
      { points: [{ y: 2, x: 1 }], color: '#0f8f83', tool: 'pen' },
      { tool: 'text', color: '#0f8f83', points: [{ x: 5.5, y: 6 }], text: '注' },
      { tool: 'rect', color: '#0f8f83', points: [{ x: 9, y: 9 }], text: 'ignored' },
    ]
    expect(serializeBoard(strokes)).toBe(
      '{"width":760,"height":360,"strokes":[' +
        '{"tool":"pen","color":"#0f8f83","points":[{"x":1,"y":2}]},' +
        '{"tool":"text","color":"#0f8f83","points":[{"x":5.5,"y":6}],"text":"注"},' +
        '{"tool":"rect","color":"#0f8f83","points":[{"x":9,"y":9}]}]}',
    )
    expect(serializeBoard([])).toBe('{"width":760,"height":360,"strokes":[]}')
  })

  const half = { left: 10, top: 20, width: 380, height: 180 }
  it.each([
    ['the middle of a canvas shown at 380 px', half, 10 + 190, 20 + 90, { x: 380, y: 180 }],
    ['its lower right corner', half, 390, 200, { x: 760, y: 360 }],
    ['a canvas shown at full size', { left: 10, top: 20, width: 760, height: 360 }, 110, 30, { x: 100, y: 10 }],
  ])('scales the pointer: %s', (_name, rect, clientX, clientY, expected) => {
    expect(boardPoint(clientX, clientY, rect)).toEqual(expected)
  })

  it('draws rectangles and arrows only with two points, negative sizes allowed', () => {
    const one = recorder()
    drawStroke(one.painter, { tool: 'rect', color: '#0f8f83', points: [{ x: 5, y: 5 }] })
    drawStroke(one.painter, { tool: 'arrow', color: '#0f8f83', points: [{ x: 5, y: 5 }] })
    expect(one.names()).not.toContain('strokeRect')
    expect(one.names()).not.toContain('stroke')

    const two = recorder()
    drawStroke(two.painter, { tool: 'rect', color: '#0f8f83', points: [{ x: 50, y: 40 }, { x: 10, y: 15 }] })
    expect(two.calls).toContainEqual(['strokeRect', 50, 40, -40, -25])
    expect(two.calls).toContainEqual(['lineWidth=', 3])
    expect(two.calls).toContainEqual(['lineCap=', 'round'])
    expect(two.calls).toContainEqual(['lineJoin=', 'round'])
  })

  it('puts the arrow head 12 px back at 30 degrees on each side', () => {
    const [left, right] = arrowHead({ x: 0, y: 0 }, { x: 100, y: 0 })
    expect(left.x).toBeCloseTo(100 - 12 * Math.cos(Math.PI / 6))
    expect(left.y).toBeCloseTo(12 * Math.sin(Math.PI / 6))
    expect(right.y).toBeCloseTo(-12 * Math.sin(Math.PI / 6))
  })

  it('redraws a white ground and the dashed frame before the strokes', () => {
    const board = recorder()
    redrawBoard(board.painter, [{ tool: 'text', color: '#0f8f83', points: [{ x: 3, y: 4 }], text: 'A' }])
    expect(board.calls.slice(0, 9)).toEqual([
      ['clearRect', 0, 0, 760, 360],
      ['fillStyle=', '#ffffff'],
      ['fillRect', 0, 0, 760, 360],
      ['strokeStyle=', '#dce7ef'],
      ['lineWidth=', 1],
      ['setLineDash', [8, 6]],
      ['strokeRect', 1, 1, 758, 358],
      ['setLineDash', []],
      ['strokeStyle=', '#0f8f83'],
    ])
    expect(board.calls).toContainEqual(['font=', '18px sans-serif'])
    expect(board.calls).toContainEqual(['fillText', 'A', 3, 4])
  })

  it('draws the frame one pixel wide on every redraw, also after strokes', () => {
    const board = recorder()
    const strokes: BoardStroke[] = [{ tool: 'pen', color: '#d9363e', points: [{ x: 1, y: 1 }, { x: 9, y: 9 }] }]
    redrawBoard(board.painter, strokes)
    redrawBoard(board.painter, strokes)
    const widthAtFrames = board.calls.flatMap((call, index) => {
      if (call[0] !== 'strokeRect') return []
      const widths = board.calls.slice(0, index).filter(([name]) => name === 'lineWidth=')
      return [widths[widths.length - 1]?.[1]]
    })
    expect(widthAtFrames).toEqual([1, 1])
  })
})

describe('BoardEditor', () => {
  beforeEach(() => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
      () => recorder().painter as unknown as CanvasRenderingContext2D,
    )
    vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue('data:image/png;base64,AAAA')
    vi.spyOn(HTMLCanvasElement.prototype, 'getBoundingClientRect').mockReturnValue(
      { left: 0, top: 0, width: 380, height: 180, right: 380, bottom: 180, x: 0, y: 0, toJSON: () => ({}) },
    )
  })
  afterEach(() => {
    vi.restoreAllMocks()
  })

  async function board() {
    const wrapper = mount(BoardEditor, { global: { plugins: [kitPlugin] } })
    const canvas = wrapper.get('canvas')
    const saved = async () => {
      await wrapper.findAll('button').find((b) => b.text().replace(/\s/g, '') === '保存批注板')!.trigger('click')
      const events = wrapper.emitted('save') as Array<[{ json: string; previewDataUrl: string }]>
      return events[events.length - 1]![0]
    }
    const chooseTool = (label: string) => wrapper.findAll('label').find((l) => l.text() === label)!.find('input').setValue(true)
    const button = (label: string) =>
      wrapper.findAll('button').find((b) => b.text().replace(/\s/g, '') === label)!.trigger('click')
    return { wrapper, canvas, saved, chooseTool, button }
  }

  it('keeps a click without moving as a one-point stroke that one undo removes', async () => {
    const { canvas, saved, chooseTool, button } = await board()
    await chooseTool('矩形')
    await canvas.trigger('mousedown', { clientX: 190, clientY: 90 })
    await canvas.trigger('mouseup', { clientX: 190, clientY: 90 })
    const board1 = await saved()
    expect(JSON.parse(board1.json).strokes).toEqual([
      { tool: 'rect', color: '#0f8f83', points: [{ x: 380, y: 180 }] },
    ])
    expect(board1.previewDataUrl).toBe('data:image/png;base64,AAAA')
    await button('撤销')
    expect(JSON.parse((await saved()).json).strokes).toEqual([])
  })

  it('samples pen strokes, keeps two points for arrows and ends a stroke when the pointer leaves', async () => {
    const { canvas, saved, chooseTool, button } = await board()
    await canvas.trigger('mousedown', { clientX: 10, clientY: 10 })
    await canvas.trigger('mousemove', { clientX: 20, clientY: 10 })
    await canvas.trigger('mousemove', { clientX: 30, clientY: 15 })
    await canvas.trigger('mouseleave')
    await canvas.trigger('mousemove', { clientX: 40, clientY: 40 })
    await chooseTool('箭头')
    await canvas.trigger('mousedown', { clientX: 100, clientY: 100 })
    await canvas.trigger('mousemove', { clientX: 50, clientY: 50 })
    await canvas.trigger('mousemove', { clientX: 10, clientY: 20 })
    await canvas.trigger('mouseup')
    const strokes = JSON.parse((await saved()).json).strokes
    expect(strokes.map((s: BoardStroke) => [s.tool, s.points])).toEqual([
      ['pen', [{ x: 20, y: 20 }, { x: 40, y: 20 }, { x: 60, y: 30 }]],
      ['arrow', [{ x: 200, y: 200 }, { x: 20, y: 40 }]],
    ])
    await button('清空')
    expect(JSON.parse((await saved()).json).strokes).toEqual([])
  })

  it('asks for the text of a text stroke and ignores an empty answer', async () => {
    const prompt = vi.spyOn(window, 'prompt').mockReturnValueOnce('').mockReturnValueOnce('顶点')
    const { canvas, saved, chooseTool } = await board()
    await chooseTool('文字')
    await canvas.trigger('mousedown', { clientX: 5, clientY: 6 })
    await canvas.trigger('mousedown', { clientX: 7, clientY: 8 })
    expect(prompt).toHaveBeenCalledWith('请输入标注文字')
    expect(JSON.parse((await saved()).json).strokes).toEqual([
      { tool: 'text', color: '#0f8f83', points: [{ x: 14, y: 16 }], text: '顶点' },
    ])
  })
})
