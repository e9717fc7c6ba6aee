// The content routes of the main frame. Each declares, once, its title, its
// menu group and its icon; the frame derives its menu and titles from them.

import {
  BookOpenText,
  ClipboardList,
  GraduationCap,
  Layers,
  Network,
  Search,
  Settings,
  SquarePen,
  Users,
} from 'lucide-vue-next'
import type { Component } from 'vue'
import type { RouteRecordRaw } from 'vue-router'
import PaperAssembleView from '@/views/PaperAssembleView.vue'
import PaperMaintenanceView from '@/views/PaperMaintenanceView.vue'
import QuestionBankView from '@/views/QuestionBankView.vue'
import QuestionQueryView from '@/views/QuestionQueryView.vue'
import SettingsView from '@/views/SettingsView.vue'
import StudentView from '@/views/StudentView.vue'
import TeacherView from '@/views/TeacherView.vue'

/** A group of the side menu: its key, label and icon. */
export interface MenuGroupInfo {
  key: string
  label: string
  icon: Component
}

declare module 'vue-router' {
  interface RouteMeta {
    requiresAuth?: boolean
    /** The top bar's title while the path contains this route's path. */
    title?: string
    /** The side menu group of the route's item; none for a top-level item. */
    menuGroup?: MenuGroupInfo
    /** The icon of the route's menu item; a route without one has no item. */
    icon?: Component
  }
}

export const QUESTIONS_GROUP: MenuGroupInfo = { key: 'questions', label: '题库管理', icon: BookOpenText }
export const BASIC_GROUP: MenuGroupInfo = { key: 'basic', label: '基础管理', icon: Layers }

// The content routes of the frame, in the order their titles are tried and
// their menu items are shown. Views still to come render an empty content
// area, so that the frame, its menu and the guard already work.
export const frameChildren: RouteRecordRaw[] = [
  {
    path: 'questions',
    redirect: '/app/questions/entry',
  },
  {
    path: 'questions/entry',
    component: QuestionBankView,
    meta: { title: '题库录入', menuGroup: QUESTIONS_GROUP, icon: SquarePen },
  },
  {
    path: 'questions/query',
    component: QuestionQueryView,
    meta: { title: '题库查询', menuGroup: QUESTIONS_GROUP, icon: Search },
  },
  {
    path: 'questions/papers',
    component: PaperMaintenanceView,
    meta: { title: '试卷维护', menuGroup: QUESTIONS_GROUP, icon: ClipboardList },
  },
  {
    path: 'questions/paper-assemble',
    component: PaperAssembleView,
    meta: { title: '组装试卷', menuGroup: QUESTIONS_GROUP },
  },
  {
    path: 'basic/knowledge-points',
    component: () => import('@/views/KnowledgePointMaintenanceView.vue'),
    meta: { title: '知识点维护', menuGroup: BASIC_GROUP, icon: Network },
  },
  {
    path: 'teachers',
    component: TeacherView,
    meta: { title: '教师管理', icon: Users },
  },
  {
    path: 'students',
    component: StudentView,
    meta: { title: '学员管理', icon: GraduationCap },
  },
  {
    path: 'settings',
    component: SettingsView,
    meta: { title: '系统设置', icon: Settings },
  },
]
