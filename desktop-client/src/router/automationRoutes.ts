// Pages that only automated test sessions (navigator.webdriver) can open: they
// host shared components on their own, so that the end-to-end tests can drive
// a component in the real window apart from the views that embed it.

import type { Router } from 'vue-router'

/** The frame route's name, under which the automation pages are added. */
export const FRAME_ROUTE_NAME = 'frame'

export function isAutomationSession(nav: Pick<Navigator, 'webdriver'> | null = globalThis.navigator ?? null): boolean {
  return nav?.webdriver === true
}

/** Adds the automation pages to `router` when the page runs under WebDriver. */
export function addAutomationRoutes(router: Router, automation = isAutomationSession()): void {
  if (!automation) return
  router.addRoute(FRAME_ROUTE_NAME, {
    path: 'automation/category-tree',
    component: () => import('@/views/CategoryTreeHostView.vue'),
  })
}
