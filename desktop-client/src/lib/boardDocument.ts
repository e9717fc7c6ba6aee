// The annotation board: its strokes, their JSON form, the pointer's position
// in drawing pixels and how strokes are painted.

export const BOARD_WIDTH = 760
export const BOARD_HEIGHT = 360
export const BOARD_COLOR = '#0f8f83'
const ARROW_HEAD = 12

export type BoardTool = 'pen' | 'rect' | 'arrow' | 'text'

export interface BoardPoint {
  x: number
  y: number
}

export interface BoardStroke {
  tool: BoardTool
  color: string
  points: BoardPoint[]
  /** Only on "text" strokes. */
  text?: string
}

export interface BoardDocument {
  width: number
  height: number
  strokes: BoardStroke[]
}

/** The board JSON: width, height and strokes, members in that order. */
export function serializeBoard(strokes: readonly BoardStroke[]): string {
  const document: BoardDocument = {
    width: BOARD_WIDTH,
    height: BOARD_HEIGHT,
    strokes: strokes.map((stroke) => ({
      tool: stroke.tool,
      color: stroke.color,
      points: stroke.points.map(({ x, y }) => ({ x, y })),
      ...(stroke.tool === 'text' ? { text: stroke.text ?? '' } : {}),
    })),
  }
  return JSON.stringify(document)
}

/** The displayed rectangle of the canvas. */
export interface ShownRect {
  left: number
  top: number
  width: number
  height: number
}

/** A pointer position in drawing pixels, whatever size the canvas is shown at. */
export function boardPoint(clientX: number, clientY: number, rect: ShownRect): BoardPoint {
  const scaleX = rect.width > 0 ? BOARD_WIDTH / rect.width : 1
  const scaleY = rect.height > 0 ? BOARD_HEIGHT / rect.height : 1
  return { x: (clientX - rect.left) * scaleX, y: (clientY - rect.top) * scaleY }
}

/** The part of a 2D canvas context the board paints with. */
export type BoardPainter = Pick<
  CanvasRenderingContext2D,
  | 'clearRect'
  | 'fillRect'
  | 'strokeRect'
  | 'beginPath'
  | 'moveTo'
  | 'lineTo'
  | 'stroke'
  | 'fillText'
  | 'setLineDash'
  | 'fillStyle'
  | 'strokeStyle'
  | 'lineWidth'
  | 'lineCap'
  | 'lineJoin'
  | 'font'
>

/** The two lines of an arrow's head at the end point (x1, y1). */
export function arrowHead(from: BoardPoint, to: BoardPoint): [BoardPoint, BoardPoint] {
  const angle = Math.atan2(to.y - from.y, to.x - from.x)
  const wing = (turn: number) => ({
    x: to.x - ARROW_HEAD * Math.cos(angle + turn),
    y: to.y - ARROW_HEAD * Math.sin(angle + turn),
  })
  return [wing(-Math.PI / 6), wing(Math.PI / 6)]
}

/** Paints one stroke; a stroke without points paints nothing. */
export function drawStroke(painter: BoardPainter, stroke: BoardStroke): void {
  const [first, second] = stroke.points
  if (first === undefined) return
  painter.strokeStyle = stroke.color
  painter.fillStyle = stroke.color
  painter.lineWidth = 3
  painter.lineCap = 'round'
  painter.lineJoin = 'round'
  switch (stroke.tool) {
    case 'text':
      painter.font = '18px sans-serif'
      painter.fillText(stroke.text ?? '', first.x, first.y)
      break
    case 'rect':
      if (second !== undefined) painter.strokeRect(first.x, first.y, second.x - first.x, second.y - first.y)
      break
    case 'arrow':
      if (second !== undefined) {
        const [left, right] = arrowHead(first, second)
        painter.beginPath()
        painter.moveTo(first.x, first.y)
        painter.lineTo(second.x, second.y)
        painter.moveTo(second.x, second.y)
        painter.lineTo(left.x, left.y)
        painter.moveTo(second.x, second.y)
        painter.lineTo(right.x, right.y)
        painter.stroke()
      }
      break
    case 'pen':
      painter.beginPath()
      painter.moveTo(first.x, first.y)
      for (const point of stroke.points.slice(1)) painter.lineTo(point.x, point.y)
      painter.stroke()
      break
  }
}

/** Paints the whole board: white ground, dashed frame, strokes, then `current`. */
export function redrawBoard(
  painter: BoardPainter,
  strokes: readonly BoardStroke[],
  current?: BoardStroke | null,
): void {
  painter.clearRect(0, 0, BOARD_WIDTH, BOARD_HEIGHT)
  painter.fillStyle = '#ffffff'
  painter.fillRect(0, 0, BOARD_WIDTH, BOARD_HEIGHT)
  painter.strokeStyle = '#dce7ef'
  // The frame keeps one width whatever the last stroke left in the painter.
  painter.lineWidth = 1
  painter.setLineDash([8, 6])
  painter.strokeRect(1, 1, BOARD_WIDTH - 2, BOARD_HEIGHT - 2)
  painter.setLineDash([])
  for (const stroke of strokes) drawStroke(painter, stroke)
  if (current) drawStroke(painter, current)
}
