import { describe, expect, it } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { addAutomationRoutes, isAutomationSession } from '@/router/automationRoutes'
import { routes } from '@/router'

describe('pages for automated sessions', () => {
  it.each([
    [true, true],
    [false, false],
  ])('with automation %s the category tree host exists: %s', (automation, exists) => {
    const router = createRouter({ history: createMemoryHistory(), routes })
    addAutomationRoutes(router, automation)
    const found = router.resolve('/app/automation/category-tree').matched
    expect(found.length > 0).toBe(exists)
    // Inside the frame, so behind its login requirement.
    if (exists) expect(found[0]!.meta.requiresAuth).toBe(true)
  })

  it('counts only a WebDriver session as automated', () => {
    expect(isAutomationSession({ webdriver: true })).toBe(true)
    expect(isAutomationSession({ webdriver: false })).toBe(false)
    expect(isAutomationSession(null)).toBe(false)
  })
})
