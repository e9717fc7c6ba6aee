/** The highest difficulty of a question. */
export const MAX_DIFFICULTY = 5

/** A difficulty as a whole number of points, 0..5 (0 when missing). */
export function difficultyPoints(difficulty: number | null | undefined): number {
  const points = Math.trunc(Number(difficulty ?? 0))
  if (Number.isNaN(points)) return 0
  return Math.min(MAX_DIFFICULTY, Math.max(0, points))
}

/** A difficulty as five stars: "★" for each point, "☆" for the rest. */
export function difficultyStars(difficulty: number | null | undefined): string {
  const points = difficultyPoints(difficulty)
  return '★'.repeat(points) + '☆'.repeat(MAX_DIFFICULTY - points)
}
