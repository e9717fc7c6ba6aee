// The paper cart: the teacher's selection of questions for the next paper,
// kept in the web view's local storage (per profile, outside the library and
// its backups). Every read parses the stored text afresh and every write
// announces itself with a window event, so all views follow one stored cart.

/** One entry of the cart. Cart order is the order of the paper. */
export interface PaperCartItem {
  questionId: number
  /** When the entry was written, as ISO text in UTC; kept verbatim once set. */
  addedAt: string
}

export const PAPER_CART_KEY = 'tarnelo_paper_cart_v1'
export const PAPER_CART_CHANGE_EVENT = 'tarnelo-paper-cart-change'

function nowText(): string {
  return new Date().toISOString()
}

/**
 * The cart's entries as they are kept: each `questionId` converted to a
 * number, entries whose number is not finite or not above 0 dropped, later
 * repeats of a number dropped (first occurrence wins, order kept), and each
 * entry rebuilt as exactly { questionId, addedAt } with its own non-empty
 * `addedAt` or the current time. Entries that are not objects (a null in a
 * damaged stored list) are dropped on their own; the rest are kept.
 */
export function normalizePaperCartItems(entries: readonly unknown[]): PaperCartItem[] {
  const kept: PaperCartItem[] = []
  const seen = new Set<number>()
  let now: string | undefined
  for (const entry of entries) {
    if (typeof entry !== 'object' || entry === null) continue
    const { questionId: rawId, addedAt } = entry as { questionId?: unknown; addedAt?: unknown }
    const questionId = Number(rawId)
    if (!Number.isFinite(questionId) || questionId <= 0 || seen.has(questionId)) continue
    seen.add(questionId)
    kept.push({
      questionId,
      addedAt: typeof addedAt === 'string' && addedAt !== '' ? addedAt : (now ??= nowText()),
    })
  }
  return kept
}

/**
 * The stored cart, normalised. A missing or empty value, text that is not
 * JSON, or a value without an "items" array reads as an empty cart. Reading
 * writes nothing back.
 */
export function readPaperCart(): PaperCartItem[] {
  const raw = window.localStorage.getItem(PAPER_CART_KEY)
  if (raw === null || raw === '') return []
  let parsed: unknown
  try {
    parsed = JSON.parse(raw)
  } catch {
    return []
  }
  if (typeof parsed !== 'object' || parsed === null) return []
  const { items } = parsed as { items?: unknown }
  return Array.isArray(items) ? normalizePaperCartItems(items) : []
}

/** The question ids of the stored cart, in cart order. */
export function getPaperCartIds(): number[] {
  return readPaperCart().map((item) => item.questionId)
}

function announceChange(): void {
  window.dispatchEvent(new CustomEvent(PAPER_CART_CHANGE_EVENT))
}

/** Stores `entries`, normalised, as the whole cart; announces the change; answers what was stored. */
export function writePaperCart(entries: readonly unknown[]): PaperCartItem[] {
  const items = normalizePaperCartItems(entries)
  window.localStorage.setItem(PAPER_CART_KEY, JSON.stringify({ items }))
  announceChange()
  return items
}

/** Stores one entry per id, in the given order, all with the same new `addedAt`. */
export function replacePaperCart(questionIds: readonly number[]): PaperCartItem[] {
  const addedAt = nowText()
  return writePaperCart(questionIds.map((questionId) => ({ questionId, addedAt })))
}

/**
 * Appends `questionId` to the cart. When the cart already holds exactly this
 * id, answers the cart unchanged and writes nothing (no change notice).
 */
export function addToPaperCart(questionId: number): PaperCartItem[] {
  const items = readPaperCart()
  if (items.some((item) => item.questionId === questionId)) return items
  return writePaperCart([...items, { questionId, addedAt: nowText() }])
}

/** Writes the cart without the entries of `questionId` (also when there were none). */
export function removeFromPaperCart(questionId: number): PaperCartItem[] {
  return writePaperCart(readPaperCart().filter((item) => item.questionId !== questionId))
}

/** Removes the stored cart, then announces the change. */
export function clearPaperCart(): void {
  window.localStorage.removeItem(PAPER_CART_KEY)
  announceChange()
}
