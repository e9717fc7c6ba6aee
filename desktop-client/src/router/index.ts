import {
  createRouter,
  createWebHashHistory,
  type RouteLocationNormalized,
  type RouteRecordRaw,
  type Router,
  type RouterHistory,
} from 'vue-router'
import { hasStoredTeacher } from '@/auth/loginState'
import MainLayout from '@/layouts/MainLayout.vue'
import PendingContent from '@/layouts/PendingContent.vue'
import LoginView from '@/views/LoginView.vue'

declare module 'vue-router' {
  interface RouteMeta {
    requiresAuth?: boolean
  }
}

// Content routes of the frame whose views are still to come render an empty
// content area, so that the frame, its menu and the guard already work.
const frameChildren: RouteRecordRaw[] = [
  { path: 'questions', redirect: '/app/questions/entry' },
  { path: 'questions/entry', component: PendingContent },
  { path: 'questions/query', component: PendingContent },
  { path: 'questions/papers', component: PendingContent },
  { path: 'questions/paper-assemble', component: PendingContent },
  { path: 'basic/knowledge-points', component: PendingContent },
  { path: 'teachers', component: PendingContent },
  { path: 'students', component: PendingContent },
  { path: 'settings', component: PendingContent },
]

// No catch-all route: a fragment that matches nothing renders an empty page.
export const routes: RouteRecordRaw[] = [
  { path: '/', redirect: '/login' },
  { path: '/login', name: 'login', component: LoginView },
  {
    path: '/app',
    component: MainLayout,
    meta: { requiresAuth: true },
    redirect: '/app/questions/entry',
    children: frameChildren,
  },
]

/**
 * Before every navigation: a target that needs a login while no teacher is
 * stored goes to "/login"; anything else proceeds.
 */
export function authGuard(to: RouteLocationNormalized): true | string {
  const needsLogin = to.matched.some((record) => record.meta.requiresAuth === true)
  return needsLogin && !hasStoredTeacher() ? '/login' : true
}

export function createAppRouter(history: RouterHistory = createWebHashHistory()): Router {
  const router = createRouter({ history, routes })
  router.beforeEach(authGuard)
  return router
}
