// What the main frame derives from its content routes: the top bar's title,
// the side menu's entries and which menu groups are open.

import type { Component } from 'vue'
import type { RouteRecordRaw } from 'vue-router'
import { frameChildren } from '@/router/frameRoutes'

export interface MenuEntry {
  /** The route the entry opens, also its menu key. */
  key: string
  label: string
  icon: Component
}

export interface MenuGroup {
  key: string
  label: string
  icon: Component
  children: MenuEntry[]
}

export type MenuNode = MenuEntry | MenuGroup

const FRAME_PATH = '/app'

/**
 * The side menu: every frame route with an icon is an item, in route order;
 * items of a group sit in it, the group where its first item stands.
 */
export function menuOf(children: readonly RouteRecordRaw[]): MenuNode[] {
  const menu: MenuNode[] = []
  for (const child of children) {
    const { title, icon, menuGroup } = child.meta ?? {}
    if (title === undefined || icon === undefined) continue
    const entry: MenuEntry = { key: `${FRAME_PATH}/${child.path}`, label: title, icon }
    if (menuGroup === undefined) {
      menu.push(entry)
      continue
    }
    let group = menu.find((node): node is MenuGroup => 'children' in node && node.key === menuGroup.key)
    if (group === undefined) {
      group = { key: menuGroup.key, label: menuGroup.label, icon: menuGroup.icon, children: [] }
      menu.push(group)
    }
    group.children.push(entry)
  }
  return menu
}

export const MENU: readonly MenuNode[] = menuOf(frameChildren)

/** Tried in route order; the first whose path the current path contains gives the title. */
const TITLES: readonly (readonly [string, string])[] = frameChildren.flatMap((child) =>
  child.meta?.title === undefined ? [] : [[child.path, child.meta.title] as const],
)

export const DEFAULT_TITLE = '题库管理'

export function pageTitleFor(path: string): string {
  return TITLES.find(([fragment]) => path.includes(fragment))?.[1] ?? DEFAULT_TITLE
}

/** Groups open when the frame is created. */
export const INITIAL_OPEN_GROUPS: readonly string[] = ['questions']

/** The groups a path opens: each group whose key is a segment of the path. */
const GROUP_KEYS: readonly string[] = [
  ...new Set(frameChildren.flatMap((child) => (child.meta?.menuGroup ? [child.meta.menuGroup.key] : []))),
]

/**
 * The open groups after navigating to `path`: the group of the path is added,
 * none is ever closed (only the user closes groups).
 */
export function openGroupsAfter(open: readonly string[], path: string): string[] {
  const next = [...open]
  for (const key of GROUP_KEYS) {
    if (path.includes(`/${key}`) && !next.includes(key)) next.push(key)
  }
  return next
}
