import {
  createRouter,
  createWebHashHistory,
  type RouteLocationNormalized,
  type RouteLocationNormalizedLoaded,
  type RouteRecordRaw,
  type Router,
  type RouterHistory,
} from 'vue-router'
import { hasStoredTeacher } from '@/auth/loginState'
import MainLayout from '@/layouts/MainLayout.vue'
import { frameChildren } from '@/router/frameRoutes'
import LoginView from '@/views/LoginView.vue'
import QuestionEditorView from '@/views/QuestionEditorView.vue'

// No catch-all route: a fragment that matches nothing renders an empty page.
export const routes: RouteRecordRaw[] = [
  {
    path: '/',
    redirect: '/login',
  },
  {
    path: '/login',
    name: 'login',
    component: LoginView,
  },
  {
    path: '/question-editor',
    component: QuestionEditorView,
    meta: { requiresAuth: true },
  },
  {
    path: '/question-editor/:id',
    component: QuestionEditorView,
    meta: { requiresAuth: true },
  },
  {
    path: '/question-export/:id',
    component: () => import('@/views/QuestionExportView.vue'),
    meta: { requiresAuth: true },
  },
  {
    path: '/paper-export/:id',
    component: () => import('@/views/PaperExportView.vue'),
    meta: { requiresAuth: true },
  },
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

/**
 * The key of the window's routed view at `route`: its top route record and
 * the route's parameters. It changes when another top route is entered or
 * only a parameter (an item's id) changes, so that the view starts afresh
 * for what the new address names; it stays while only a child of the frame
 * or the query changes.
 */
export function routedViewKey(route: RouteLocationNormalizedLoaded): string {
  return `${route.matched[0]?.path ?? ''} ${JSON.stringify(route.params)}`
}

export function createAppRouter(history: RouterHistory = createWebHashHistory()): Router {
  const router = createRouter({ history, routes })
  router.beforeEach(authGuard)
  return router
}
