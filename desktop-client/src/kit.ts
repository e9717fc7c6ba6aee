// The component kit as the whole page uses it: every component registered,
// and one configuration for the components inside `App` and for the kit's
// static dialogs and messages (`Modal.confirm`, `message`), which render
// outside `App` and would otherwise fall back to the kit's defaults.

import Antd, { ConfigProvider } from 'ant-design-vue'
import type { App } from 'vue'
import { appTheme } from '@/theme'

/**
 * The configuration given to every provider of the kit. Button texts are shown
 * as written: the kit would otherwise put a space between two Chinese
 * characters ("登 录").
 */
export const kitConfig = {
  theme: appTheme,
  autoInsertSpaceInButton: false,
} as const

/** Installs the kit into `app` and configures its static dialogs and messages. */
export function installKit(app: App): void {
  app.use(Antd)
  // The static dialogs' provider takes the same props as the root one; the
  // declared type of `config` still names the older theme form.
  ConfigProvider.config(kitConfig as unknown as Parameters<typeof ConfigProvider.config>[0])
}

/** `installKit` as a plugin, for `app.use` and for mounting in tests. */
export const kitPlugin = { install: installKit }
