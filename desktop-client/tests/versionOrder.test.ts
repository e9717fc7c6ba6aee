import { describe, expect, it } from 'vitest'
import { compareVersions, hasReached } from '@/lib/versionOrder'

describe('compareVersions', () => {
  // [a, b, compareVersions(a, b)]
  const cases: [string, string, -1 | 0 | 1][] = [
    // Texts that are not both semantic versions: piece by piece.
    ['V1.2', '1.2.0', 0],
    ['1.2.0', 'V1.2', 0],
    ['1.2', '1.2.1', -1],
    ['v2', '1.9.9', 1],
    ['1.2.10-beta.3', '1.2.10.2', 1],
    // Semantic versions: their precedence.
    ['0.2.10', '0.2.9', 1],
    ['0.2.3', '0.2.3', 0],
    ['v0.2.4', '0.2.3', 1],
    ['1.2.3-beta', '1.2.3', -1],
    ['1.2.3-beta.2', '1.2.3', -1],
    ['1.2.3', '1.2.3-rc.1', 1],
    ['1.2.3-beta.2', '1.2.3-beta.1', 1],
    ['1.2.3-beta.10', '1.2.3-beta.9', 1],
    ['1.2.3-alpha', '1.2.3-beta', -1],
    ['1.2.3-alpha', '1.2.3-alpha.1', -1],
    ['1.2.3-1', '1.2.3-alpha', -1],
    ['1.2.3+build.7', '1.2.3', 0],
    ['1.2.3-rc.1', '1.2.2', 1],
    ['10.0.0', '9.99.99', 1],
    ['1.0.0', '12345678901234567890.0.0', -1],
  ]
  it.each(cases)('%s against %s answers %i', (a, b, order) => {
    expect(compareVersions(a, b)).toBe(order)
    expect(compareVersions(b, a)).toBe(order === 0 ? 0 : -order)
  })

  it('counts a pre-release as not having reached its release', () => {
    expect(hasReached('1.2.3-beta.2', '1.2.3')).toBe(false)
    expect(hasReached('1.2.3', '1.2.3-beta.2')).toBe(true)
    expect(hasReached('V1.2', '1.2.0')).toBe(true)
    expect(hasReached('0.2.3', '0.2.4')).toBe(false)
  })
})
